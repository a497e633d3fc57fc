// ServicePage: a page that shows the account service's own site, whose
// addresses hand the program results and commands (a registration result,
// a request to log in again, a store command, a partner's login return).
// Any page the view reaches can send it to such an address, so one counts
// only when the view came to it from pages trusted for it:
//
// - A move comes from the page shown, the main frame's document committed
//   last, whose scripts can start moves; never from the entry a back or
//   forward move is about to show. A redirect (the server's next hop, or a
//   script's move while its page loads or a back or forward move is under
//   way) goes on from where its move began and passes the page shown too.
// - A move to a guarded address is trusted when it was asked by the program
//   itself or on a trusted page, and every page and hop on its way was
//   trusted. Otherwise it is refused and logged, or, for a guard that lets
//   it go on, the page shows and nothing vouches for it.
// - A verdict belongs to one move: Vouches holds only for the exact address
//   a trusted move went to, while it is the page committed last; another
//   move in flight cannot take it over.
// - While a page of the service's hosts shows, frames of other hosts are
//   refused (a frame's script could move the whole view), unless the owner
//   keeps them (a store's payment frame).
// - Where they are kept, the engine does not say which frame asked for a
//   move, nor whether a redirect is the server's or a script's move while
//   its page loads. The request each move sends does: its starter's origin,
//   or none for the program's own loads. A move counts only when the
//   program or the page shown (its document, or a frame of the same
//   origin) started it, and a guarded address vouches only once its
//   request has told so. A back or forward move is never the program's:
//   nothing it brings back vouches.
// - A guarded address passed this way stays in the view, also when the
//   engine types the move as a clicked link of a page that delegates its
//   links.
//
// Everything else is TaviWebPage's. GUI thread only.
#pragma once

#include <tavi/ui/taviwebview.h>

#include <QList>
#include <QUrl>

#include <functional>
#include <memory>

class ServicePage : public TaviWebPage {
    Q_OBJECT

public:
    using UrlTest = std::function<bool(const QUrl&)>;

    // Addresses that hand the program something, and the pages a move to
    // one may start on and pass through (each test is asked at every move,
    // so it follows the settings).
    struct Guard {
        UrlTest isGuarded;
        UrlTest isTrusted;
        // A move from anywhere else is refused; otherwise it goes on and
        // nothing vouches for the page it shows.
        bool refuse = true;
    };

    // isServicePage: whether an address is on the service's own hosts.
    // profile null: the shared one.
    ServicePage(UrlTest isServicePage, QList<Guard> guards, QWebEngineProfile* profile, QObject* parent);
    ~ServicePage() override;

    // Whether url is the page committed last and a trusted move went to
    // exactly that address: what it hands over may be read.
    bool Vouches(const QUrl& url) const;

    // On: frames of other hosts stay on the service's pages, and every move
    // is checked for its starter.
    void SetKeepForeignFrames(bool on);

    // Where the program's own last load ended, after the server's
    // redirects, when no page but the service's showed while it went on
    // (a page's script could have taken the move's place); empty until it
    // ends.
    QUrl ProgramLanding() const { return m_Landing; }

protected:
    bool AllowMove(const QUrl& url, NavigationType type, bool isMainFrame) override;

private:
    // The main frame's move under way (or the one that brought the page
    // shown): asked by the program, and per guard whether every page on its
    // way so far was trusted.
    struct Move {
        bool byProgram = false;
        // Asked by the program and gone on only by redirects while no page
        // or a page of the service showed.
        bool programOnly = false;
        // The address the move goes to now.
        QUrl last;
        // Where the page shown was when the move, or its latest hop, was
        // asked for (scheme, host and port).
        QString askedOn;
        // The latest hop's request told that the program or the page shown
        // started the move (frames kept only).
        bool starterKnown = false;
        // The latest hop goes to a guarded address on a trusted way: it
        // vouches once its request tells so (frames kept only).
        bool vouchesWhenStarted = false;
        QList<bool> trusted;
    };
    class Starters;
    friend class Starters;

    void Pass(const QUrl& place);
    qsizetype GuardOf(const QUrl& url) const;
    // A main-frame request went out: the move to url, if it is the one under
    // way, was started from initiator (the starter's origin; empty for the
    // browser's own) and is of the kind type.
    void Started(const QUrl& url, const QUrl& initiator, int type);

    std::unique_ptr<Starters> m_pStarters;

    UrlTest m_IsServicePage;
    bool m_bKeepForeignFrames = false;
    QUrl m_Landing;
    QList<Guard> m_Guards;
    Move m_Move;
    // The guarded address a trusted move went to last.
    QUrl m_Vouched;
};
