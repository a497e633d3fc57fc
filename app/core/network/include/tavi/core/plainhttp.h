// A small HTTP/1.1 client for HttpIOThread and the game package downloader.
//
// Qt's own HTTP engine always adds Accept-Encoding (and then inflates the
// answer, so byte counts no longer match the server's) and Accept-Language,
// and no request setting removes them. PlainHttpAccess hands every plain
// "http" GET to a reply of its own that sends exactly the fields of the
// request, in order, reads the answer with every part of it bounded, and
// closes the connection after the answer. The sockets live on one network
// thread owned by the manager, so a request goes out even while the GUI
// thread is busy; the replies live on the manager's thread.
#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>

class QThread;

namespace tavi {

// Decimal digits only, no sign, no overflow; -1 otherwise. For the numbers
// in an answer's head.
qint64 ParseHttpDecimal(const QByteArray& text);

class PlainHttpAccess : public QNetworkAccessManager {
public:
    PlainHttpAccess();
    // Ends every reply, then the network thread (bounded wait).
    ~PlainHttpAccess() override;

    PlainHttpAccess(const PlainHttpAccess&) = delete;
    PlainHttpAccess& operator=(const PlainHttpAccess&) = delete;

protected:
    // Plain "http" GETs go to our own reply; anything else to Qt's engine,
    // though the worker sends nothing else.
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request,
                                 QIODevice* outgoingData = nullptr) override;

private:
    QThread* m_NetThread;
};

}  // namespace tavi
