// The server list, the speed test that picks the download server, and the
// Home list download and merge.
#include <tavi/catalogue/gameitemset.h>
#include <tavi/catalogue/serverlist.h>

#include <tavi/core/appinfo.h>
#include <tavi/core/pathutil.h>

#include <QFileInfo>
#include <QStringList>
#include <QtDebug>

namespace {

// Applies when a line has no second field or one that is not a whole number.
constexpr int kDefaultTestSeconds = 60;

}  // namespace

// Reads one server per line as host, a space, then the seconds its speed test may take. "hostA 30"
// gives 30 seconds, while "hostA", "hostA x" and "hostA  30" with two spaces all give 60, since
// the second field is then missing, no number or empty.
QList<ServerEntry> ParseServerList(const QString& text) {
    QList<ServerEntry> list;
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        // Keeping the empty parts means there is at least one field even for an empty line, so
        // at(0) below is valid. A line that starts with a space gets an empty host and is skipped.
        const QStringList fields = line.split(QLatin1Char(' '), Qt::KeepEmptyParts);
        ServerEntry entry;
        entry.host = fields.at(0);
        if (entry.host.isEmpty()) {
            if (!line.isEmpty()) qDebug("ParseServerList , a line without host skipped");
            continue;
        }
        bool ok = false;
        const int seconds = fields.size() > 1 ? fields.at(1).toInt(&ok, 10) : 0;
        entry.seconds = ok ? seconds : kDefaultTestSeconds;
        list.append(entry);
    }
    return list;
}

// The old list goes first, so an empty path leaves no servers at all; On_FileDownload checks its
// index against that case.
void GameItemSet::ReadServerList(const QString& sPath) {
    m_ServerList.clear();
    if (sPath.isEmpty()) return;
    m_ServerList = ParseServerList(ReadUtf8TextFile(sPath));
}

// Needs m_iServerIndex to be a valid index of m_ServerList. The file used for the test is the Home
// list itself, so a server that passes has already delivered what MergeHomeList reads and no
// second download is needed.
void GameItemSet::StartServerTest() {
    const ServerEntry& entry = m_ServerList.at(m_iServerIndex);
    const QString local = GetHomeListLocalPath();
    const QString server = GetHomeListServerPath();
    m_pDownload->AddFile(entry.host, server, local, QString(), Kind_SpeedTest, entry.seconds);
    m_pDownload->Start();
}

void GameItemSet::ChooseServer(int index) {
    AppInfo& info = m_Info;
    const QString host = m_ServerList.at(index).host;
    // Taken before the next line overwrites it, because the comparison below needs the server that
    // was configured until now.
    const QString previous = info.m_UpdateServer;
    info.m_UpdateServer = host;
    // Without the "UpdateServer" key the update checks' host is empty; both
    // started from the configured update server, so it counts as that.
    const QString checkHost = info.m_UpdateCheckServer.isEmpty() ? previous : info.m_UpdateCheckServer;
    // The signal goes out only on a real change. With an empty check host and the old server
    // chosen again, nothing is stored or emitted.
    if (checkHost != host) {
        info.m_UpdateCheckServer = host;
        emit ChangeUpdateServer();
    }
}

