#include <tavi/ui/sealedwebpage.h>

#include <tavi/core/accountframe.h>

#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QtDebug>

namespace {

QString KindOf(QWebEnginePage::NavigationType type) {
    switch (type) {
    case QWebEnginePage::NavigationTypeLinkClicked: return QStringLiteral("a link");
    case QWebEnginePage::NavigationTypeTyped: return QStringLiteral("a load");
    case QWebEnginePage::NavigationTypeFormSubmitted: return QStringLiteral("a form");
    case QWebEnginePage::NavigationTypeBackForward: return QStringLiteral("back or forward");
    case QWebEnginePage::NavigationTypeReload: return QStringLiteral("a reload");
    case QWebEnginePage::NavigationTypeRedirect: return QStringLiteral("a redirect or refresh");
    default: return QStringLiteral("other");
    }
}

}  // namespace

// Every request of the page passes here before it is sent (the engine asks
// on the GUI thread).
class SealedWebPage::Guard : public QWebEngineUrlRequestInterceptor {
public:
    explicit Guard(SealedWebPage* page) : m_pPage(page) {}

    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        if (m_pPage->IsAllowedResource(info.requestUrl())) return;
        info.block(true);
        m_pPage->Note(QStringLiteral("a request outside the page's hosts is blocked"), info.requestUrl());
    }

private:
    SealedWebPage* m_pPage;
};

SealedWebPage::SealedWebPage(QObject* parent) : TaviWebPage(parent), m_pGuard(std::make_unique<Guard>(this)) {
    settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    // Links asking for a new window arrive as LinkClicked too.
    SetDelegateLinks(true);
    setUrlRequestInterceptor(m_pGuard.get());
    connect(this, &QWebEnginePage::loadStarted, this, [this] { m_Noted.clear(); });
}

SealedWebPage::~SealedWebPage() { setUrlRequestInterceptor(nullptr); }

void SealedWebPage::SetHosts(const QStringList& hosts) { m_Hosts = hosts; }

bool SealedWebPage::IsAllowedResource(const QUrl& url) const {
    // A data address carries its content: nothing is sent for it.
    if (url.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0) return true;
    return tavi::net::IsOnHosts(url, m_Hosts);
}

void SealedWebPage::Note(const QString& what, const QUrl& url) {
    const QString line = what + QStringLiteral(": ") + tavi::ui::LoggablePlace(url);
    if (!tavi::ui::NoteOnce(m_Noted, line)) return;
    qDebug().noquote() << "SealedWebPage ," << line;
}

bool SealedWebPage::AllowMove(const QUrl& url, NavigationType type, bool isMainFrame) {
    if (type == NavigationTypeLinkClicked) {
        emit LinkClicked(url);
        return false;
    }
    // The owner's own loads are the only typed ones; a frame's first load is
    // of the other kind.
    const bool accepted = isMainFrame ? type == NavigationTypeTyped
                                      : type == NavigationTypeOther && tavi::net::IsOnHosts(url, m_Hosts);
    if (!accepted)
        Note(QStringLiteral("navigation refused (%1%2)")
                 .arg(KindOf(type), isMainFrame ? QString() : QStringLiteral(", in a frame")),
             url);
    return accepted;
}
