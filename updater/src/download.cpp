/*
 * Fetches one named item from the configured server over plain HTTP into a local file and reports
 * a result code. DownloadFile picks host and port from the settings, applies the user's proxy
 * setting, and runs GetOnce once, or twice when the first answer is a redirect. GetOnce turns Qt's
 * asynchronous reply into a blocking call: signal handlers and three timers share its local
 * variables, and whichever calls end first decides the code. The body goes through a QSaveFile, so
 * the local path receives it only after the checks for an empty or short body have passed.
 */
#include <updater/download.h>

#include <updater/context.h>

#include <tavi/core/registry.h>

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QtDebug>

#include <algorithm>
#include <memory>

namespace {

constexpr char kAgent[] = "Freshet";
// Sent only on the request that follows a redirect.
constexpr char kAcceptAfterRedirect[] = "text/plain, text/html,text/htm,application/zip,application/log";
// What the network layer may hold ahead of the file, so a slow disk never
// lets memory grow with the archive.
constexpr qint64 kReadBufferBytes = 4 << 20;
constexpr qint64 kWriteChunk = 1 << 20;
constexpr int kStopPollMs = 100;

// Https and relative addresses fail this test, so it bounds both the configured server and the
// redirect targets that are followed.
bool IsHttpAddress(const QUrl& url) {
    return url.isValid() && url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 &&
           !url.host().isEmpty();
}

QNetworkRequest MakeRequest(const QUrl& url, bool withAccept) {
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(kAgent));
    if (withAccept) request.setRawHeader("Accept", kAcceptAfterRedirect);
    // Redirects are ours to follow (once, with the accept field); nothing is
    // kept in or taken from a cache.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    return request;
}

struct TryResult {
    // Starts as a failure, so a result that nobody filled in can't pass for a success.
    int code = kDownloadRequestFailed;
    QUrl redirect;  // valid when the answer was a redirect to follow
};

// For log lines: user info and the query are cut, so credentials carried there don't reach the
// log.
QString Describe(const QUrl& url) { return url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery); }

// The length the answer announced for the bytes we store: -1 when none, or
// when the network layer inflated a compressed body (the length is then the
// compressed one, and the layer checks it itself).
qint64 AnnouncedLength(const QNetworkReply& reply) {
    const QByteArray encoding = reply.rawHeader("Content-Encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity") return -1;
    const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
    return length.isValid() ? length.toLongLong() : -1;
}

