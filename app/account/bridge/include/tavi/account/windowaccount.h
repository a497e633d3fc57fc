// The script bridge of the account site's pages: the object "WindowAccount"
// through which a store page closes its window, asks for a new login or a
// refresh, and an account page asks for a new login.
//
// A script added to every document of the view at its creation defines
// window.WindowAccount with exactly the bridge's members, a subset of
// seven: UpdateAuthorize, ReLogIn, ReFlash, CloseWindow and
// login(user, password) pass the call on through a QWebChannel; getHTML()
// and getWebUrl() answer at once from what the script holds (the local
// loading page and the document's address). The store window offers all
// seven; the account page UpdateAuthorize alone.
// Pages keep calling "WindowAccount.ReLogIn()" as they always did; the calls
// arrive asynchronously, and those made before the channel is up are sent
// when it is.
//
// Only pages of the given hosts (http or https) get the object, and the
// bridge checks the view's address again for every call, since any script of
// any page can reach the channel's transport: a call from a page of another
// host, or of a member the bridge does not offer, is dropped and counted,
// and logged once per page shown and method.
// The channel publishes a private object whose only methods are the calls
// the bridge offers (the five, or UpdateAuthorize alone). GUI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

class QWebChannel;
class TaviWebView;
class UpdateAuthorizeObject;
class WindowAccountObject;

class WindowAccountBridge : public QObject {
    Q_OBJECT

public:
    // The seven members, in order: what a store page sees.
    static const QStringList& Members();

    // Calls reach the slots of target with the same names (queued, after the
    // message that carried them): UpdateAuthorize(), ReLogIn(), ReFlash(),
    // CloseWindow(), login(QString, QString), of those in members (names
    // outside the seven are skipped; the order is kept). Installs the
    // channel and the script on the view's page; the view must outlive the
    // bridge's use.
    WindowAccountBridge(TaviWebView* view, QObject* target, QObject* parent = nullptr,
                        const QStringList& members = Members());
    ~WindowAccountBridge() override;

    WindowAccountBridge(const WindowAccountBridge&) = delete;
    WindowAccountBridge& operator=(const WindowAccountBridge&) = delete;

    // Hosts whose pages get the object: "name" (any port) or "name:port",
    // compared without regard to case. Blank entries are skipped. Applies
    // to documents made from now on.
    void SetHosts(const QStringList& hosts);
    QStringList Hosts() const { return m_Hosts; }
    // What getHTML() answers.
    void SetLoadingPage(const QString& path);

    // Whether a page at url gets the object and may call it.
    bool IsAllowed(const QUrl& url) const;
    // The host of url as SetHosts takes it ("name" or "name:port"); empty
    // for an address without a host.
    static QString HostOf(const QUrl& url);

    // The members this bridge offers, in order.
    QStringList OfferedMembers() const { return m_Members; }

    // Calls dropped so far because the view showed a page of another host
    // or the member is not offered.
    int RefusedCalls() const { return m_iRefused; }

    // The script added to every document.
    QString Script() const;

private:
    friend class UpdateAuthorizeObject;
    friend class WindowAccountObject;

    void Install();
    // The script's member functions, one per offered member.
    QString MemberFunctions() const;
    // Passes a call on when the view's page may make it.
    void Forward(const char* method, const QString& user = QString(), const QString& password = QString(),
                 bool withArguments = false);

    QPointer<TaviWebView> m_pView;
    QPointer<QObject> m_pTarget;
    QWebChannel* m_pChannel = nullptr;
    UpdateAuthorizeObject* m_pObject = nullptr;
    QStringList m_Members;
    QStringList m_Hosts;
    QString m_LoadingPage;
    int m_iRefused = 0;
    // The refusals the page shown has logged.
    QSet<QString> m_Noted;
};
