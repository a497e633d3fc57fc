#include <tavi/ui/taviwebview.h>

#include <QChildEvent>
#include <QDateTime>
#include <QDir>
#include <QKeyEvent>
#include <QQuickWidget>
#include <QRegularExpression>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QtDebug>

namespace {

// Lines logged per page load.
constexpr qsizetype kMaxLoggedLines = 16;

bool IsWebScheme(const QString& scheme) {
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// Scheme, host and port of a web address with a host; empty for any other.
QString WebPlaceOf(const QUrl& url) {
    return IsWebScheme(url.scheme().toLower()) && !url.host().isEmpty() ? tavi::ui::LoggablePlace(url)
                                                                        : QString();
}

// The first navigation of a page opened by a delegated link (a "_blank"
// target): reported as the owner's link click, then the page goes.
class LinkCatcherPage : public QWebEnginePage {
public:
    explicit LinkCatcherPage(TaviWebPage* owner) : QWebEnginePage(owner->profile(), owner), m_Owner(owner) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        if (m_Owner && !m_bDone && m_Owner->TakeUserLink(url)) {
            m_bDone = true;
            emit m_Owner->LinkClicked(url);
        }
        deleteLater();
        return false;
    }

private:
    QPointer<TaviWebPage> m_Owner;
    bool m_bDone = false;
};

}  // namespace

QString tavi::ui::LoggablePlace(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (!IsWebScheme(scheme)) return scheme + QLatin1Char(':');
    return scheme + QStringLiteral("://") + url.host().toLower() + QLatin1Char(':') +
           QString::number(url.port(scheme == QLatin1String("https") ? 443 : 80));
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
    // Reported for the link under the pointer and for a link taking the
    // keyboard focus; empty when neither is on a link.
    connect(this, &QWebEnginePage::linkHovered, this,
            [this](const QString& link) { m_TargetedLink = QUrl(link); });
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
    const bool accepted = AllowMove(url, type, isMainFrame);
    if (isMainFrame) {
        m_bMoveRefused = !accepted;
        // A new page (a script's move while its page loads, a reload among
        // them, is asked as a redirect too): its refusals are logged
        // afresh, and no link of the page before it is under the user's
        // input.
        if (accepted) {
            m_Noted.clear();
            m_TargetedLink.clear();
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
        const QString shown = WebPlaceOf(ShownUrl());
        if (shown.isEmpty() || WebPlaceOf(url) != shown)
            return Refuse(QStringLiteral("a move to another host without the user's click refused"), url);
    }
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

bool TaviWebPage::Refuse(const QString& what, const QUrl& url) {
    const QString line = what + QStringLiteral(": ") + tavi::ui::LoggablePlace(url);
    if (tavi::ui::NoteOnce(m_Noted, line)) {
        qDebug().noquote() << QString::fromLatin1(metaObject()->className()) + QStringLiteral(" ,") << line;
    }
    return false;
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
    if (m_bOnlyTargetedLinks && (m_TargetedLink.isEmpty() || url != m_TargetedLink)) return false;
    return TakeUserInput();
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
