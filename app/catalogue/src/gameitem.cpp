#include <tavi/catalogue/gameitem.h>

#include <tavi/core/appinfo.h>
#include <tavi/core/pathutil.h>

#include <QFileInfo>
#include <QtDebug>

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
    DownloadStatus = other.DownloadStatus;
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
    case DOWNLOAD_GAME_START:
    case DOWNLOAD_GAME_PROCESSING:
    case DOWNLOAD_GAME_START_UPG:
    case DOWNLOAD_GAME_PROCESSING_UPG: return true;
    default: return false;
    }
}

QString GameItem::GetGameFolder() const {
    if (!IsSafeGameId(GameID)) return QString();
    return AppInfo::GetInstance()->m_GamesPath + GameID;
}

QString GameItem::GetPicturePath(int n) const {
    if (!IsSafeGameId(GameID)) return QString();
    return AppInfo::GetInstance()->m_GamesPath + GameID + QLatin1Char('/') + PictureFileName(n);
}

bool GameItem::HasPictures() const {
    const QString path = GetPicturePath(PicMainSmall);
    return !path.isEmpty() && QFileInfo(path).isFile();
}

QString GameItem::GetPicturePackagePath() const {
    if (!IsSafeGameId(GameID)) return QString();
    return AppInfo::GetInstance()->m_DownloadPath + GameID + QStringLiteral(".zip");
}

QString GameItem::GetPicturePackageServerPath() const {
    if (!IsSafeGameId(GameID)) return QString();
    return AppInfo::GetInstance()->m_ServerFolder + QLatin1Char('/') + GameID + QStringLiteral(".zip");
}
