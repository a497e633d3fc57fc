// SealedWebPage: a page for markup that comes from outside the program (a
// game description from the catalogue) and must stay a picture of itself.
//
// - Its own scripts never run.
// - It loads resources (pictures, style sheets, frames) only over http or
//   https from the hosts it is given; data addresses send nothing and stay
//   allowed; every other request is blocked (other hosts, local files, any
//   other scheme).
// - It goes nowhere by itself: in the main frame only its owner's own loads
//   (setHtml, or load of an address it may reach) are followed. A clicked
//   link of a scheme pages show, also one asking for a new window, is
//   reported through LinkClicked and not followed; a link of any other
//   scheme, a refresh, a redirect, a form or any other navigation is
//   refused. A frame opens only addresses of the given hosts.
//
// Hosts are "name" (any port) or "name:port", compared without regard to
// case (tavi::net::IsOnHosts, the rule the account pages use). GUI thread only.
#pragma once

#include <tavi/ui/taviwebview.h>

#include <QSet>
#include <QStringList>
#include <QUrl>

#include <memory>

class SealedWebPage : public TaviWebPage {
    Q_OBJECT

public:
    explicit SealedWebPage(QObject* parent = nullptr);
    ~SealedWebPage() override;

    void SetHosts(const QStringList& hosts);
    QStringList Hosts() const { return m_Hosts; }

    // Whether the page may load a resource at url.
    bool IsAllowedResource(const QUrl& url) const;

protected:
    bool AllowMove(const QUrl& url, NavigationType type, bool isMainFrame) override;

private:
    class Guard;
    friend class Guard;

    // Logs what happened to a request or navigation to url, once per kind
    // and place and a bounded number of times per page load.
    void Note(const QString& what, const QUrl& url);

    std::unique_ptr<Guard> m_pGuard;
    QStringList m_Hosts;
    QSet<QString> m_Noted;
};
