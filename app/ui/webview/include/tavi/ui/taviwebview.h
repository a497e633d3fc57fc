// The web-view layer every page of the program is shown through.
//
// All pages live in one shared profile (TaviWebProfile) unless made on one
// of their owner's. A page can hand link clicks to its owner instead of
// following them (SetDelegateLinks): the click arrives as LinkClicked, also
// for links that ask for a new window. Owners call page functions by name
// (CallPageFunction); a name that is not a plain script identifier is
// refused, so no caller text ever becomes script. Pages run JavaScript; plug-ins and developer tools stay
// off unless a view asks for plug-ins.
//
// QtWebEngine needs Qt::AA_ShareOpenGLContexts set before the application
// object is made; headless runs as root need QTWEBENGINE_DISABLE_SANDBOX=1
// and QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu. GUI thread only.
#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

class QWebEngineProfile;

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

    // Calls the page's function name() without arguments when the page
    // defines one; the result is ignored. False when name is not a plain
    // identifier (letters, digits, "_", "$", dotted parts).
    bool CallPageFunction(const QString& name);
    static bool IsFunctionName(const QString& name);

signals:
    void LinkClicked(const QUrl& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    bool m_bDelegateLinks = false;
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

protected:
    bool event(QEvent* e) override;

private:
    void FilterChild(QObject* child);

    QList<QPointer<QObject>> m_InputFilters;
};