// Sorts a finished job by its kind. A failed speed test is not reported as a failed download: it
// runs on to the end of the function, where the next server gets its turn.
void GameItemSet::On_FileDownload(DownloadFormat job) {
    m_iIdleTicks = 0;
    if (!job.IsOK && job.m_Kind != Kind_SpeedTest) {
        emit DataChanged(Data_DownloadFailed, QString());
        // Only jobs that belong to a game go on to PicturePackageFailed; the Home list's job
        // carries no game id.
        if (job.m_Kind != Kind_HomeList) PicturePackageFailed(job);
        return;
    }
    if (job.m_Kind == Kind_HomeList) {
        if (MergeHomeList()) HomeListArrived();
        return;
    }
    if (job.m_Kind != Kind_SpeedTest) {
        PicturePackageArrived(job);
        return;
    }

    const int ms = DownloadGame::GetElapsedTime(job);
    qDebug().noquote().nospace() << "GameItemSet::On_FileDownload , TestDownload Speed " << job.m_Speed
                                 << "KB / S";
    qDebug().noquote().nospace() << "GameItemSet::On_FileDownload , TestDownload Time " << ms / 1000.0;
    // A test of an earlier run can end after a switch found no server list.
    if (m_iServerIndex < 0 || m_iServerIndex >= m_ServerList.size()) {
        qWarning().nospace() << "GameItemSet::On_FileDownload , no server under test (index "
                             << m_iServerIndex << " of " << m_ServerList.size() << "): result dropped";
        return;
    }
    const AppInfo& info = m_Info;
    m_ServerList[m_iServerIndex].speed = job.m_Speed;
    // Widened before the multiplication, because the seconds come from the list: 3000000 * 1000
    // would not fit a 32-bit int.
    const qint64 limitMs = static_cast<qint64>(m_ServerList.at(m_iServerIndex).seconds) * 1000;

    // The limit itself still passes: with 60 seconds, 60000 ms is accepted and 60001 ms moves on
    // to the next server.
    if (job.IsOK && ms <= limitMs) {
        ChooseServer(m_iServerIndex);
        m_bServerChosen = true;
        qDebug().noquote() << QStringLiteral(
                                  "GameItemSet::On_FileDownload , TestDownload Speed OK and Download Index "
                                  "File Finish , ") +
                                  info.m_UpdateServer;
        if (MergeHomeList()) HomeListArrived();
        emit ServerSpeedCheckDone();
        return;
    }

    if (m_iServerIndex < m_ServerList.size() - 1) {
        qDebug().noquote() << QStringLiteral(
                                  "GameItemSet::On_FileDownload , TestDownload Speed Slow and Change catch "
                                  "Server, ") +
                                  info.m_UpdateServer;
        // Has to come before StartServerTest, which takes the server from this index.
        ++m_iServerIndex;
        StartServerTest();
        emit ServerSpeedCheckDone();
        return;
    }

    // Every server failed or was too slow: the fastest; among equal speeds
    // the first.
    double best = -999.0;
    // With speeds 0, 12 and 12 the result is index 1, because only a strictly higher speed
    // replaces the best so far.
    int chosen = 0;
    for (int i = 0; i < m_ServerList.size(); ++i) {
        if (m_ServerList.at(i).speed > best) {
            best = m_ServerList.at(i).speed;
            chosen = i;
        }
    }
    m_iServerIndex = chosen;
    ChooseServer(chosen);
    m_bServerChosen = true;
    qDebug().noquote() << QStringLiteral(
                              "GameItemSet::On_FileDownload , TestDownload Speed OK and Download Index File "
                              "not Finish , ") +
                              info.m_UpdateServer;
    emit ServerSpeedCheckDone();
}

// Runs after MergeHomeList has put m_bMerging back, since On_DownloadFinish returns at once during
// a merge. The flag is set before the signal, so a slot that calls DownloadPictures from it is not
// turned away.
void GameItemSet::HomeListArrived() {
    m_bHomeListLoaded = true;
    On_DownloadFinish();
    emit DataChanged(Data_HomeListMerged, QString());
}

// Clearing the flag makes DownloadPictures refuse requests until a merged list sets it again.
void GameItemSet::DownloadHomeList() {
    m_bHomeListLoaded = false;
    m_iIdleTicks = 0;
    m_pDownload->StopAll();
    // The local path first: without a language it is empty and the job
    // fails, instead of a list of another language being merged into this
    // catalogue.
    const QString local = GetHomeListLocalPath();
    const QString server = GetHomeListServerPath();
    m_pDownload->AddFile(m_Info.m_UpdateServer, server, local, QString(), Kind_HomeList, -1);
    m_pDownload->Start();
}

// True means that the list's file was there, not that Open could read it; the callers go on to
// HomeListArrived in both cases.
bool GameItemSet::MergeHomeList() {
    const QString path = GetHomeListLocalPath();
    if (path.isEmpty() || !QFileInfo::exists(path)) return false;
    // Save lets events through, so a merge can start inside another. Putting back the earlier
    // value instead of false keeps the outer merge guarded until it ends.
    const bool nested = m_bMerging;
    m_bMerging = true;
    if (Open(path)) Save();
    m_bMerging = nested;
    return true;
}
