// Shared by the game list widget tests: a games folder per test, games made
// to order with or without their own picture, the sizes of the pictures in
// the program's picture folder, and event-loop waits.
#pragma once

#include "qt_testhome.h"
#include "qt_testkit.h"

#include <tavi/catalogue/gameitem.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/pathutil.h>

#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QList>
#include <QPushButton>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

#include <QObject>

#include <functional>
#include <string>
#include <utility>

namespace widgettest {

inline std::string S(const QString& s) { return s.toStdString(); }

inline bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 10000) {
    return qttest::WaitUntil(pred, timeoutMs, {.eventMs = 20, .napMs = 0});
}

inline QString Id(int i) { return QStringLiteral("G%1").arg(i, 4, 10, QLatin1Char('0')); }

// The size of a picture of the program's picture folder (invalid when the
// file is missing).
inline QSize PictureSize(const QString& name) { return QImageReader(GetGameImagePath(name)).size(); }

// The games folder (AppInfo's m_GamesPath and m_GamesFolder) in a temp
// folder while it lives; the old values are put back afterwards.
class GamesFolder {
public:
    GamesFolder() {
        AppInfo* info = AppInfo::GetInstance();
        m_GamesPath = info->m_GamesPath;
        m_GamesFolder = info->m_GamesFolder;
        info->m_GamesPath = m_Dir.path() + QStringLiteral("/games/");
        info->m_GamesFolder = m_Dir.path() + QStringLiteral("/games");
        QDir().mkpath(info->m_GamesPath);
    }
    ~GamesFolder() {
        AppInfo* info = AppInfo::GetInstance();
        info->m_GamesPath = m_GamesPath;
        info->m_GamesFolder = m_GamesFolder;
    }
    GamesFolder(const GamesFolder&) = delete;
    GamesFolder& operator=(const GamesFolder&) = delete;

    // Writes the game's own tile picture ("PicMainSmall.png" in its folder).
    static bool AddPicture(const QString& gameId, QSize size = QSize(100, 100),
                           QColor color = QColor(30, 140, 60)) {
        const QString folder = AppInfo::GetInstance()->m_GamesPath + gameId;
        QDir().mkpath(folder);
        QImage image(size, QImage::Format_RGB32);
        image.fill(color);
        return image.save(folder + QStringLiteral("/PicMainSmall.png"), "PNG");
    }

private:
    QTemporaryDir m_Dir;
    QString m_GamesPath, m_GamesFolder;
};

// A game of the catalogue; with picture, its own tile picture is written.
inline GameItem MakeGame(int i, const QString& type = QStringLiteral("Racing"), bool picture = true) {
    GameItem g;
    g.GameID = Id(i);
    g.GameType = type;
    g.GameName = QStringLiteral("Game %1").arg(i);
    g.GameTitle = QStringLiteral("Title %1").arg(i);
    g.GameDate = QStringLiteral("2011/05/%1").arg(1 + i % 28, 2, 10, QLatin1Char('0'));
    g.Star = i % 6;
    g.IsSupportIPhone = true;
    g.IsSupportAndroid = i % 2 == 0;
    if (picture) GamesFolder::AddPicture(g.GameID);
    return g;
}

inline QList<GameItem> MakeGames(int n, int first = 0) {
    QList<GameItem> games;
    for (int i = first; i < first + n; ++i) games.append(MakeGame(i));
    return games;
}

// Records the events of a signal (code, GameItem& giItem) with a copy
// of the game as it was during the call (a signal spy cannot copy a
// reference argument of this type).
class EventRecorder {
public:
    template <typename Sender, typename Code>
    EventRecorder(Sender* sender, void (Sender::*signal)(Code, GameItem&)) {
        m_Connection = QObject::connect(sender, signal, [this](Code code, GameItem& item) {
            m_Events.append({static_cast<int>(code), item});
        });
    }
    ~EventRecorder() { QObject::disconnect(m_Connection); }
    EventRecorder(const EventRecorder&) = delete;
    EventRecorder& operator=(const EventRecorder&) = delete;

    qsizetype Count() const { return m_Events.size(); }
    int Code(qsizetype i) const { return m_Events.at(i).first; }
    const GameItem& Item(qsizetype i) const { return m_Events.at(i).second; }
    void Clear() { m_Events.clear(); }
    // Runs the event loop until count events arrived.
    bool WaitFor(qsizetype count) {
        return WaitUntil([&] { return Count() >= count; });
    }

private:
    QMetaObject::Connection m_Connection;
    QList<std::pair<int, GameItem>> m_Events;
};

}  // namespace widgettest
