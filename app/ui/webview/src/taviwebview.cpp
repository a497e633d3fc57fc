#include <tavi/ui/taviwebview.h>

#include <QChildEvent>
#include <QDir>
#include <QQuickWidget>
#include <QRegularExpression>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QtDebug>

namespace {

// The first navigation of a page opened by a delegated link (a "_blank"
// target): reported as the owner's link click, then the page goes.
class LinkCatcherPage : public QWebEnginePage {
public:
    explicit LinkCatcherPage(TaviWebPage* owner) : QWebEnginePage(owner->profile(), owner), m_Owner(owner) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        if (m_Owner && !m_bDone) {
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
    if (m_bDelegateLinks && type == NavigationTypeLinkClicked) {
        emit LinkClicked(url);
        return false;
    }
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

QWebEnginePage* TaviWebPage::createWindow(WebWindowType) {
    if (!m_bDelegateLinks) return nullptr;
    return new LinkCatcherPage(this);
}

TaviWebView::TaviWebView(QWidget* parent) : QWebEngineView(parent) {
    QWebEngineView::setPage(new TaviWebPage(this));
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

bool TaviWebView::event(QEvent* e) {
    if (e->type() == QEvent::ChildAdded || e->type() == QEvent::ChildPolished)
        FilterChild(static_cast<QChildEvent*>(e)->child());
    return QWebEngineView::event(e);
}