// One GET. On the first request a 301, 302 or 303 hands back its address
// instead of a result; on the request after a redirect it is a failure.
TryResult GetOnce(QNetworkAccessManager& http, const QUrl& url, bool firstRequest, const QString& localPath,
                  int timeoutMs, const DownloadOptions& options) {
    TryResult result;
    // The code to report if the transfer breaks now: a request failure until a 200 arrives, a body
    // failure from then on. The network error and stop paths both use it.
    int pending = kDownloadRequestFailed;
    bool ended = false;
    qint64 written = 0;
    // Also serves as the mark that a 200 was accepted: readyRead ignores data while it is null,
    // and finished treats null as no usable answer.
    std::unique_ptr<QSaveFile> file;
    QEventLoop loop;
    QTimer headTimer;
    QTimer idleTimer;
    QTimer stopPoll;
    headTimer.setSingleShot(true);
    // A try gets its whole time-out: a coarse timer may fire a twentieth early.
    headTimer.setTimerType(Qt::PreciseTimer);
    idleTimer.setSingleShot(true);

    QNetworkReply* reply = http.get(MakeRequest(url, !firstRequest));
    reply->setReadBufferSize(kReadBufferBytes);

    // The first call wins. Later signals find ended set and leave the code alone, so a late timer
    // can't overwrite a finished download.
    auto end = [&](int code) {
        if (ended) return;
        ended = true;
        result.code = code;
        loop.quit();
    };
    // The reply is aborted once the loop has returned: aborting inside one of
    // its own signals would have the network layer report its end twice.
    auto fail = [&](int code, const QString& why) {
        if (ended) return;
        if (!why.isEmpty()) qInfo().noquote().nospace() << "DownloadFile , " << Describe(url) << " : " << why;
        end(code);
    };
    // Moves whatever the reply holds into the file and counts it in written. False means a failed
    // or short write; an empty read just ends the round, and the next readyRead or finished picks
    // up the rest.
    auto drain = [&]() -> bool {
        while (reply->bytesAvailable() > 0) {
            const QByteArray bytes = reply->read(kWriteChunk);
            if (bytes.isEmpty()) break;
            if (file->write(bytes) != bytes.size()) return false;
            written += bytes.size();
        }
        return true;
    };

    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&]() {
        // The signal can come more than once for a reply; a file already made means the head was
        // handled, and handling it again would drop the bytes written so far.
        if (ended || file) return;
        const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!statusAttr.isValid()) return;
        headTimer.stop();
        const int status = statusAttr.toInt();
        if (status == 200) {
            pending = kDownloadBodyFailed;
            // Whatever stood at the local path goes first, so a link there is
            // replaced, never written through.
            QFile::remove(localPath);
            file = std::make_unique<QSaveFile>(localPath);
            if (!file->open(QIODevice::WriteOnly))
                return fail(kDownloadBodyFailed, QStringLiteral("the local file cannot be made"));
            // Restarted at each readyRead, so it limits the silence between pieces of the body,
            // not the whole transfer. Zero or less turns the limit off.
            if (options.bodyIdleMs > 0) idleTimer.start(options.bodyIdleMs);
            return;
        }
        if (firstRequest && (status == 301 || status == 302 || status == 303)) {
            const QString location = QString::fromLatin1(reply->rawHeader("Location")).trimmed();
            const QUrl target(location, QUrl::StrictMode);
            // The target must be a full http address: "/new/a.zip" has no scheme and is refused,
            // as is an https one.
            if (location.isEmpty() || !IsHttpAddress(target))
                return fail(kDownloadRequestFailed,
                            QStringLiteral("redirect %1 without a usable address").arg(status));
            result.redirect = target;
            // Ends without a log line, since DownloadFile logs the redirect itself. The failure
            // code set here is replaced by the second request's.
            return fail(kDownloadRequestFailed, QString());
        }
        fail(kDownloadRequestFailed, QStringLiteral("status %1").arg(status));
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&]() {
        if (ended || !file) return;
        if (!drain()) return fail(kDownloadBodyFailed, QStringLiteral("the local file cannot be written"));
        if (options.bodyIdleMs > 0) idleTimer.start(options.bodyIdleMs);
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, [&]() {
        if (ended) return;
        if (reply->error() != QNetworkReply::NoError) {
            qInfo().noquote().nospace()
                << "DownloadFile , " << Describe(url) << " : " << reply->errorString();
            return end(pending);
        }
        if (!file) {
            // An answer whose head never came through (or was not a success).
            qInfo().noquote().nospace() << "DownloadFile , " << Describe(url) << " : no usable answer";
            return end(pending);
        }
        // Bytes may still be buffered when the reply finishes, so they are stored before the
        // lengths are compared.
        if (!drain()) return end(kDownloadBodyFailed);
        if (written == 0) {
            qInfo().noquote().nospace() << "DownloadFile , " << Describe(url) << " : empty body";
            return end(kDownloadBodyFailed);
        }
        const qint64 announced = AnnouncedLength(*reply);
        // A connection cut short shows here: 600 bytes written of 1000 announced is a failure.
        // With -1 there is nothing to compare.
        if (announced >= 0 && announced != written) {
            qInfo().noquote().nospace()
                << "DownloadFile , " << Describe(url) << " : " << written << " of " << announced << " bytes";
            return end(kDownloadBodyFailed);
        }
        // Until commit renames the temporary file, nothing stands at the local path. A failed
        // commit counts as a body failure.
        end(file->commit() ? kDownloadOk : kDownloadBodyFailed);
    });
    QObject::connect(&headTimer, &QTimer::timeout, &loop, [&]() {
        fail(kDownloadRequestFailed, QStringLiteral("no answer within %1 ms").arg(timeoutMs));
    });
    QObject::connect(&idleTimer, &QTimer::timeout, &loop, [&]() {
        fail(kDownloadBodyFailed, QStringLiteral("the body stalled for %1 ms").arg(options.bodyIdleMs));
    });
    QObject::connect(&stopPoll, &QTimer::timeout, &loop, [&]() {
        // The callback runs on this thread, inside the loop, about every 100 ms, so it should
        // return quickly.
        if (options.stopped && options.stopped()) fail(pending, QStringLiteral("stopped"));
    });

    // A time-out of zero or less becomes 1 ms. It covers the wait for the status line and headers;
    // the idle timer takes over after a 200.
    headTimer.start(std::max(timeoutMs, 1));
    if (options.stopped) stopPoll.start(kStopPollMs);
    // A quit before exec has no effect, so entering the loop with ended already set would hang.
    if (!ended) loop.exec();

    // Cut the handlers off first: abort emits signals, and the handlers refer to locals of this
    // call.
    reply->disconnect(&loop);
    if (!reply->isFinished()) reply->abort();
    delete reply;
    if (file && result.code != kDownloadOk) file->cancelWriting();
    return result;
}

}  // namespace

// Without a colon the port is 80. With one, "host:8080x" gives 8080, "host:" gives 0, and 70000
// wraps to 4464. DownloadFile refuses port 0.
void SplitServer(const QString& server, QString& host, quint16& port) {
    const qsizetype colon = server.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        host = server;
        port = 80;
        return;
    }
    host = server.left(colon);
    // Leading digits only, as a C conversion reads them; kept to 16 bits.
    quint64 value = 0;
    for (qsizetype i = colon + 1; i < server.size(); ++i) {
        const QChar c = server.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) break;
        // Masking at each step keeps the value from overflowing and can't change the result, which
        // uses just the low 16 bits.
        value = (value * 10 + static_cast<quint64>(c.unicode() - '0')) & 0xFFFFFFFFu;
    }
    port = static_cast<quint16>(value & 0xFFFF);
}

