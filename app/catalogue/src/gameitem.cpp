#include <tavi/catalogue/gameitem.h>

#include <tavi/core/pathutil.h>

#include <platform/fileversion.h>

#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#include <algorithm>
#include <cstdint>
#include <vector>

using tavi::catalogue::Code;
using tavi::catalogue::PackageState;

namespace {

QString PictureFileName(int n) {
    switch (n) {
    case GameItem::PicMainSmall: return QStringLiteral("PicMainSmall.png");
    case GameItem::PicMainBig: return QStringLiteral("PicMainbig.PNG");
    case GameItem::PicScreen1: return QStringLiteral("PicScreen1.PNG");
    case GameItem::PicScreen2: return QStringLiteral("PicScreen2.PNG");
    case GameItem::PicScreen3: return QStringLiteral("PicScreen3.PNG");
    default: return QString();
    }
}

// ExeName and ExePath may name their folder by placeholder, in any case.
QString ExpandFolders(QString path) {
    static const QString kProgramFiles = QStringLiteral("%programfiles%");
    static const QString kAppData = QStringLiteral("%AppData%");
    if (path.contains(kProgramFiles, Qt::CaseInsensitive))
        path.replace(kProgramFiles, GetProgramFilesFolder(), Qt::CaseInsensitive);
    if (path.contains(kAppData, Qt::CaseInsensitive))
        path.replace(kAppData, GetAppDataPath(), Qt::CaseInsensitive);
    return path;
}

// Offered versions come from the update server and become parts of package
// file names that the home page joins to the games folder (and deletes): a
// separator or a control character would lead the name elsewhere.
bool MayNameAFile(const QString& version) {
    for (const QChar c : version)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    return true;
}

// The last component of a path with either separator.
QString FileNameOf(const QString& path) {
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(slash + 1);
}

}  // namespace

void GameItem::SetDefaults() {
    const QString previousCheckSum = PreviousCheckSum;
    const QStringList updateVersions = m_UpdateVersions;
    *this = GameItem();
    PreviousCheckSum = previousCheckSum;
    m_UpdateVersions = updateVersions;
}

void GameItem::AssignFrom(const GameItem* other) {
    if (other == this) return;
    SetDefaults();
    if (!other) return;
    Star = other->Star;
    HotCount = other->HotCount;
    DownloadStatus = other->DownloadStatus;
    m_PicRetryCount = other->m_PicRetryCount;
    PlayCount = other->PlayCount;
    ProgressMax = other->ProgressMax;
    IsNeedUpdateFlag = other->IsNeedUpdateFlag;
    IsSupportAndroid = other->IsSupportAndroid;
    IsSupportASR = other->IsSupportASR;
    IsSupportIPhone = other->IsSupportIPhone;
    IsSupportKeybord = other->IsSupportKeybord;
    IsSupportMouse = other->IsSupportMouse;
    IsSupportJoystick = other->IsSupportJoystick;
    IsSupport2P = other->IsSupport2P;
    IsMyGame = other->IsMyGame;
    IsUpdated = other->IsUpdated;
    UserPauseTAVIGameUpdate = other->UserPauseTAVIGameUpdate;
    m_SortKey = other->m_SortKey;
    GameID = other->GameID;
    GameType = other->GameType;
    GameName = other->GameName;
    GameTitle0 = other->GameTitle0;
    GameTitle = other->GameTitle;
    GameDescription0 = other->GameDescription0;
    GameDescription = other->GameDescription;
    GameDate = other->GameDate;
    ExeName = other->ExeName;
    ExePath = other->ExePath;
    ExeURL = other->ExeURL;
    URLOFVIDEO01 = other->URLOFVIDEO01;
    UpdateTime = other->UpdateTime;
    MyUpdateTime = other->MyUpdateTime;
    CheckSumOfGameModule = other->CheckSumOfGameModule;
    OP_CODE = other->OP_CODE;
    DownloadStdLink = other->DownloadStdLink;
    PurchaseGameID = other->PurchaseGameID;
}

