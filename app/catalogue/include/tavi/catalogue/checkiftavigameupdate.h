// CheckIfTAVIGameUpdate: which games have newer versions on the update
// server. It downloads the game version list "GameVersionLog.txt" with an
// HTTP worker of its own and reads, from every line whose key is
// "TaviGame00000" (any case), a game identity of 8 characters and the
// versions published for it:
//   TaviGame00000 = <GameID>,<version>,<version>...
// Versions accumulate per game over lines and over checks (never emptied);
// CheckGameUpdateInfo tells the home page that at least one game is known,
// which then asks GetUpdateVersions for each of its games.
//
// A version that is not dotted numbers (IsDottedVersion; blanks around it
// are kept) is dropped and logged: it would become part of a package file
// name, and against any installed version it would count as newer. A list
// in an encoding we do not read, or a line without exactly one "=", is
// skipped with a log line; a failed download deletes the local copy and
// changes nothing. A check asked for while one is under way joins it or
// waits for its end (ListRequests), so each list is read whole. GUI thread
// only.
#pragma once

#include <tavi/catalogue/listrequests.h>

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

class AppInfo;
class HttpIOThread;

class CheckIfTAVIGameUpdate : public QObject {
    Q_OBJECT

public:
    static constexpr int kTimeoutMs = 60000;
    static inline const QString kListKey = QStringLiteral("TaviGame00000");

    explicit CheckIfTAVIGameUpdate(const AppInfo& info);
    ~CheckIfTAVIGameUpdate() override;
    CheckIfTAVIGameUpdate(const CheckIfTAVIGameUpdate&) = delete;
    CheckIfTAVIGameUpdate& operator=(const CheckIfTAVIGameUpdate&) = delete;

    // Fetches remotePath from host ("name" or "name:port") into localFile
    // (its folder is made when missing); always 0. The answer is read by
    // OnFileDownload from the event loop. While a check is under way the
    // new one joins it (the same list) or waits for it.
    int StartCheck(const QString& host, const QString& remotePath, const QString& localFile);
    // versions := the versions recorded for the game, in list order; true
    // when there is at least one.
    bool GetUpdateVersions(const QString& sGameID, QStringList& versions) const;
    // From StartCheck until its answer, and that of any check that waited
    // for it, was read (or its failure handled).
    bool IsChecking() const { return m_Requests.Busy(); }

    // Reads one list's text into the recorded versions (what OnFileDownload
    // does with the downloaded file).
    void ReadList(const QString& text);

signals:
    // At least one game has published versions.
    void CheckGameUpdateInfo();

public slots:
    void OnFileDownload(bool bOK);

private:
    // Starts the download of the request under way.
    void Begin(const tavi::catalogue::ListRequest& request);

    QString m_sLocalFile;
    QString m_sRemotePath;
    QString m_sHost;
    QMap<QString, QStringList> m_GameVersions;
    HttpIOThread* m_pHttp = nullptr;
    tavi::catalogue::ListRequests m_Requests;
};
