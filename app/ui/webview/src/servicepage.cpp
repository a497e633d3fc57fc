#include <tavi/ui/servicepage.h>

#include <QWebEngineHistory>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>

#include <utility>

namespace {

QUrl WithoutFragment(const QUrl& url) { return url.adjusted(QUrl::RemoveFragment); }

}  // namespace

// Every request of the page passes here before it is sent (the engine asks
// on the GUI thread, after the move's own check and before its page
// commits); a main-frame request tells who started its move.
class ServicePage::Starters : public QWebEngineUrlRequestInterceptor {
public:
    explicit Starters(ServicePage* page) : m_pPage(page) {}

    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
            m_pPage->Started(info.requestUrl(), info.initiator(), info.navigationType());
    }

private:
    ServicePage* m_pPage;
};

ServicePage::ServicePage(UrlTest isServicePage, QList<Guard> guards, QWebEngineProfile* profile,
                         QObject* parent)
    : TaviWebPage(profile, parent), m_IsServicePage(std::move(isServicePage)), m_Guards(std::move(guards)) {
    m_Move.trusted = QList<bool>(m_Guards.size(), false);
    // Another page committed: the address vouched for is no longer shown.
    connect(this, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
        if (url != m_Vouched) m_Vouched.clear();
        // Where frames are kept, only a load whose requests told it apart
        // from a frame's move lands.
        if (m_Move.programOnly && url == m_Move.last && (m_Move.starterKnown || !m_bKeepForeignFrames))
            m_Landing = url;
    });
}

ServicePage::~ServicePage() {
    if (m_pStarters) setUrlRequestInterceptor(nullptr);
}

void ServicePage::SetKeepForeignFrames(bool on) {
    m_bKeepForeignFrames = on;
    if (on && !m_pStarters) {
        m_pStarters = std::make_unique<Starters>(this);
        setUrlRequestInterceptor(m_pStarters.get());
    }
}

bool ServicePage::Vouches(const QUrl& url) const {
    return !m_Vouched.isEmpty() && url == m_Vouched && ShownUrl() == url;
}

qsizetype ServicePage::GuardOf(const QUrl& url) const {
    for (qsizetype i = 0; i < m_Guards.size(); ++i)
        if (m_Guards[i].isGuarded(url)) return i;
    return -1;
}

void ServicePage::Pass(const QUrl& place) {
    for (qsizetype i = 0; i < m_Guards.size(); ++i)
        m_Move.trusted[i] = m_Move.trusted[i] && m_Guards[i].isTrusted(place);
}

bool ServicePage::AllowMove(const QUrl& url, NavigationType type, bool isMainFrame) {
    const QUrl shown = ShownUrl();
    if (!isMainFrame) {
        // The frame's first document is blank and its own.
        if (!m_bKeepForeignFrames && !m_IsServicePage(url) && url.scheme() != QLatin1String("about") &&
            m_IsServicePage(shown))
            return Refuse(QStringLiteral("a frame of another host on a page of the service refused"), url);
        return TaviWebPage::AllowMove(url, type, isMainFrame);
    }
    if (m_bKeepForeignFrames && type == NavigationTypeBackForward) {
        // A frame of another origin can move the view back to an address it
        // once sent it to; the program never asks for such a move.
        m_Move.byProgram = false;
        m_Move.programOnly = false;
        m_Move.trusted.fill(false);
    } else if (type != NavigationTypeRedirect) {
        // A move of its own begins where it is asked: on the page shown, or
        // in the program.
        m_Move.byProgram = type == NavigationTypeTyped;
        m_Move.programOnly = m_Move.byProgram;
        if (m_Move.byProgram) m_Landing.clear();
        m_Move.trusted.fill(true);
        if (!m_Move.byProgram) Pass(shown);
    } else if (!m_Move.byProgram || history()->count() > 0) {
        // The server's next hop of the move under way, or a move of the
        // shown page's script that takes its place: the page shown is on
        // its way either way (before the first commit, no page has a script
        // and the redirect is the program's load's own).
        Pass(shown);
        if (!m_IsServicePage(shown)) m_Move.programOnly = false;
    }
    m_Move.last = url;
    m_Move.askedOn = tavi::ui::WebPlaceOf(shown);
    m_Move.starterKnown = false;
    m_Move.vouchesWhenStarted = false;
    const qsizetype guard = GuardOf(url);
    const bool trusted = guard >= 0 && m_Move.trusted[guard];
    Pass(url);
    if (guard < 0) return TaviWebPage::AllowMove(url, type, isMainFrame);
    if (!trusted) {
        if (m_Guards[guard].refuse)
            return Refuse(QStringLiteral("a result address reached from another host refused"), url);
        if (url == m_Vouched) m_Vouched.clear();
        return TaviWebPage::AllowMove(url, type, isMainFrame);
    }
    if (m_bKeepForeignFrames)
        m_Move.vouchesWhenStarted = true;
    else
        m_Vouched = url;
    return true;
}

void ServicePage::Started(const QUrl& url, const QUrl& initiator, int type) {
    if (!m_bKeepForeignFrames || WithoutFragment(url) != WithoutFragment(m_Move.last)) return;
    // The program's own load and the server's hops on its way carry no
    // starter; neither does a move of a frame whose origin is opaque, which
    // the engine asks as a redirect while the page loads.
    const bool own = initiator.isEmpty()
                         ? m_Move.byProgram && type == QWebEngineUrlRequestInfo::NavigationTypeTyped
                         : !m_Move.askedOn.isEmpty() && tavi::ui::WebPlaceOf(initiator) == m_Move.askedOn;
    if (!own) {
        // Nothing this move reaches, nor where it lands, is the window's own.
        m_Move.trusted.fill(false);
        m_Move.programOnly = false;
        m_Move.vouchesWhenStarted = false;
        // An address vouched for before is not, once a stranger's move
        // brings it again.
        if (WithoutFragment(url) == WithoutFragment(m_Vouched)) m_Vouched.clear();
        return;
    }
    m_Move.starterKnown = true;
    if (m_Move.vouchesWhenStarted) m_Vouched = m_Move.last;
    m_Move.vouchesWhenStarted = false;
}
