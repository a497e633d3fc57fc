// Shared by the home page tests: event-loop waits, a games folder per test
// with a fixture catalogue written by GameItemSet::Save, the program's
// message box, and a home page made with short timings and taken down in
// the program's order (the page, then the box and the phone proxy).
#pragma once

#include "qt_testhome.h"
#include "qt_testkit.h"

#include <tavi/catalogue/gameitemset.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/shellopen.h>
#include <tavi/phone/iphoneproxy.h>
#include <tavi/shell/tabhome.h>
#include <tavi/ui/tavimsgbox.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

namespace tabhometest {

inline std::string S(const QString& s) { return s.toStdString(); }

inline bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 10000) {
    return qttest::WaitUntil(pred, timeoutMs, {.eventMs = 20, .napMs = 1});
}
inline void Spin(int ms) { qttest::Spin(ms, {.eventMs = 20, .napMs = 1}); }

// Writes data to path, making its folder; false when it cannot.
inline bool WriteFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

inline QString Id(int i) { return QStringLiteral("G%1").arg(i, 4, 10, QLatin1Char('0')); }

// A game of the fixture catalogue; every field the list queries read is
// spread over the games so that each selection differs.
inline GameItem MakeGame(int i) {
    GameItem g;
    g.GameID = Id(i);
    g.GameName = QStringLiteral("Game %1").arg(i, 4, 10, QLatin1Char('0'));
    g.GameTitle = QStringLiteral("Title %1").arg(i);
    static const char* const kTypes[] = {"Racing", "Sports", "Tools", "Action"};
    g.GameType = QLatin1String(kTypes[i % 4]);
    g.PlayGameType = QString::number(1 + i % 3);
    g.GameDate = QStringLiteral("2011/%1/%2")
                     .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                     .arg(1 + i % 28, 2, 10, QLatin1Char('0'));
    g.UpdateTime = QStringLiteral("2012/01/%1 10:00:00").arg(1 + i % 28, 2, 10, QLatin1Char('0'));
    g.MyUpdateTime = QStringLiteral("2012/02/%1 10:00:00").arg(1 + (i * 7) % 28, 2, 10, QLatin1Char('0'));
    g.Star = i % 7;
    g.PlayCount = (i * 13) % 17;
    g.IsTestGame = i % 5 == 0;
    g.IsMyGame = i % 3 == 0;
    g.IsSupportIPhone = true;
    return g;
}

// The program's folders in a temp folder while it lives; the old values
// are put back afterwards.
class Folders {
public:
    Folders() {
        AppInfo* info = AppInfo::GetInstance();
        m_GamesPath = info->m_GamesPath;
        m_GamesFolder = info->m_GamesFolder;
        m_DownloadPath = info->m_DownloadPath;
        m_UpdateServer = info->m_UpdateServer;
        m_CurUserID = info->m_CurUserID;
        m_RefreshTime = info->m_AccountRefreshTime;
        info->m_GamesPath = m_Dir.path() + QStringLiteral("/games/");
        info->m_GamesFolder = m_Dir.path() + QStringLiteral("/games");
        info->m_DownloadPath = m_Dir.path() + QStringLiteral("/download/");
        // Nothing is fetched unless a test starts a server: port 9 on
        // loopback refuses at once.
        info->m_UpdateServer = QStringLiteral("127.0.0.1:9");
        info->m_CurUserID.clear();
        QDir().mkpath(info->m_GamesPath);
        QDir().mkpath(info->m_DownloadPath);
    }
    ~Folders() {
        AppInfo* info = AppInfo::GetInstance();
        info->m_GamesPath = m_GamesPath;
        info->m_GamesFolder = m_GamesFolder;
        info->m_DownloadPath = m_DownloadPath;
        info->m_UpdateServer = m_UpdateServer;
        info->m_CurUserID = m_CurUserID;
        info->m_AccountRefreshTime = m_RefreshTime;
    }
    Folders(const Folders&) = delete;
    Folders& operator=(const Folders&) = delete;

    QString Path() const { return m_Dir.path(); }

private:
    QTemporaryDir m_Dir;
    QString m_GamesPath, m_GamesFolder, m_DownloadPath, m_UpdateServer, m_CurUserID;
    int m_RefreshTime = 0;
};

// Writes the catalogue of language "enu" with n games (GameItemSet::Save).
inline bool WriteCatalogue(int n) {
    GameItemSet set{*AppInfo::GetInstance()};
    set.m_sLanguage = QStringLiteral("enu");
    for (int i = 1; i <= n; ++i) set.GameItems.push_back(MakeGame(i));
    return set.Save();
}

inline tavi::shell::TabHomeTimings ShortTimings() {
    tavi::shell::TabHomeTimings t;
    t.exitPollMs = 10;
    t.exitPolls = 5;
    t.resumeMs = 50;
    t.gameUpdateDelayMs = 50;
    t.noticeMs = 50;
    return t;
}

// A home page as the main window holds it: the message box made first,
// the page, and at the end the page, the box and the phone proxy released.
class HomePage {
public:
    explicit HomePage(tavi::shell::TabHomeTimings timings = ShortTimings(), bool withCatalogue = true,
                      int games = 24) {
        if (withCatalogue) WriteCatalogue(games);
        TAVIMsgBox::GetInstance(true);
        home =
            std::make_unique<TabHome>(*AppInfo::GetInstance(), *ShellOpen::GetInstance(), nullptr, timings);
        if (withCatalogue) {
            // The language's catalogue, without the download that
            // setLanguage starts.
            home->ItemSet().m_sLanguage = QStringLiteral("enu");
            home->ItemSet().Open();
        }
    }
    ~HomePage() {
        home.reset();
        TAVIMsgBox::ReleaseInstance();
        iPhoneProxy::ReleaseInstance();
        qttest::ResetProgramState();
    }
    HomePage(const HomePage&) = delete;
    HomePage& operator=(const HomePage&) = delete;

    TabHome* operator->() const { return home.get(); }

    Folders folders;
    std::unique_ptr<TabHome> home;
};

// Clicks the message box's OK once it shows (from the event loop, while a
// modal box waits); counts how often it did.
class BoxAnswerer {
public:
    BoxAnswerer() {
        m_Timer.setInterval(10);
        QObject::connect(&m_Timer, &QTimer::timeout, [this] {
            TAVIMsgBox* box = TAVIMsgBox::GetInstance(false);
            if (box && box->isVisible() && box->m_pOK && box->m_pOK->isVisible()) {
                m_Texts.append(box->property("text").toString());
                ++m_Answered;
                box->m_pOK->click();
            }
        });
        m_Timer.start();
    }
    int Answered() const { return m_Answered; }

private:
    QTimer m_Timer;
    int m_Answered = 0;
    QStringList m_Texts;
};

}  // namespace tabhometest
