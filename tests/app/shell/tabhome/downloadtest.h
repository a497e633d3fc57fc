// The home page's download tests' fixture: a home page with a download
// server on loopback, plenty of free space unless a test says otherwise,
// and every box answered as it shows.
#pragma once

#include "actionboxes.h"
#include "tabhometest.h"

#include "fakeweb/download_server.h"
#include "httpserver.h"

#include <tavi/catalogue/httpobj.h>
#include <tavi/catalogue/packageinstaller.h>
#include <tavi/core/appinfo.h>

#include <QFile>

#include <gtest/gtest.h>

namespace downloadtest {

using tabhometest::S;

inline QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A home page with a download server on loopback and plenty of free space
// unless a test says otherwise.
class Downloads : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.Start());
        AppInfo::GetInstance()->m_UpdateServer = QString::fromStdString(server.HostPort());
        home()->SetFreeSpaceReader([this](const QString&, qint64& bytes) {
            bytes = freeBytes;
            return true;
        });
        home()->SetConnectivityCheck([this] { return online; });
        HttpObj::GetInstance()->SetStallTimeout(5000);
    }

    TabHome* home() const { return page.home.get(); }
    GameItem* Game(int i) { return home()->ItemSet().GetGameItem(tabhometest::Id(i)); }
    QString Games() const { return AppInfo::GetInstance()->m_GamesFolder; }

    // Gives game i a package at /pkg/<id>_s.zip holding files.
    void GivePackage(int i, const std::vector<fakeweb::PackageFile>& files, const QString& exe = "game.exe") {
        const std::string path = "/pkg/" + S(tabhometest::Id(i)) + "_s.zip";
        ASSERT_FALSE(downloads.AddPackage(path, files).empty());
        GameItem* g = Game(i);
        ASSERT_TRUE(g);
        g->DownloadStdLink = QStringLiteral("http://packages.invalid") + QString::fromStdString(path);
        g->ExeName = exe;
        g->ExePath.clear();
    }
    // The home page's package installer, by its object name.
    tavi::catalogue::PackageInstaller* Installer() const {
        return home()->findChild<tavi::catalogue::PackageInstaller*>(QStringLiteral("PackageInstaller"));
    }

    tabhometest::HomePage page;
    httpfixture::HttpServer server;
    fakeweb::DownloadServer downloads{server, S(page.folders.Path()) + "/served"};
    qint64 freeBytes = qint64(1) << 40;
    bool online = true;
    // Every box is answered as it shows; its text is kept.
    tabhometest::BoxTexts boxes;
};

}  // namespace downloadtest
