// Points the program's update options at a loopback update server, as the
// tests of the update offers find it: the version list under "/patch/", the
// program at V1.0.0.6091 with its language, OEM and module versions 0, and
// the games in `folder`/games.
#pragma once

#include "httpserver.h"

#include <tavi/core/appinfo.h>

#include <QString>

namespace updatetest {

inline void PointAtUpdateServer(AppInfo& info, const httpfixture::HttpServer& server, const QString& folder) {
    info.m_UpdateServer = QString::fromStdString(server.HostPort());
    info.m_UpdateRootPath = QStringLiteral("/patch/");
    info.m_AppVersion = QStringLiteral("V1.0.0.6091");
    info.m_LangVersion = info.m_OEMVersion = info.m_ModVersion = QStringLiteral("0");
    info.m_GamesFolder = folder + QStringLiteral("/games");
}

}  // namespace updatetest
