#include <tavi/ui/taviwebview.h>

#include <QChildEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QKeyEvent>
#include <QQuickWidget>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QtDebug>

namespace {

// Lines logged per page load.
constexpr qsizetype kMaxLoggedLines = 16;

bool IsWebScheme(const QString& scheme) {
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// The first navigation of a page opened by a delegated link (a "_blank"
// target or window.open): the owner decides, then the page goes.
class LinkCatcherPage : public QWebEnginePage {
public:
    explicit LinkCatcherPage(TaviWebPage* owner) : QWebEnginePage(owner->profile(), owner), m_Owner(owner) {
        // Every address is asked for here, other schemes too.
        settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowAllUnknownUrlSchemes);
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        if (m_Owner && !m_bDone) {
            m_bDone = true;
            m_Owner->NewWindowMove(url);
        }
        deleteLater();
        return false;
    }

private:
    QPointer<TaviWebPage> m_Owner;
    bool m_bDone = false;
};

// Reports, in a script world of its own, the link the user's click or
// Enter is on: "<tag> link <address>" for a click pressed and released in
// one link element and for Enter on the focused link itself, "<tag> reset"
// at every other press. HTML, image-map and SVG links count, inside open
// shadow trees too. A click is on the element, whatever its address: the
// page may change that on the press or in its own click handler, and a
// server-side image map adds the click's place, so the address reported is
// the one the engine then follows for that click (its navigate event says
// so, and no script's move does); the address at the click stands only
// when no such move comes in this window (a link to a new window). A closed
// shadow tree hides its links from every script world: when the click or
// Enter lands on an element that may host one, the engine's move names the
// link the same way. Only the engine's own events count (isTrusted); the
// listeners are the window's first, so a page stopping the events later
// does not silence them, and a page stopping them earlier makes nothing
// count.
QString UserInputScript(const QString& tag) {
    return QStringLiteral(R"((function () {
  var tag = %1;
  var pressed = null;
  // The element focused at Enter that may host a closed shadow tree.
  var keyedHost = null;
  // The last click or Enter was the user's on a link: the engine's move
  // for it tells the address.
  var armed = false;
  var hostTags = /^(ARTICLE|ASIDE|BLOCKQUOTE|DIV|FOOTER|H[1-6]|HEADER|MAIN|NAV|P|SECTION|SPAN)$/;
  function linkOf(n) {
    if ((n instanceof HTMLAnchorElement || n instanceof HTMLAreaElement) && n.href) return n.href;
    if (n instanceof SVGAElement && n.href && n.href.baseVal) {
      try { return new URL(n.href.baseVal, n.baseURI).href; } catch (e) {}
    }
    return '';
  }
  function linkIn(path) {
    for (var i = 0; i < path.length; ++i)
      if (linkOf(path[i])) return path[i];
    return null;
  }
  function mayHostHidden(n) {
    return n instanceof HTMLElement && n !== document.body && !n.shadowRoot &&
           (n.localName.indexOf('-') > 0 || hostTags.test(n.tagName));
  }
  function report(link) { console.log(tag + (link ? ' link ' + link : ' reset')); }
  window.addEventListener('mousedown', function (e) {
    if (!e.isTrusted) return;
    var path = e.composedPath();
    pressed = {path: path, link: linkIn(path)};
    keyedHost = null;
    armed = false;
    report('');
  }, true);
  window.addEventListener('click', function (e) {
    if (!e.isTrusted) return;
    var path = e.composedPath();
    if (e.detail < 1) {
      // The engine's click for Enter, on what held the focus then, unless
      // the page moved the focus meanwhile.
      armed = keyedHost !== null && path[0] === keyedHost;
      keyedHost = null;
      return;
    }
    if (e.button !== 0) return;
    var link = linkIn(path);
    // Pressed inside the same element, whatever its address was then.
    var onLink = link !== null && pressed !== null && pressed.path.indexOf(link) >= 0;
    armed = onLink || (link === null && pressed !== null && !pressed.link && path[0] === pressed.path[0] &&
                       mayHostHidden(path[0]));
    report(onLink ? linkOf(link) : '');
    pressed = null;
  }, true);
  window.addEventListener('keydown', function (e) {
    if (!e.isTrusted || e.key !== 'Enter') return;
    var focused = document.activeElement;
    while (focused && focused.shadowRoot && focused.shadowRoot.activeElement)
      focused = focused.shadowRoot.activeElement;
    var link = focused ? linkOf(focused) : '';
    keyedHost = !link && mayHostHidden(focused) ? focused : null;
    armed = false;
    report(link);
  }, true);
  if (window.navigation) {
    navigation.addEventListener('navigate', function (e) {
      if (!armed || !e.userInitiated || (e.navigationType !== 'push' && e.navigationType !== 'replace'))
        return;
      armed = false;
      report(e.destination.url);
    });
  }
})();)")
        .arg(QLatin1Char('\'') + tag + QLatin1Char('\''));
}

