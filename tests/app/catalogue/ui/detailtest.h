// Shared by the detail panel tests: a game folder with description pages
// that record the page functions the program calls after their load event,
// the program's language and download server for a test, and reads of what
// the web view shows.
#pragma once

#include "qt_webscript.h"
#include "widgettest.h"

#include <tavi/catalogue/detailtab.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/shellopen.h>
#include <tavi/ui/taviwebview.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QStringList>
#include <QVariant>
#include <QWebEngineScript>

#include <memory>

namespace detailtest {

inline QVariant RunScript(QWebEnginePage* page, const QString& script) {
    return qttest::RunScript(page, script, 10000, {.eventMs = 20, .napMs = 0});
}

// The same in a world of the program's own, which also runs where the
// page's own scripts are off (it sees the document, not the page's
// variables).
inline QVariant RunIsolated(QWebEnginePage* page, const QString& script) {
    auto done = std::make_shared<bool>(false);
    auto value = std::make_shared<QVariant>();
    page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [done, value](const QVariant& v) {
        *value = v;
        *done = true;
    });
    widgettest::WaitUntil([&] { return *done; });
    return *value;
}

// A description page: its name in #page, the game folder placeholder
// (three times, the last in lower case) in #paths, the game's own picture
// by a relative link in #pic, and the page functions, which record the
// calls that come after the page's load event.
inline QByteArray FixturePage(const QString& name, const QByteArray& extraBody = {}) {
    return QByteArrayLiteral(
               "<html><head><meta charset='utf-8'><script>"
               "var calls = [], loaded = false;"
               "window.addEventListener('load', function () { loaded = true; });"
               "function note(n) { if (loaded) calls.push(n); }"
               "function iphone() { note('iphone'); }"
               "function joystick() { note('joystick'); }"
               "function hideVideo() { note('hideVideo'); }"
               "</script></head><body><p id='page'>") +
           name.toUtf8() +
           QByteArrayLiteral(
               "</p><p id='paths'>[%VEMBERLY_INTRO_PATH%]|[%VEMBERLY_INTRO_PATH%]|[%vemberly_intro_path%]</p>"
               "<img id='pic' src='pic.png'>") +
           extraBody + QByteArrayLiteral("</body></html>");
}

inline bool WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The program's language and download server, put back afterwards.
class ProgramSettings {
public:
    explicit ProgramSettings(const QString& language = QStringLiteral("enu")) {
        AppInfo* info = AppInfo::GetInstance();
        m_Language = info->m_Language;
        m_UpdateServer = info->m_UpdateServer;
        info->m_Language = language;
        info->m_UpdateServer = QStringLiteral("127.0.0.1");
    }
    ~ProgramSettings() {
        AppInfo* info = AppInfo::GetInstance();
        info->m_Language = m_Language;
        info->m_UpdateServer = m_UpdateServer;
    }
    ProgramSettings(const ProgramSettings&) = delete;
    ProgramSettings& operator=(const ProgramSettings&) = delete;

private:
    QString m_Language, m_UpdateServer;
};

// A game folder holding the Operation and Game screen pages for "enu"
// (no Commands page) and the game's own picture "pic.png".
inline QString MakeGameFolder(const QString& gameId) {
    const QString folder = JoinPath(AppInfo::GetInstance()->m_GamesPath, gameId);
    WriteFile(folder + QStringLiteral("/motion_enu.html"), FixturePage(QStringLiteral("operation")));
    WriteFile(folder + QStringLiteral("/Key_enu.html"), FixturePage(QStringLiteral("gamescreen")));
    QImage picture(16, 12, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    picture.save(folder + QStringLiteral("/pic.png"), "PNG");
    return folder;
}

// The text of #page in the document shown, once it has loaded; empty for
// a loaded document without one, "-" while loading.
inline QString ShownPage(TaviWebView* view) {
    return RunScript(view->page(), QStringLiteral("document.readyState != 'complete' ? '-' : "
                                                  "(document.getElementById('page') ? "
                                                  "document.getElementById('page').textContent : '')"))
        .toString();
}

// Pages come slowly from the web engine under the sanitizers on a busy
// machine: a long limit, the wait ends with the page.
inline bool WaitForShownPage(TaviWebView* view, const QString& name) {
    return widgettest::WaitUntil([&] { return ShownPage(view) == name; }, 30000);
}

// The page functions recorded by the document shown, joined by ",".
inline QString RecordedCalls(TaviWebView* view) {
    return RunScript(view->page(), QStringLiteral("typeof calls == 'undefined' ? '?' : calls.join(',')"))
        .toString();
}

// Whether the page shown has loaded its own picture #pic (16 pixels wide).
inline bool WaitForOwnPicture(TaviWebView* view) {
    return widgettest::WaitUntil([&] {
        return RunScript(view->page(), QStringLiteral("var i = document.getElementById('pic');"
                                                      "String(!!i && i.complete && i.naturalWidth)"))
                   .toString() == QStringLiteral("16");
    });
}

// A shown window holding a W (DetailTab, GameDetail) that asks kind, which
// a test may change, for player 1's device.
template <typename W>
struct DeviceHost {
    QWidget window;
    int kind;
    W* widget = nullptr;
    DeviceHost(int deviceKind, QSize size) : kind(deviceKind) {
        window.resize(size);
        widget = new W(*AppInfo::GetInstance(), *ShellOpen::GetInstance(), &window, [this] { return kind; });
        window.show();
    }
};

// Runs until the view has finished count loads and the tab's handling of
// the last one has run (its queued slot goes before the script's reply).
inline bool WaitForLoads(QSignalSpy& loads, qsizetype count, TaviWebView* view) {
    if (!widgettest::WaitUntil([&] { return loads.count() >= count; })) return false;
    RunScript(view->page(), QStringLiteral("1"));
    return true;
}

}  // namespace detailtest
