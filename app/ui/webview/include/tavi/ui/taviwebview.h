// The web-view layer every page of the program is shown through.
//
// All pages live in one shared profile (TaviWebProfile) unless made on one
// of their owner's. A page can hand link clicks to its owner instead of
// following them (SetDelegateLinks): the click arrives as LinkClicked, also
// for links that ask for a new window. The engine types a script's move as
// a clicked link too, so only a move that follows the user's mouse release
// or Enter in the view (WebPageTimings) is handed over, once per such input
// (and, where a page asks for it, only the link that input was on);
// without one, a move on the host of the page shown stays in the view and a
// move to another host is refused and logged. No page goes to an address of
// a scheme the engine does not show itself (mailto: or a program's own):
// the engine would hand it to the desktop, so such a move, a click's
// included, is refused and logged. The page shown is the main
// frame's document committed last, never the entry a back or forward move
// is about to show. Owners call page functions by name
// (CallPageFunction); a name that is not a plain script identifier is
// refused, so no caller text ever becomes script. Pages run JavaScript; plug-ins and developer tools stay
// off unless a view asks for plug-ins. A script dialog (alert, confirm,
// prompt) shows only when it comes from the origin of the page shown
// (scheme, host and port, as the engine tells them; opaque for a sandboxed
// frame and for a data address's document): a frame of another origin
// would ask under the page's name. Of those, only the first three of each
// showing of the page (a new document of the main frame, or its return
// from the back-forward cache) show, so that no page holds the program in
// a loop of boxes. Any other dialog is answered at once, as if closed (a
// confirm as Cancel, a prompt as cancelled; the engine's question whether
// to leave a page that asks for it as Leave), and logged once per page
// load.
// A view paints its area again when the engine changes the way it draws
// the page into the window, which the engine itself does not ask for (the
// page would stay hidden).
//
// QtWebEngine needs Qt::AA_ShareOpenGLContexts set before the application
// object is made; headless runs as root need QTWEBENGINE_DISABLE_SANDBOX=1
// and QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu. GUI thread only.
#pragma once

#include <QElapsedTimer>
#include <QEvent>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

class QWebEngineProfile;

namespace tavi::ui {

// A page's waits; tests shorten them.
struct WebPageTimings {
    // A move the engine types as a clicked link is the user's when it comes
    // this long at most after a mouse release or Enter in the view.
    int userInputMs = 1000;
};

// Where url points, for a log: scheme, host and port; never a path, a
// query or a data address's content.
QString LoggablePlace(const QUrl& url);

// Scheme, host and port of an http or https address with a host (its
// origin); empty for any other address, which is nobody's place.
QString WebPlaceOf(const QUrl& url);

// Keeps line in noted (a page's lines of its current load) when it is new
// and the load has not logged its share yet; true when it is to be logged.
// A page that keeps trying, or names thousands of hosts, writes no more.
bool NoteOnce(QSet<QString>& noted, const QString& line);

}  // namespace tavi::ui

// The profile every page of the program uses: its cache in memory, 5 MiB.
QWebEngineProfile* TaviWebProfile();

// Readies a window for web views made after it is shown. A web view draws
// through the GPU; the first one in a window drawn without it makes the
// window's native window anew, which loses what the window manager knew of
// it (boxes kept above it) and the frame shown. A window whose views are
// made when first needed calls this in its constructor, before it is shown:
// a hidden, never-drawn GPU widget makes the window GPU-drawn from the
// start, while the web engine itself starts with the first view.
void PrepareForWebViews(QWidget* window);

// Starts the web engine: the shared profile and one hidden blank page on it,
// kept by owner. The engine's start takes a noticeable moment; a program
// calls this once its main window shows, so that the first page a person
// opens does not wait for it. The pages' views are still made when needed.
void StartWebEngine(QObject* owner);

class TaviWebPage : public QWebEnginePage {
    Q_OBJECT

public:
    explicit TaviWebPage(QObject* parent = nullptr);
    // A page on another profile (an off-the-record one of its owner, for a
    // page that must share nothing with the others); the profile must
    // outlive the page.
    TaviWebPage(QWebEngineProfile* profile, QObject* parent);

    // On: a clicked link (or one opening a new window) is not followed but
    // reported through LinkClicked. Off (the default): links are followed
    // in the page; new windows are refused.
    void SetDelegateLinks(bool on) { m_bDelegateLinks = on; }
    bool DelegatesLinks() const { return m_bDelegateLinks; }
    // On (with delegated links): a move counts as the user's only when it
    // is the one the engine makes for the link the user's own click was on
    // (pressed and released in it, whatever address the page gave it
    // meanwhile) or goes to the link that itself holds the keyboard focus
    // when Enter was pressed: HTML, image-map and SVG links, also in shadow
    // trees; a script's move, and any move after a click on anything else,
    // does not. The page itself tells which move that was, from a script
    // world its own scripts cannot reach. Off (the default): any move the
    // engine types as a clicked link after the user's input does.
    void SetOnlyTargetedLinks(bool on);
    void SetTimings(const tavi::ui::WebPageTimings& timings) { m_Timings = timings; }