// Reports, in a script world of its own, each document of the main frame
// as it is made or shown again from the back-forward cache, with its
// origin: "<tag> document <origin>" ("null" when opaque).
QString DocumentScript(const QString& tag) {
    return QStringLiteral(R"((function () {
  var tag = %1;
  function report() { console.log(tag + ' document ' + self.origin); }
  report();
  window.addEventListener('pageshow', function (e) { if (e.persisted) report(); });
})();)")
        .arg(QLatin1Char('\'') + tag + QLatin1Char('\''));
}

// The script dialogs a page's own document shows in one showing; later
// ones are answered at once, so that no page holds the program in a loop
// of boxes.
constexpr int kDialogsPerShowing = 3;

// Scheme, host and port of an origin the engine gives (a dialog's frame's,
// a document's own); empty for an opaque one, as a data address's
// document or a sandboxed frame has.
QString OriginPlace(const QUrl& origin) {
    return origin.scheme().isEmpty() ? QString() : tavi::ui::LoggablePlace(origin);
}

QString LoggableOrigin(const QString& place) {
    return place.isEmpty() ? QStringLiteral("an opaque origin") : place;
}

}  // namespace

QString tavi::ui::LoggablePlace(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (!IsWebScheme(scheme)) return scheme + QLatin1Char(':');
    return scheme + QStringLiteral("://") + url.host().toLower() + QLatin1Char(':') +
           QString::number(url.port(scheme == QLatin1String("https") ? 443 : 80));
}

QString tavi::ui::WebPlaceOf(const QUrl& url) {
    return IsWebScheme(url.scheme().toLower()) && !url.host().isEmpty() ? LoggablePlace(url) : QString();
}

bool tavi::ui::NoteOnce(QSet<QString>& noted, const QString& line) {
    if (noted.size() >= kMaxLoggedLines || noted.contains(line)) return false;
    noted.insert(line);
    return true;
}

QWebEngineProfile* TaviWebProfile() {
    QWebEngineProfile* profile = QWebEngineProfile::defaultProfile();
    // One cache setting for every page of the program, in place before the
    // first page is made on the profile (setting an unchanged value does
    // nothing).
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setHttpCacheMaximumSize(5242880);
    return profile;
}

void PrepareForWebViews(QWidget* window) {
    // The web engine's views draw through a Qt Quick widget; one of its own
    // gives the window the same kind of surface.
    auto* anchor = new QQuickWidget(window);
    anchor->setObjectName(QStringLiteral("WebViewSurface"));
    anchor->setAttribute(Qt::WA_DontShowOnScreen);
    anchor->hide();
}

void StartWebEngine(QObject* owner) {
    // A page with no view starts the engine and its first renderer; the
    // blank page keeps them up for the views that come later.
    auto* page = new QWebEnginePage(TaviWebProfile(), owner);
    page->setObjectName(QStringLiteral("WebEngineStart"));
    page->load(QUrl(QStringLiteral("about:blank")));
}

TaviWebPage::TaviWebPage(QObject* parent) : TaviWebPage(TaviWebProfile(), parent) {}