void GameItem::UpdateFrom(GameItem other) {
    GameType = other.GameType;
    GameName = other.GameName;
    GameTitle = other.GameTitle;
    GameDescription = other.GameDescription;
    ExeURL = other.ExeURL;
    UpdateTime = other.UpdateTime;
    IsSupportAndroid = other.IsSupportAndroid;
    IsSupportASR = other.IsSupportASR;
    IsSupportIPhone = other.IsSupportIPhone;
    IsSupportKeybord = other.IsSupportKeybord;
    IsSupportMouse = other.IsSupportMouse;
    IsSupportJoystick = other.IsSupportJoystick;
    IsSupport2P = other.IsSupport2P;
    CheckSumOfGameModule = other.CheckSumOfGameModule;
    URLOFVIDEO01 = other.URLOFVIDEO01;
    OP_CODE = other.OP_CODE;
    Star = other.Star;
    // A code no state names would leave the game looking busy for good,
    // with nothing to start or cancel: the entry keeps its own.
    if (tavi::catalogue::IsPackageStateCode(other.DownloadStatus)) DownloadStatus = other.DownloadStatus;
    HotCount = other.HotCount;
    PurchaseGameID = other.PurchaseGameID;
    IsUpdated = false;
}

bool GameItem::hasUpdate() const {
    qDebug().noquote().nospace() << "GameItem::hasUpdate , m_UpdateVersions.size() = "
                                 << m_UpdateVersions.size();
    return !m_UpdateVersions.isEmpty();
}

bool GameItem::IsDownloading() const {
    switch (DownloadStatus) {
    case Code(PackageState::Started):
    case Code(PackageState::Transferring):
    case Code(PackageState::UpdateStarted):
    case Code(PackageState::UpdateTransferring): return true;
    default: return false;
    }
}

QString GameItem::GetGameFolder(const QString& gamesPath) const {
    if (!IsSafeGameId(GameID)) return QString();
    return gamesPath + GameID;
}

QString GameItem::GetPicturePath(const QString& gamesPath, int n) const {
    if (!IsSafeGameId(GameID)) return QString();
    return gamesPath + GameID + QLatin1Char('/') + PictureFileName(n);
}

bool GameItem::HasPictures(const QString& gamesPath) const {
    const QString path = GetPicturePath(gamesPath, PicMainSmall);
    return !path.isEmpty() && QFileInfo(path).isFile();
}

QString GameItem::GetPicturePackagePath(const QString& downloadPath) const {
    if (!IsSafeGameId(GameID)) return QString();
    return downloadPath + GameID + QStringLiteral(".zip");
}

QString GameItem::GetPicturePackageServerPath(const QString& serverFolder) const {
    if (!IsSafeGameId(GameID)) return QString();
    return serverFolder + QLatin1Char('/') + GameID + QStringLiteral(".zip");
}

int GameItem::CompareVersion(const QString& installed, const QString& offered) {
    const QStringList mine = installed.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    const QStringList theirs = offered.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (mine.size() != theirs.size()) return 1;
    for (qsizetype i = 0; i < mine.size(); ++i) {
        bool ok = false;
        qlonglong a = mine.at(i).toLongLong(&ok, 10);
        if (!ok) a = 0;
        qlonglong b = theirs.at(i).toLongLong(&ok, 10);
        if (!ok) b = 0;
        if (a > b) return -1;
        if (b > a) return 1;
    }
    return 0;
}

QString GameItem::GetInstalledVersion() const {
    namespace fv = platform::fileversion;
    const QString exeName = ExpandFolders(ExeName);
    const QString exePath = ExpandFolders(ExePath);
    if (DownloadStdLink.trimmed().isEmpty()) return QString();
    const bool fullPath = exeName.contains(QLatin1Char('/')) || exeName.contains(QLatin1Char('\\'));
    const QString program = GetShortPath(fullPath ? exeName : JoinPath(exePath, exeName));
    if (program.isEmpty()) return QString();

    const std::string file = QFile::encodeName(program).toStdString();
    if (fv::VersionInfoSize(file) == 0) return QString();
    std::vector<uint8_t> block;
    if (!fv::ReadVersionInfo(file, block)) return QString();
    const uint8_t* value = nullptr;
    size_t length = 0;
    fv::FixedFileInfo info;
    if (!fv::QueryRootValue(block.data(), block.size(), value, length) ||
        !fv::DecodeFixedFileInfo(value, length, info))
        return QString();
    return QString::fromStdString(fv::FileVersionText(info));
}