    // Whether the page itself refused the last move of its main frame (a
    // delegated link among them): the failed load the engine then reports
    // is no page that failed.
    bool RefusedLastMove() const { return m_bMoveRefused; }

    // Whether a mouse release or Enter in the view came at most
    // userInputMs ago and has not been taken yet; takes it.
    bool TakeUserInput();
    // Whether a move to url is one the user asked for: TakeUserInput, and
    // url the link under the input where only targeted links count. Takes
    // the input only then.
    bool TakeUserLink(const QUrl& url);
    // A window the page opens, asking for url: reported through
    // LinkClicked when the user asked for it (delegated links only); any
    // other is refused and logged. True when reported.
    bool NewWindowMove(const QUrl& url);
    // The schemes a page may go to: the web's, the program's own content
    // (files, data, resources) and blank pages.
    static bool IsShownScheme(const QString& scheme);

    // Calls the page's function name() without arguments when the page
    // defines one; the result is ignored. False when name is not a plain
    // identifier (letters, digits, "_", "$", dotted parts).
    bool CallPageFunction(const QString& name);
    static bool IsFunctionName(const QString& name);

signals:
    void LinkClicked(const QUrl& url);

protected:
    // Refuses other schemes, keeps RefusedLastMove and the once-per-load
    // log; the decision is AllowMove's.
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) final;
    // Takes the reports of the page's documents and of the user's link from
    // the page's own script world; hands every other message on.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceID) override;
    // Shown as the engine would show them when MayShowDialog allows.
    void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                          QString* result) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

    // Whether the page goes to url; subclasses refine the decision and end
    // with the base's.
    virtual bool AllowMove(const QUrl& url, NavigationType type, bool isMainFrame);
    // Logs that a move to url was refused, once per kind and place and a
    // bounded number of lines per page load; false.
    bool Refuse(const QString& what, const QUrl& url);
    // The address of the page shown, whose scripts can move the view: the
    // main frame's document committed last (a load under way has not
    // replaced it yet). Empty before the first commit, and when two
    // entries of different places were committed within one millisecond.
    QUrl ShownUrl() const;

private:
    // Adds a script that reports through the console from the page's own
    // script world, made at each document's creation.
    void AddReportScript(const QString& name, const QString& source, bool subFrames);
    // Whether a script dialog of a frame of securityOrigin shows: one of the
    // page shown, within its showing's share (which it counts); otherwise
    // logged.
    bool MayShowDialog(const QUrl& securityOrigin);
    // Logs line once per page load, a bounded number of lines in all.
    void Log(const QString& line);

    bool m_bDelegateLinks = false;
    bool m_bOnlyTargetedLinks = false;
    // Starts the page's reports of its documents and of the user's link;
    // unguessable by the page's own scripts, which share the console with
    // them.
    QString m_ReportTag;
    // The origin of the main frame's document shown (empty when opaque),
    // once a document has reported it (until then no dialog is the
    // page's), and the dialogs its showing has shown.
    QString m_ShownOrigin;
    bool m_bOriginKnown = false;
    int m_iDialogsShown = 0;
    // The link the user's last click or Enter was on, as the page reported
    // it; empty when none or taken.
    QUrl m_UserLink;
    bool m_bMoveRefused = false;
    tavi::ui::WebPageTimings m_Timings;
    QSet<QString> m_Noted;
};

class TaviWebView : public QWebEngineView {
    Q_OBJECT

public:
    // Starts with a TaviWebPage of its own on the shared profile.
    explicit TaviWebView(QWidget* parent = nullptr);
    ~TaviWebView() override;

    // The page shown (null when the view shows a page of another kind).
    TaviWebPage* Page() const;
    // Shows page; its owner keeps it (the view's own first page is
    // deleted by the view).
    void SetPage(TaviWebPage* page);

    // Loads a URL text; a local path becomes a file URL, an empty text the
    // blank page.
    void LoadUrl(const QString& url);
    // Shows html with base as its address.
    void ShowHtml(const QString& html, const QUrl& base = QUrl());

    // The view's per-page settings: JavaScript on or off, plug-ins on or
    // off; never the developer tools.
    void ApplySettings(bool javascript, bool plugins);

    // Installs filter on the view and on the widget the engine gives the
    // keyboard and mouse input to (made later, when the page is first
    // shown), so owners see key presses the page gets.
    void InstallInputFilter(QObject* filter);

    // Whether the user released a mouse button or pressed Enter in the view
    // at most withinMs ago, not taken yet; takes it.
    bool TakeUserInput(int withinMs);

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void FilterChild(QObject* child);
    // Repaints the view's area when the engine's widget has changed the way
    // it is drawn into the window since that area was last painted.
    void FollowDrawingMode(QWidget* child, QEvent::Type type);

    QList<QPointer<QObject>> m_InputFilters;
    // Per child widget: whether it was drawn over the window when its area
    // was last painted (see FollowDrawingMode).
    QHash<const QObject*, bool> m_DrawnOnTop;
    // Since the last mouse release or Enter; invalid when none or taken.
    QElapsedTimer m_UserInput;
};
