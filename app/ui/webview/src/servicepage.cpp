#include <tavi/ui/servicepage.h>

#include <utility>

ServicePage::ServicePage(UrlTest isServicePage, UrlTest isResult, QWebEngineProfile* profile, QObject* parent)
    : TaviWebPage(profile, parent),
      m_IsServicePage(std::move(isServicePage)),
      m_IsResult(std::move(isResult)) {}

bool ServicePage::AllowMove(const QUrl& url, NavigationType type, bool isMainFrame) {
    const bool toService = m_IsServicePage(url);
    if (!isMainFrame) {
        // The frame's first document is blank and its own.
        if (!toService && url.scheme() != QLatin1String("about") && m_IsServicePage(ShownUrl()))
            return Refuse(QStringLiteral("a frame of another host on a page of the service refused"), url);
        return TaviWebPage::AllowMove(url, type, isMainFrame);
    }
    // A redirect (the server's, or a script's while its page loads) goes on
    // from where the move began; any other move begins at the page shown.
    const bool fromService = type == NavigationTypeRedirect
                                 ? m_bFromService
                                 : type == NavigationTypeTyped || m_IsServicePage(ShownUrl());
    m_bFromService = fromService && toService;
    if (!toService || !m_IsResult(url)) return TaviWebPage::AllowMove(url, type, isMainFrame);
    if (!fromService)
        return Refuse(QStringLiteral("a result address reached from another host refused"), url);
    return true;
}
