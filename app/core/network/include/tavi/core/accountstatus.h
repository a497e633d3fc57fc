// The account status report: while a user is logged in, the main window
// tells the web service once a minute what the user is doing, and the
// minutes played recently are kept in the options file for the play-time
// warnings. The reply may ask for a log-off; failed reports are counted in
// AppInfo::m_PostFailures.
//
// This object does for AppInfo what AppInfo's own report operations would:
// it owns the request queue of the reports (a DownloadGame with a 2000 ms
// time-out) and reads and writes AppInfo's members. The start-up makes the
// one object and hands it to the main window. GUI thread only.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class AppInfo;
class DownloadGame;

class AccountStatus : public QObject {
    Q_OBJECT

public:
    explicit AccountStatus(AppInfo& info, QObject* parent = nullptr);
    ~AccountStatus() override;

    AccountStatus(const AccountStatus&) = delete;
    AccountStatus& operator=(const AccountStatus&) = delete;

    // Updates the play-time bookkeeping; when send is true also posts the
    // status request.
    void WriteUserStatus(bool send);
    // Adds a fresh CheckID to text, scrambles it and posts it.
    void SendPostData(const QString& text, bool exclusive);

    // Wall-clock seconds since 1970-01-01 UTC; replaceable for tests.
    void SetTimeSource(std::function<qint64()> now);

    DownloadGame* m_Downloader = nullptr;

public slots:
    void On_DownloadFinish();
    void On_PostError(int iError);
    void On_RegisterResponse(QString sData);

private:
    AppInfo& m_Info;
    std::function<qint64()> m_Now;
};
