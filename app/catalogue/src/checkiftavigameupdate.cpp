/*
 * Downloads a list of game versions and keeps, for each GameID, the versions it names. StartCheck
 * hands a request to m_Requests, which lets one check run at a time; Begin starts the download,
 * and OnFileDownload reads the file, deletes it and begins the request that waited, if there is
 * one. CheckGameUpdateInfo tells listeners that versions are held, and GetUpdateVersions then
 * looks them up by GameID.
 */
#include <tavi/catalogue/checkiftavigameupdate.h>

#include "versionlisttext.h"

#include <tavi/core/appinfo.h>
#include <tavi/core/httpiothread.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/versiontext.h>

#include <QFile>
#include <QFileInfo>
#include <QtDebug>

using namespace tavi::catalogue;

namespace {

constexpr char kGameUpdateWho[] = "CheckIfTAVIGameUpdate::OnFileDownload";

// A version ends up in a package file name that is joined to the games
// folder and later deleted, and is compared as dotted numbers: nothing else
// is one. Blanks around it are the list's layout and stay with it.
bool IsListedVersion(const QString& version) {
    // Only blanks are cut, not tabs: for " 1.2 " first ends at 1 and last at 4, which leaves "1.2"
    // to be tested.
    qsizetype first = 0;
    qsizetype last = version.size();
    while (first < last && version[first] == QLatin1Char(' ')) ++first;
    while (last > first && version[last - 1] == QLatin1Char(' ')) --last;
    return IsDottedVersion(version.mid(first, last - first));
}

// Text that is no decimal number reads as 0.
bool ReadsAsNegative(const QString& text) {
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok, 10);
    // An eight-character GameID such as -1234567 is negative, while ABCDEFGH fails to convert and
    // so passes.
    return ok && value < 0;
}

}  // namespace

CheckIfTAVIGameUpdate::CheckIfTAVIGameUpdate(const AppInfo& info)
    : QObject(nullptr), m_pHttp(new HttpIOThread(info, kTimeoutMs)) {}

// The HttpIOThread is created without a parent, so it has to be deleted here.
CheckIfTAVIGameUpdate::~CheckIfTAVIGameUpdate() {
    delete m_pHttp;
    m_pHttp = nullptr;
}

int CheckIfTAVIGameUpdate::StartCheck(const QString& host, const QString& remotePath,
                                      const QString& localFile) {
    // Ask returns true only when this request may run now, and Running then holds it for Begin.
    if (!m_Requests.Ask(ListRequest{host, remotePath, localFile})) {
        // The texts of the check under way stay: it still reads its copy.
        qDebug().noquote().nospace() << "CheckIfTAVIGameUpdate::StartCheck , a check is under way: this one "
                                     << (m_Requests.Waiting() ? "waits for it" : "joins it");
        return 0;
    }
    Begin(*m_Requests.Running());
    return 0;
}

void CheckIfTAVIGameUpdate::Begin(const ListRequest& request) {
    m_sHost = request.host;
    m_sRemotePath = request.remotePath;
    m_sLocalFile = request.localFile;
    MakeDirIfMissing(QFileInfo(m_sLocalFile).path());
    // One connection however many checks fail: a failed one leaves it made.
    connect(m_pHttp, &HttpIOThread::FileDownload, this, &CheckIfTAVIGameUpdate::OnFileDownload,
            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection));
    m_pHttp->DownloadFile(m_sHost, m_sRemotePath, m_sLocalFile);
}

// An unknown GameID empties versions and returns false.
bool CheckIfTAVIGameUpdate::GetUpdateVersions(const QString& sGameID, QStringList& versions) const {
    versions = m_GameVersions.value(sGameID);
    return !versions.isEmpty();
}

// A failed download emits nothing and keeps what earlier checks found. Next comes last in both
// cases, because Begin overwrites m_sLocalFile, which the clean-up above it still needs.
void CheckIfTAVIGameUpdate::OnFileDownload(bool bOK) {
    if (!bOK) {
        qDebug().noquote().nospace() << kGameUpdateWho << " , download failed";
        if (QFile::exists(m_sLocalFile)) QFile::remove(m_sLocalFile);
    } else {
        disconnect(m_pHttp, &HttpIOThread::FileDownload, this, &CheckIfTAVIGameUpdate::OnFileDownload);
        QString text;
        ReadVersionListFile(m_sLocalFile, text, kGameUpdateWho);
        QFile::remove(m_sLocalFile);
        ReadList(text);
        if (!m_GameVersions.isEmpty()) emit CheckGameUpdateInfo();
    }
    if (const std::optional<ListRequest> next = m_Requests.Next()) Begin(*next);
}

// Versions are added to those of earlier checks, as the map is not cleared here. A value of
// 12345678,1.2,1.2,abc adds 1.2 once under GameID 12345678 and skips abc.
void CheckIfTAVIGameUpdate::ReadList(const QString& text) {
    const QString key = kListKey.toUpper();
    const QStringList lines = VersionListLines(text);
    LogLinesWithoutOneEquals(lines, kGameUpdateWho);
    for (const QString& line : lines) {
        QString lineKey, value;
        if (!SplitListLine(line, lineKey, value) || lineKey.toUpper() != key) continue;
        const QStringList fields = value.split(QLatin1Char(','), Qt::KeepEmptyParts);
        if (fields.size() < 2) continue;
        const QString gameId = fields.first().trimmed();
        if (gameId.size() != 8 || ReadsAsNegative(gameId)) continue;
        // This creates the entry if it is missing. The reference is not used after the removal
        // below.
        QStringList& versions = m_GameVersions[gameId];
        for (qsizetype i = 1; i < fields.size(); ++i) {
            const QString& version = fields.at(i);
            if (!IsListedVersion(version)) {
                qDebug().noquote().nospace() << kGameUpdateWho << " , GameID = " << gameId
                                             << " : a version that is not dotted numbers skipped";
                continue;
            }
            // The text is compared with its blanks, so " 1.2" and "1.2" count as two versions.
            if (!versions.contains(version)) versions.append(version);
        }
        // An entry left empty would make the map look filled and CheckGameUpdateInfo go out with
        // no version to show.
        if (versions.isEmpty()) m_GameVersions.remove(gameId);
    }
}