TaviWebPage::TaviWebPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile ? profile : TaviWebProfile(), parent) {
    QWebEngineSettings* s = settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    // By default the engine hands an address of a scheme it does not show
    // to the desktop after a click without asking the page; this way every
    // such move is asked, and refused.
    s->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowAllUnknownUrlSchemes);
    m_ReportTag = QStringLiteral("tavi-report-") +
                  QString::number(QRandomGenerator::system()->generate64(), 16) +
                  QString::number(QRandomGenerator::system()->generate64(), 16);
    AddReportScript(QStringLiteral("TaviDocument"), DocumentScript(m_ReportTag), false);
}

void TaviWebPage::AddReportScript(const QString& name, const QString& source, bool subFrames) {
    QWebEngineScript script;
    script.setName(name);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setRunsOnSubFrames(subFrames);
    script.setSourceCode(source);
    scripts().insert(script);
}

bool TaviWebPage::IsShownScheme(const QString& scheme) {
    static const QSet<QString> shown = {
        QStringLiteral("http"),  QStringLiteral("https"), QStringLiteral("file"), QStringLiteral("data"),
        QStringLiteral("about"), QStringLiteral("blob"),  QStringLiteral("qrc")};
    return shown.contains(scheme.toLower());
}

void TaviWebPage::SetOnlyTargetedLinks(bool on) {
    m_bOnlyTargetedLinks = on;
    const QString name = QStringLiteral("TaviUserInput");
    if (!on || !scripts().find(name).isEmpty()) return;
    AddReportScript(name, UserInputScript(m_ReportTag), true);
}

void TaviWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                           int lineNumber, const QString& sourceID) {
    if (!message.startsWith(m_ReportTag + QLatin1Char(' '))) {
        QWebEnginePage::javaScriptConsoleMessage(level, message, lineNumber, sourceID);
        return;
    }
    const QString report = message.mid(m_ReportTag.size() + 1);
    static const QString kDocument = QStringLiteral("document ");
    if (report.startsWith(kDocument)) {
        // A new showing: its document's origin is the page's, and its
        // dialogs are counted afresh.
        m_ShownOrigin = OriginPlace(QUrl(report.mid(kDocument.size())));
        m_bOriginKnown = true;
        m_iDialogsShown = 0;
        return;
    }
    static const QString kLink = QStringLiteral("link ");
    m_UserLink = report.startsWith(kLink) ? QUrl(report.mid(kLink.size())) : QUrl();
}

bool TaviWebPage::MayShowDialog(const QUrl& securityOrigin) {
    const QString origin = OriginPlace(securityOrigin);
    if (!m_bOriginKnown || origin != m_ShownOrigin) {
        Log(QStringLiteral("a script dialog of a frame of another origin answered at once: ") +
            LoggableOrigin(origin));
        return false;
    }
    if (m_iDialogsShown >= kDialogsPerShowing) {
        Log(QStringLiteral("a script dialog beyond the first %1 of the page's showing answered at once: ")
                .arg(kDialogsPerShowing) +
            LoggableOrigin(origin));
        return false;
    }
    ++m_iDialogsShown;
    return true;
}

void TaviWebPage::javaScriptAlert(const QUrl& securityOrigin, const QString& msg) {
    if (MayShowDialog(securityOrigin)) QWebEnginePage::javaScriptAlert(securityOrigin, msg);
}

bool TaviWebPage::javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) {
    if (MayShowDialog(securityOrigin)) return QWebEnginePage::javaScriptConfirm(securityOrigin, msg);
    // The engine asks whether a page that wants to be asked may be left as
    // a confirm of its own words: answered at once, the page is left, so
    // that no page keeps the view from a move, the program's own among them.
    // The words as the engine translates them (held apart, they are none of
    // the program's texts to translate).
    static const char* const context = "QWebEnginePage";
    static const char* const words =
        "Are you sure you want to leave this page? Changes that you made may not be saved.";
    return msg == QCoreApplication::translate(context, words);
}

bool TaviWebPage::javaScriptPrompt(const QUrl& securityOrigin, const QString& msg,
                                   const QString& defaultValue, QString* result) {
    return MayShowDialog(securityOrigin) &&
           QWebEnginePage::javaScriptPrompt(securityOrigin, msg, defaultValue, result);
}

