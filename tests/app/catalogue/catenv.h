// Shared by the catalogue tests: the private home set up by the test main,
// a catalogue folder per test, a capture of the diagnostic output and
// event-loop waits.
#pragma once

#include "qt_testhome.h"
#include "qt_testkit.h"

#include <tavi/core/appinfo.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <string>

namespace cattest {

using testhome::DataHome;

inline QString Q(const std::string& s) { return QString::fromStdString(s); }
inline std::string S(const QString& s) { return s.toStdString(); }

// Runs the event loop until pred holds or timeoutMs passed; pred's result.
inline bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 10000) {
    return qttest::WaitUntil(pred, timeoutMs, {.eventMs = 20, .napMs = 1});
}

inline QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A fresh games folder and download folder for one test: AppInfo's
// m_GamesPath and m_DownloadPath point into a temp folder while it lives;
// the members it touches are put back afterwards.
class CatalogueFolder {
public:
    CatalogueFolder() {
        AppInfo* info = AppInfo::GetInstance();
        m_GamesPath = info->m_GamesPath;
        m_DownloadPath = info->m_DownloadPath;
        m_AutoLogin = info->m_AutoLogin;
        m_UpdateURL = info->m_UpdateURL;
        m_Language = info->m_Language;
        info->m_GamesPath = m_Dir.path() + QStringLiteral("/games/");
        info->m_DownloadPath = m_Dir.path() + QStringLiteral("/download/");
        QDir().mkpath(info->m_GamesPath);
        QDir().mkpath(info->m_DownloadPath);
    }
    ~CatalogueFolder() {
        AppInfo* info = AppInfo::GetInstance();
        info->m_GamesPath = m_GamesPath;
        info->m_DownloadPath = m_DownloadPath;
        info->m_AutoLogin = m_AutoLogin;
        info->m_UpdateURL = m_UpdateURL;
        info->m_Language = m_Language;
    }
    CatalogueFolder(const CatalogueFolder&) = delete;
    CatalogueFolder& operator=(const CatalogueFolder&) = delete;

    QString Root() const { return m_Dir.path(); }
    QString Games() const { return AppInfo::GetInstance()->m_GamesPath; }
    QString Downloads() const { return AppInfo::GetInstance()->m_DownloadPath; }

private:
    QTemporaryDir m_Dir;
    QString m_GamesPath, m_DownloadPath, m_UpdateURL, m_Language;
    bool m_AutoLogin = false;
};

// AppInfo's games folder (packages and installed games) and download
// server while it lives.
class GamesFolderScope {
public:
    GamesFolderScope(const QString& folder, const QString& server) {
        AppInfo* info = AppInfo::GetInstance();
        m_Folder = info->m_GamesFolder;
        m_Server = info->m_UpdateServer;
        info->m_GamesFolder = folder;
        info->m_UpdateServer = server;
    }
    ~GamesFolderScope() {
        AppInfo* info = AppInfo::GetInstance();
        info->m_GamesFolder = m_Folder;
        info->m_UpdateServer = m_Server;
    }
    GamesFolderScope(const GamesFolderScope&) = delete;
    GamesFolderScope& operator=(const GamesFolderScope&) = delete;

private:
    QString m_Folder, m_Server;
};

// Every diagnostic line written while it lives (printed only with
// TAVI_TEST_VERBOSE).
class LogCapture : public qttest::LogCapture {
public:
    LogCapture() : qttest::LogCapture(Echo::WhenVerbose) {}
};

// Path of the helper program built beside the tests.
QString HelperPath();

}  // namespace cattest