// Not a pure query: the trimmed, lower-case language is written back to the settings, so " MGB "
// is stored as "mgb" and matches.
bool UsesCacheServer(FreshetContext& ctx) {
    const QString language = ctx.m_Settings.Value(kSetLanguage).trimmed().toLower();
    ctx.m_Settings.SetValue(kSetLanguage, language);
    return language == QLatin1String("mgb");
}

// A missing or non-numeric value converts to 0 and so reads as disabled.
bool ReadProxyEnable() {
    return ReadRegistryText(RegistryRoot::CurrentUser, kInternetSettingsKey, QStringLiteral("ProxyEnable"),
                            kRegistryNumber)
               .toULongLong() != 0;
}

QString ReadProxyServer() {
    return ReadRegistryText(RegistryRoot::CurrentUser, kInternetSettingsKey, QStringLiteral("ProxyServer"),
                            kRegistryText);
}

// Accepts a bare "host:port" or a list by scheme. An http entry wins wherever it stands:
// "c:3128;http=b:8080" gives b and 8080. Without one the first bare entry is used, and entries for
// other schemes are skipped. On false, host and port may already have been changed, so callers
// must not use them.
bool ParseProxyServer(const QString& text, QString& host, quint16& port) {
    QString entry;
    for (const QString& part : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString p = part.trimmed();
        const qsizetype eq = p.indexOf(QLatin1Char('='));
        if (eq < 0) {
            if (entry.isEmpty()) entry = p;
        } else if (p.left(eq).trimmed().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0) {
            entry = p.mid(eq + 1).trimmed();
            break;
        }
    }
    if (entry.isEmpty()) return false;
    const qsizetype colon = entry.lastIndexOf(QLatin1Char(':'));
    host = colon < 0 ? entry : entry.left(colon);
    port = 80;
    if (colon >= 0) {
        bool ok = false;
        const uint value = entry.mid(colon + 1).toUInt(&ok, 10);
        if (!ok || value == 0 || value > 65535) return false;
        port = static_cast<quint16>(value);
    }
    return !host.isEmpty();
}

int DownloadFile(FreshetContext& ctx, const QString& name, const QString& localPath, int timeoutMs,
                 const DownloadOptions& options) {
    QString host;
    quint16 port = 80;
    if (UsesCacheServer(ctx)) {
        host = ctx.m_Settings.Value(kSetCacheServer).trimmed();
        if (host.isEmpty()) {
            quint16 unused = 0;
            // The cache server listens on its own fixed port, so when the update server's host
            // stands in, its port is dropped.
            SplitServer(ctx.m_Settings.Value(kSetUpdateServer), host, unused);
        }
        port = kCacheServerPort;
    } else {
        SplitServer(ctx.m_Settings.Value(kSetUpdateServer), host, port);
    }
    // Root path and name are joined as they are, so one of them must carry the slash between them:
    // "/upd" and "a.zip" would give "/upda.zip".
    QString path = ctx.m_Settings.Value(kSetUpdateRootPath) + name;
    if (!path.startsWith(QLatin1Char('/'))) path.prepend(QLatin1Char('/'));

    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(host);
    url.setPort(port);
    url.setPath(path, QUrl::TolerantMode);

    QNetworkAccessManager http;
    // Set explicitly, because a manager without a proxy of its own falls back to the
    // application-wide one.
    http.setProxy(QNetworkProxy::NoProxy);
    if (ReadProxyEnable()) {
        QString proxyHost;
        quint16 proxyPort = 0;
        if (ParseProxyServer(ReadProxyServer(), proxyHost, proxyPort))
            http.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, proxyHost, proxyPort));
        else
            qInfo().noquote() << "DownloadFile , the proxy setting names no proxy: going direct";
    }

    int result = kDownloadRequestFailed;
    if (!IsHttpAddress(url) || port == 0) {
        qInfo().noquote().nospace() << "DownloadFile , no usable server in \""
                                    << ctx.m_Settings.Value(kSetUpdateServer) << "\"";
    } else {
        // Each request gets the full time-out, so with 5000 ms the two waits for an answer can add
        // up to 10 seconds.
        TryResult first = GetOnce(http, url, true, localPath, timeoutMs, options);
        result = first.code;
        if (first.redirect.isValid()) {
            qInfo().noquote().nospace()
                << "DownloadFile , " << Describe(url) << " redirected to " << Describe(first.redirect);
            result = GetOnce(http, first.redirect, false, localPath, timeoutMs, options).code;
        }
    }
    // After a failure nothing is left at the local path, including a file that stood there before
    // the call, even if no server was reached.
    if (result != kDownloadOk) QFile::remove(localPath);
    qInfo().noquote().nospace() << "DownloadFile , " << Describe(url) << " , time-out " << timeoutMs
                                << " ms , result " << result;
    return result;
}