bool TaviWebPage::IsFunctionName(const QString& name) {
    static const QRegularExpression re(
        QStringLiteral("^[A-Za-z_$][A-Za-z0-9_$]*(\\.[A-Za-z_$][A-Za-z0-9_$]*)*$"));
    return name.size() <= 200 && re.match(name).hasMatch();
}

bool TaviWebPage::CallPageFunction(const QString& name) {
    if (!IsFunctionName(name)) {
        qWarning().noquote() << "TaviWebPage::CallPageFunction , not a function name:" << name.left(60);
        return false;
    }
    // A missing function, or one that throws, changes nothing.
    runJavaScript(QStringLiteral("(function(){try{var f=") + name +
                  QStringLiteral(";if(typeof f==='function')f();}catch(e){}})();"));
    return true;
}

bool TaviWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    const bool accepted = IsShownScheme(url.scheme())
                              ? AllowMove(url, type, isMainFrame)
                              : Refuse(QStringLiteral("a move to an address of another scheme refused"), url);
    if (isMainFrame) {
        m_bMoveRefused = !accepted;
        // A new page (a script's move while its page loads, a reload among
        // them, is asked as a redirect too): its refusals are logged
        // afresh, and no link of the page before it is under the user's
        // input.
        if (accepted) {
            m_Noted.clear();
            m_UserLink.clear();
        }
    }
    return accepted;
}

bool TaviWebPage::AllowMove(const QUrl& url, NavigationType type, bool isMainFrame) {
    if (m_bDelegateLinks && type == NavigationTypeLinkClicked) {
        // The engine types a script's move as a link too: only the user's
        // own click or Enter opens the browser, once.
        if (TakeUserLink(url)) {
            emit LinkClicked(url);
            return false;
        }
        const QString shown = tavi::ui::WebPlaceOf(ShownUrl());
        if (shown.isEmpty() || tavi::ui::WebPlaceOf(url) != shown)
            return Refuse(QStringLiteral("a move to another host without the user's click refused"), url);
    }
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

bool TaviWebPage::Refuse(const QString& what, const QUrl& url) {
    Log(what + QStringLiteral(": ") + tavi::ui::LoggablePlace(url));
    return false;
}

void TaviWebPage::Log(const QString& line) {
    if (tavi::ui::NoteOnce(m_Noted, line))
        qDebug().noquote() << QString::fromLatin1(metaObject()->className()) + QStringLiteral(" ,") << line;
}

QUrl TaviWebPage::ShownUrl() const {
    // While a back or forward move is under way the history's current entry
    // is already the one it goes to, although the page before it is still
    // shown and its scripts still run; url() follows a commit only once the
    // event loop turns. The engine stamps an entry when it is committed:
    // the entry stamped last holds the document shown.
    const QWebEngineHistory* h = history();
    QUrl shown;
    qint64 newest = -1;
    bool tie = false;
    for (int i = 0; i < h->count(); ++i) {
        const QWebEngineHistoryItem item = h->itemAt(i);
        const qint64 stamp = item.lastVisited().toMSecsSinceEpoch();
        if (stamp > newest) {
            newest = stamp;
            shown = item.url();
            tie = false;
        } else if (stamp == newest && tavi::ui::LoggablePlace(item.url()) != tavi::ui::LoggablePlace(shown)) {
            tie = true;
        }
    }
    return tie ? QUrl() : shown;
}

bool TaviWebPage::TakeUserInput() {
    auto* view = qobject_cast<TaviWebView*>(QWebEngineView::forPage(this));
    return view && view->TakeUserInput(m_Timings.userInputMs);
}

bool TaviWebPage::TakeUserLink(const QUrl& url) {
    if (m_bOnlyTargetedLinks) {
        if (m_UserLink.isEmpty() || url != m_UserLink) return false;
        m_UserLink.clear();
    }
    return TakeUserInput();
}

bool TaviWebPage::NewWindowMove(const QUrl& url) {
    if (!IsShownScheme(url.scheme()))
        return Refuse(QStringLiteral("a new window of another scheme refused"), url);
    if (!m_bDelegateLinks || !TakeUserLink(url))
        return Refuse(QStringLiteral("a new window without the user's click refused"), url);
    emit LinkClicked(url);
    return true;
}

QWebEnginePage* TaviWebPage::createWindow(WebWindowType) {
    if (!m_bDelegateLinks) return nullptr;
    return new LinkCatcherPage(this);
}

TaviWebView::TaviWebView(QWidget* parent) : QWebEngineView(parent) {
    QWebEngineView::setPage(new TaviWebPage(this));
    // The user's clicks and Enter keys, for the moves that follow them.
    InstallInputFilter(this);
}

TaviWebView::~TaviWebView() = default;

TaviWebPage* TaviWebView::Page() const { return qobject_cast<TaviWebPage*>(page()); }

void TaviWebView::SetPage(TaviWebPage* page) {
    QWebEnginePage* old = QWebEngineView::page();
    if (old == page) return;
    QWebEngineView::setPage(page);
    // The view's own first page has no other owner.
    if (old && old->parent() == this) old->deleteLater();
}

void TaviWebView::LoadUrl(const QString& url) {
    if (url.trimmed().isEmpty()) {
        load(QUrl(QStringLiteral("about:blank")));
        return;
    }
    load(QUrl::fromUserInput(url, QDir::currentPath(), QUrl::AssumeLocalFile));
}

void TaviWebView::ShowHtml(const QString& html, const QUrl& base) { setHtml(html, base); }

void TaviWebView::ApplySettings(bool javascript, bool plugins) {
    QWebEngineSettings* s = page()->settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, javascript);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, plugins);
}

