// ServicePage: a page that shows the account service's own site, whose
// addresses hand the program results and commands (a registration result,
// a request to log in again, a store command). Any page the view reaches
// can send it to such an address on the service's host, so one counts only
// when the view came to it from the service itself:
//
// - The move was asked for by the program's own load, or while a page of
//   the service's hosts showed, and every redirect on the way stayed on
//   those hosts. Otherwise the move is refused and logged.
// - While a page of the service's hosts shows, frames of other hosts are
//   refused (a frame's script could move the whole view).
// - Such an address passed this way stays in the view, also when the engine
//   types the move as a clicked link of a page that delegates its links.
//
// Everything else is TaviWebPage's. GUI thread only.
#pragma once

#include <tavi/ui/taviwebview.h>

#include <functional>

class ServicePage : public TaviWebPage {
    Q_OBJECT

public:
    using UrlTest = std::function<bool(const QUrl&)>;

    // isServicePage: whether an address is on the service's own hosts
    // (asked at each move, so it follows the settings); isResult: whether
    // an address carries a result or command. profile null: the shared one.
    ServicePage(UrlTest isServicePage, UrlTest isResult, QWebEngineProfile* profile, QObject* parent);

protected:
    bool AllowMove(const QUrl& url, NavigationType type, bool isMainFrame) override;

private:
    UrlTest m_IsServicePage;
    UrlTest m_IsResult;
    // The main frame's move under way (or the one that brought the page
    // shown) started on the service and stayed on its hosts.
    bool m_bFromService = false;
};
