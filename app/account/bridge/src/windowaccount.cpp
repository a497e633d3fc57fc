/*
 * Carries calls from a web page's script to slots of a C++ target. The constructor settles the
 * offered members, publishes a matching object on a web channel and installs a generated script,
 * which the setters generate anew whenever hosts or loading page change. A page's call goes from
 * the script's function, waiting there until the channel is up, to the published object's slot and
 * on to Forward, which checks member and address before queueing it to the target. The host rule
 * is thus applied twice, in the script and in Forward, and both use the same host list.
 */
#include <tavi/account/windowaccount.h>

#include "windowaccountobject.h"

#include <tavi/core/accountframe.h>
#include <tavi/ui/taviwebview.h>

#include <QEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWebChannel>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QtDebug>

#include <algorithm>

namespace {

// Names both the channel's object and the installed script. The script's text spells
// "WindowAccount" out itself, so a change here alone would leave its channel lookup without an
// object.
const QString kObjectName = QStringLiteral("WindowAccount");

// The channel's own client script, shipped inside the QtWebChannel library.
QString ChannelClientScript() {
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("WindowAccountBridge: the web channel's client script is missing");
        return QString();
    }
    return QString::fromUtf8(file.readAll());
}

// JSON text serves as a script literal: quotes and backslashes come out escaped, so a path such as
// C:\a arrives as "C:\\a" and cannot end the string early.
QString JsonText(const QJsonArray& array) {
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

}  // namespace

UpdateAuthorizeObject::UpdateAuthorizeObject(WindowAccountBridge* bridge) : QObject(bridge), m_pBridge(bridge) {}

bool UpdateAuthorizeObject::event(QEvent* e) {
    // This event is what deleteLater posts, and QObject::event would carry it out. C++ code must
    // therefore delete the object directly too.
    if (e->type() == QEvent::DeferredDelete) {
        qWarning("WindowAccountBridge: a page asked to delete the script object; ignored");
        return true;
    }
    return QObject::event(e);
}

void UpdateAuthorizeObject::UpdateAuthorize() {
    if (m_pBridge) m_pBridge->Forward("UpdateAuthorize");
}

WindowAccountObject::WindowAccountObject(WindowAccountBridge* bridge) : UpdateAuthorizeObject(bridge) {}

void WindowAccountObject::ReLogIn() {
    if (m_pBridge) m_pBridge->Forward("ReLogIn");
}

void WindowAccountObject::ReFlash() {
    if (m_pBridge) m_pBridge->Forward("ReFlash");
}

void WindowAccountObject::CloseWindow() {
    if (m_pBridge) m_pBridge->Forward("CloseWindow");
}

void WindowAccountObject::login(const QString& sUID, const QString& sPWD) {
    // The last argument selects the two-string slot even when user and password are empty.
    if (m_pBridge) m_pBridge->Forward("login", sUID, sPWD, true);
}

const QStringList& WindowAccountBridge::Members() {
    static const QStringList members = {
        QStringLiteral("UpdateAuthorize"), QStringLiteral("ReLogIn"), QStringLiteral("ReFlash"),
        QStringLiteral("CloseWindow"),     QStringLiteral("login"),   QStringLiteral("getHTML"),
        QStringLiteral("getWebUrl"),
    };
    return members;
}

