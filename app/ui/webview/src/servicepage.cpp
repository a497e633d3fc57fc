#include <tavi/ui/servicepage.h>

#include <QWebEngineHistory>

#include <utility>

ServicePage::ServicePage(UrlTest isServicePage, QList<Guard> guards, QWebEngineProfile* profile,
                         QObject* parent)
    : TaviWebPage(profile, parent), m_IsServicePage(std::move(isServicePage)), m_Guards(std::move(guards)) {
    m_Move.trusted = QList<bool>(m_Guards.size(), false);
    // Another page committed: the address vouched for is no longer shown.
    connect(this, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
        if (url != m_Vouched) m_Vouched.clear();
        if (m_Move.programOnly && url == m_Move.last) m_Landing = url;
    });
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
    if (type != NavigationTypeRedirect) {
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
    m_Vouched = url;
    return true;
}
