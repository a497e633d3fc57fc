// The script bridge of the store pages: the object "WindowAccount" through
// which a page closes its window, asks for a new login or a refresh.
//
// A script added to every document of the view at its creation defines
// window.WindowAccount with exactly seven members: UpdateAuthorize,
// ReLogIn, ReFlash, CloseWindow and login(user, password) pass the call on
// through a QWebChannel; getHTML() and getWebUrl() answer at once from what
// the script holds (the local loading page and the document's address).
// Pages keep calling "WindowAccount.ReLogIn()" as they always did; the calls
// arrive asynchronously, and those made before the channel is up are sent
// when it is.
//
// Only pages of the given hosts (http or https) get the object, and the
// bridge checks the view's address again for every call, since any script of
// any page can reach the channel's transport: a call from a page of another
// host is logged and dropped. The channel publishes a private object whose
// only methods are the five calls. GUI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

class QWebChannel;
class TaviWebView;
class WindowAccountObject;

class WindowAccountBridge : public QObject {
    Q_OBJECT

public:
    // The members a page sees, in order.
    static const QStringList& Members();

    // Calls reach the slots of target with the same names (queued, after the
    // message that carried them): UpdateAuthorize(), ReLogIn(), ReFlash(),
    // CloseWindow(), login(QString, QString). Installs the channel and the
    // script on the view's page; the view must outlive the bridge's use.
    WindowAccountBridge(TaviWebView* view, QObject* target, QObject* parent = nullptr);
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

    // Calls dropped so far because the view showed a page of another host.
    int RefusedCalls() const { return m_iRefused; }

    // The script added to every document.
    QString Script() const;

private:
    friend class WindowAccountObject;

    void Install();
    // Passes a call on when the view's page may make it.
    void Forward(const char* method, const QString& user = QString(), const QString& password = QString(),
                 bool withArguments = false);

    QPointer<TaviWebView> m_pView;
    QPointer<QObject> m_pTarget;
    QWebChannel* m_pChannel = nullptr;
    WindowAccountObject* m_pObject = nullptr;
    QStringList m_Hosts;
    QString m_LoadingPage;
    int m_iRefused = 0;
};
