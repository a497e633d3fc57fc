// Shared by the download page tests: the fake download server on loopback
// as AppInfo's download server, games installed into the temp games folder,
// package files served by the fake, and answers to the program's message
// box given by clicking its buttons once it shows.
#pragma once

#include "fakeweb/download_server.h"
#include "httpserver.h"
#include "widgettest.h"

#include <tavi/catalogue/gameitem.h>
#include <tavi/catalogue/itemwidget.h>
#include <tavi/core/appinfo.h>
#include <tavi/ui/tavimsgbox.h>

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>


namespace downloadtest {

using widgettest::GamesFolder;
using widgettest::Id;
using widgettest::S;
using widgettest::WaitUntil;

inline QString Q(const std::string& s) { return QString::fromStdString(s); }

// Lets the event loop run for ms, for checks that nothing more happens.
inline void Spin(int ms) { qttest::Spin(ms, {.eventMs = 10, .napMs = 1}); }

// While it lives, runs act each time the message box shows, from the event
// loop (a modal box is waiting for it then).
class BoxWatch : public QObject {
public:
    explicit BoxWatch(std::function<void(TAVIMsgBox*)> act) : m_Act(std::move(act)) {
        m_Box = TAVIMsgBox::GetInstance(true);
        m_Box->installEventFilter(this);
    }
    ~BoxWatch() override {
        if (m_Box) m_Box->removeEventFilter(this);
    }
    // How often the box showed.
    int Count() const { return m_Count; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_Box && event->type() == QEvent::Show) {
            ++m_Count;
            QTimer::singleShot(0, this, [this] {
                if (m_Box && m_Box->isVisible()) m_Act(m_Box);
            });
        }
        return false;
    }

private:
    std::function<void(TAVIMsgBox*)> m_Act;
    QPointer<TAVIMsgBox> m_Box;
    int m_Count = 0;
};

// An act for BoxWatch: the Yes or No button.
inline std::function<void(TAVIMsgBox*)> Answer(bool yes) {
    return [yes](TAVIMsgBox* box) { QTest::mouseClick(yes ? box->m_pYes : box->m_pNo, Qt::LeftButton); };
}

// A games folder in a temp folder, the fake download server as AppInfo's
// download server, and the downloader and message box released afterwards.
class DownloadFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.Start());
        AppInfo* info = AppInfo::GetInstance();
        m_SavedServer = info->m_UpdateServer;
        info->m_UpdateServer = Q(server.HostPort());
    }
    void TearDown() override {
        qttest::ResetProgramState();
        server.Stop();
        AppInfo::GetInstance()->m_UpdateServer = m_SavedServer;
    }

    QString Games() const { return AppInfo::GetInstance()->m_GamesFolder; }
    static QString PackagePath(int i) { return QStringLiteral("/games/TAVI_%1_s.zip").arg(Id(i)); }
    // The package file the downloader writes for game i.
    QString PackageFile(int i) const { return Games() + QStringLiteral("/TAVI_%1_s.zip").arg(Id(i)); }

    // Game i, not installed, whose package link names the fake.
    GameItem Game(int i, const QString& type = QStringLiteral("Racing"), bool picture = true) const {
        GameItem g = widgettest::MakeGame(i, type, picture);
        g.DownloadStdLink = Q(server.Url(S(PackagePath(i))));
        return g;
    }
    // Game i installed from its package into the games folder.
    GameItem Installed(int i, const QString& type = QStringLiteral("Racing"), bool picture = true) const {
        GameItem g = Game(i, type, picture);
        g.ExePath = Games() + QLatin1Char('/') + g.GameID + QStringLiteral("/bin_S");
        g.ExeName = g.ExePath + QStringLiteral("/game.exe");
        QDir().mkpath(g.ExePath);
        QFile exe(g.ExeName);
        if (exe.open(QIODevice::WriteOnly)) exe.write(QByteArray(4096, 'x'));
        g.DownloadStatus = tavi::catalogue::Code(tavi::catalogue::PackageState::Installed);
        return g;
    }
    // size bytes of the fixture's pattern served as game i's package.
    void ServePackage(int i, int64_t size) {
        const std::string source = S(m_Work.path()) + "/package" + std::to_string(i) + ".bin";
        ASSERT_TRUE(httpfixture::WritePatternFile(source, size));
        downloads.AddFile(S(PackagePath(i)), source);
    }

    GamesFolder folder;
    httpfixture::HttpServer server;
    QTemporaryDir m_Work;
    fakeweb::DownloadServer downloads{server, S(m_Work.path()) + "/served"};

private:
    QString m_SavedServer;
};

// Which of the row's buttons show, by name, in the order made.
inline QStringList ShownButtons(const ItemWidget& w) {
    QStringList shown;
    const std::pair<const char*, QPushButton*> buttons[] = {
        {"Play", w.PlayButton()},     {"Pause", w.PauseButton()},   {"Continue", w.ContinueButton()},
        {"Update", w.UpdateButton()}, {"Remove", w.RemoveButton()}, {"Cancel", w.CancelButton()},
    };
    for (const auto& [name, button] : buttons)
        if (!button->isHidden()) shown << QLatin1String(name);
    return shown;
}

}  // namespace downloadtest