void TaviWebView::InstallInputFilter(QObject* filter) {
    if (!filter) return;
    m_InputFilters.append(filter);
    installEventFilter(filter);
    for (QObject* child : children()) FilterChild(child);
}

void TaviWebView::FilterChild(QObject* child) {
    if (!child || !child->isWidgetType()) return;
    for (const QPointer<QObject>& f : m_InputFilters) {
        if (!f) continue;
        // Installing twice would deliver every event twice.
        child->removeEventFilter(f);
        child->installEventFilter(f);
    }
}

bool TaviWebView::TakeUserInput(int withinMs) {
    const bool fresh = m_UserInput.isValid() && !m_UserInput.hasExpired(withinMs);
    m_UserInput.invalidate();
    return fresh;
}

void TaviWebView::FollowDrawingMode(QWidget* child, QEvent::Type type) {
    // The engine draws a page into a texture that the window puts together
    // with its other widgets: through a hole in the window's picture while
    // the page's background is opaque, over the window while it is
    // translucent. It switches between the two as a page's background
    // becomes known (a page on a transparent background whose document
    // paints one switches to the hole at its first frame) and asks only for
    // its texture to be shown again: the window's picture kept the old
    // way, and the page stayed hidden under its parent's background until
    // something else repainted that area. Its area is painted again here.
    const bool onTop = child->testAttribute(Qt::WA_AlwaysStackOnTop);
    const auto drawn = m_DrawnOnTop.constFind(child);
    if (type == QEvent::Show || drawn == m_DrawnOnTop.cend()) {
        // Showing repaints the area in the mode it has then.
        m_DrawnOnTop.insert(child, onTop);
        return;
    }
    if (*drawn == onTop) return;
    m_DrawnOnTop.insert(child, onTop);
    update(child->geometry());
}

bool TaviWebView::eventFilter(QObject* watched, QEvent* e) {
    if ((e->type() == QEvent::Show || e->type() == QEvent::Paint) && watched->parent() == this &&
        watched->isWidgetType())
        FollowDrawingMode(static_cast<QWidget*>(watched), e->type());
    if (e->type() == QEvent::MouseButtonRelease) {
        m_UserInput.start();
    } else if (e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) m_UserInput.start();
    }
    return QWebEngineView::eventFilter(watched, e);
}

bool TaviWebView::event(QEvent* e) {
    if (e->type() == QEvent::ChildAdded || e->type() == QEvent::ChildPolished)
        FilterChild(static_cast<QChildEvent*>(e)->child());
    else if (e->type() == QEvent::ChildRemoved)
        m_DrawnOnTop.remove(static_cast<QChildEvent*>(e)->child());
    return QWebEngineView::event(e);
}