bool GameItem::checkTAVIGameUpdateVers(const QStringList& versions) {
    m_UpdateVersions.clear();
    qDebug().noquote().nospace() << "GameItem::checkTAVIGameUpdateVers , versions.size() = "
                                 << versions.size();
    if (versions.isEmpty()) return false;
    const QString installed = GetInstalledVersion();
    if (installed.isEmpty()) return false;
    for (const QString& offered : versions) {
        qDebug().noquote().nospace() << "GameItem::checkTAVIGameUpdateVers , GameID = " << GameID
                                     << " , installed = " << installed << " , offered = " << offered;
        if (!MayNameAFile(offered)) {
            qDebug().noquote().nospace() << "GameItem::checkTAVIGameUpdateVers , skipped: no plain version";
            continue;
        }
        if (CompareVersion(installed, offered) == 1) m_UpdateVersions.append(offered);
    }
    return !m_UpdateVersions.isEmpty();
}

QStringList GameItem::GetUpdatePackageNames() const {
    QStringList names;
    if (!IsSafeGameId(GameID)) return names;
    const QString suffix = DownloadStdLink.trimmed().isEmpty() ? QString() : QStringLiteral("_su.zip");
    for (const QString& version : m_UpdateVersions)
        names.append(QStringLiteral("TAVI_") + GameID + QLatin1Char('_') + version + suffix);
    return names;
}

void GameItem::RemovePendingUpdate(const QString& packageFile) {
    for (qsizetype i = 0; i < m_UpdateVersions.size(); ++i) {
        const QString mark = QLatin1Char('_') + GameID + QLatin1Char('_') + m_UpdateVersions.at(i);
        // Never at the very first character.
        if (packageFile.indexOf(mark, 1) >= 1) {
            m_UpdateVersions.removeAt(i);
            return;
        }
    }
}

QString GameItem::GetDownloadURL(const QString& server) const {
    if (server.isEmpty()) return QString();
    QString link = DownloadStdLink;
    if (link.trimmed().isEmpty() || link.contains(server)) return link;
    const qsizetype scheme = link.indexOf(QStringLiteral("//"));
    if (scheme >= 0) link = link.mid(scheme + 2);
    // From the first "/" after the host on; a link without one is taken whole.
    const qsizetype slash = link.indexOf(QLatin1Char('/'));
    if (slash >= 0) link = link.mid(slash);
    return QStringLiteral("http://") + server + link;
}

QString GameItem::GetStdExePath(const QString& appDataPath) const {
    if (!IsSafeGameId(GameID)) return QString();
    return JoinPath(appDataPath, QStringLiteral("TAVI/game/games/") + GameID + QStringLiteral("/bin_S/") +
                                     FileNameOf(ExeName));
}

bool GameItem::IsAppInstalled(const QString& gamesFolder, const QString& appDataPath) const {
    qDebug().noquote().nospace() << "GameItem::IsAppInstalled , (" << GameName << ", " << GameID
                                 << ") Checking.";
    if (!ExeURL.trimmed().isEmpty()) return true;  // a web game
    if (ExeName.toLower().contains(QStringLiteral("%userprofile%\\my documents"))) return true;
    const QString name = ExeName.trimmed();
    const QString folder = ExePath.trimmed();
    if (name.isEmpty() && folder.isEmpty()) return false;

    const QString program = GetShortPath(name.size() > folder.size() ? name : JoinPath(ExePath, ExeName));
    qDebug().noquote().nospace() << "GameItem::IsAppInstalled , exeFilename(short) = " << program;
    // A prefix test against no folder at all would match every path.
    if (!program.isEmpty() && QFileInfo::exists(program)) {
        if (DownloadStdLink.trimmed().isEmpty()) return true;  // installed without a package
        const QString shortGames = GetShortPath(gamesFolder);
        if (!shortGames.isEmpty() && program.startsWith(shortGames)) return true;
    }
    const QString standard = GetStdExePath(appDataPath);
    return !standard.isEmpty() && QFileInfo::exists(standard) && !gamesFolder.isEmpty() &&
           program.startsWith(gamesFolder);
}