WindowAccountBridge::WindowAccountBridge(TaviWebView* view, QObject* target, QObject* parent,
                                         const QStringList& members)
    : QObject(parent), m_pView(view), m_pTarget(target) {
    // Unknown names and repeats fall out: "login", "login", "other" leaves just "login". The list
    // must be complete before the object is chosen and the script is built.
    for (const QString& m : members)
        if (Members().contains(m) && !m_Members.contains(m)) m_Members.append(m);
    // The smaller object unless a call beyond UpdateAuthorize is offered.
    const bool storeCalls = std::any_of(m_Members.begin(), m_Members.end(), [](const QString& m) {
        return m != QLatin1String("UpdateAuthorize") && m != QLatin1String("getHTML") &&
               m != QLatin1String("getWebUrl");
    });
    m_pObject = storeCalls ? new WindowAccountObject(this) : new UpdateAuthorizeObject(this);
    m_pChannel = new QWebChannel(this);
    m_pChannel->registerObject(kObjectName, m_pObject);
    if (m_pView) {
        m_pView->page()->setWebChannel(m_pChannel);
        // A page that keeps calling fills no log: its refusals are logged
        // once per page shown.
        connect(m_pView, &QWebEngineView::loadStarted, this, [this] { m_Noted.clear(); });
    }
    // No hosts are set yet, so this first script returns before defining anything; SetHosts
    // replaces it.
    Install();
}

WindowAccountBridge::~WindowAccountBridge() {
    // The channel is this bridge's child and is deleted after this body, so the page must let go
    // of it first. A channel set by somebody else stays.
    if (m_pView && m_pView->page() && m_pView->page()->webChannel() == m_pChannel)
        m_pView->page()->setWebChannel(nullptr);
}

void WindowAccountBridge::SetHosts(const QStringList& hosts) {
    m_Hosts.clear();
    for (const QString& h : hosts) {
        // The script compares with a lowercased host name, so entries must be lower case: "
        // Store:8080 " is kept as "store:8080".
        const QString host = h.trimmed().toLower();
        if (!host.isEmpty() && !m_Hosts.contains(host)) m_Hosts.append(host);
    }
    Install();
}

void WindowAccountBridge::SetLoadingPage(const QString& path) {
    m_LoadingPage = path;
    Install();
}

QString WindowAccountBridge::HostOf(const QUrl& url) {
    if (url.host().isEmpty()) return QString();
    const int port = url.port();
    return port < 0 ? url.host().toLower() : url.host().toLower() + QLatin1Char(':') + QString::number(port);
}

bool WindowAccountBridge::IsAllowed(const QUrl& url) const { return tavi::net::IsOnHosts(url, m_Hosts); }

QString WindowAccountBridge::MemberFunctions() const {
    QStringList lines;
    // The generated functions use call and held, which Script declares ahead of them. login turns
    // both values into strings to fit the slot's two QString parameters.
    for (const QString& m : m_Members) {
        if (m == QLatin1String("login"))
            lines << QStringLiteral(
                "  login: function (user, password) { call('login', [String(user), String(password)]); }");
        else if (m == QLatin1String("getHTML"))
            lines << QStringLiteral("  getHTML: function () { return held[0]; }");
        else if (m == QLatin1String("getWebUrl"))
            lines << QStringLiteral("  getWebUrl: function () { return String(location.href); }");
        else
            lines << QStringLiteral("  %1: function () { call('%1', []); }").arg(m);
    }
    return lines.join(QStringLiteral(",\n")) + QLatin1Char('\n');
}

// Up to 32 calls wait for the channel and later ones are dropped. The transport is looked for 200
// times, 50 ms apart, so for about ten seconds. Once the channel is up, target is set and the
// waiting calls go out in their order.
QString WindowAccountBridge::Script() const {
    QJsonArray hosts;
    for (const QString& h : m_Hosts) hosts.append(h);
    // A one-element array, because the JSON document is built from an array; getHTML reads
    // held[0].
    QJsonArray held;
    held.append(m_LoadingPage);
    // The channel's client script goes inside the function, so that a page
    // gets no other global than WindowAccount.
    return QStringLiteral("(function () {\n\"use strict\";\nvar hosts = ") + JsonText(hosts) +
           QStringLiteral(";\nvar held = ") + JsonText(held) +
           QStringLiteral(
               ";\n"
               "function allowed() {\n"
               "  var p = location.protocol;\n"
               "  if (p !== 'http:' && p !== 'https:') return false;\n"
               "  var name = location.hostname.toLowerCase();\n"
               "  var port = location.port || (p === 'https:' ? '443' : '80');\n"
               "  for (var i = 0; i < hosts.length; ++i) {\n"
               "    var h = hosts[i];\n"
               "    if (h.indexOf(':') >= 0 ? h === name + ':' + port : h === name) return true;\n"
               "  }\n"
               "  return false;\n"
               "}\n"
               "if (!allowed()) return;\n"
               "var target = null, pending = [];\n"
               "function call(name, args) {\n"
               "  if (target) { target[name].apply(target, args); return; }\n"
               "  if (pending.length < 32) pending.push([name, args]);\n"
               "}\n"
               "var account = {\n") +
           MemberFunctions() +
           QStringLiteral(
               "};\n"
               "Object.freeze(account);\n"
               "Object.defineProperty(window, 'WindowAccount', { value: account, enumerable: true });\n") +
           ChannelClientScript() +
           QStringLiteral(
               "\nvar tries = 0;\n"
               "function connect() {\n"
               "  if (typeof qt !== 'object' || !qt || !qt.webChannelTransport) {\n"
               "    if (++tries < 200) setTimeout(connect, 50);\n"
               "    return;\n"
               "  }\n"
               "  new QWebChannel(qt.webChannelTransport, function (channel) {\n"
               "    target = channel.objects.WindowAccount;\n"
               "    var waiting = pending;\n"
               "    pending = [];\n"
               "    for (var i = 0; i < waiting.length; ++i) target[waiting[i][0]].apply(target, "
               "waiting[i][1]);\n"
               "  });\n"
               "}\n"
               "connect();\n"
               "})();\n");
}

void WindowAccountBridge::Install() {
    if (!m_pView || !m_pView->page()) return;
    QWebEngineScriptCollection& scripts = m_pView->page()->scripts();
    // Without the removal, each setter call would add one more script beside the old ones.
    for (const QWebEngineScript& old : scripts.find(kObjectName)) scripts.remove(old);
    QWebEngineScript script;
    script.setName(kObjectName);
    // The object has to exist before the page's own scripts run, and in their world, or they could
    // not see it.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(Script());
    scripts.insert(script);
}

void WindowAccountBridge::Forward(const char* method, const QString& user, const QString& password,
                                  bool withArguments) {
    // Names are compared with regard to case, and the same text later selects the target's slot.
    if (!m_Members.contains(QLatin1String(method))) {
        ++m_iRefused;
        if (tavi::ui::NoteOnce(m_Noted, QStringLiteral("offered ") + QLatin1String(method)))
            qWarning().noquote() << "WindowAccountBridge::Forward , call refused:" << method
                                 << "is not offered";
        return;
    }
    const QUrl page = m_pView ? m_pView->url() : QUrl();
    if (!IsAllowed(page)) {
        // Each refusal counts, but the log takes one per method and reason until the next load:
        // five refused ReLogIn calls add 5 here and one line there.
        ++m_iRefused;
        if (tavi::ui::NoteOnce(m_Noted, QStringLiteral("host ") + QLatin1String(method)))
            qWarning().noquote() << "WindowAccountBridge::Forward , call refused:" << method << "from host"
                                 << HostOf(page);
        return;
    }
    if (!m_pTarget) return;
    // Queued, so that a slot which closes the window runs after the channel has finished with the
    // message that carried the call.
    const bool ok = withArguments ? QMetaObject::invokeMethod(m_pTarget, method, Qt::QueuedConnection,
                                                              Q_ARG(QString, user), Q_ARG(QString, password))
                                  : QMetaObject::invokeMethod(m_pTarget, method, Qt::QueuedConnection);
    // invokeMethod reports false when the target has no invokable method of that name and these
    // parameters.
    if (!ok) qWarning().noquote() << "WindowAccountBridge::Forward , no receiver for" << method;
}
