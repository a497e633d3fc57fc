// The objects the bridge's channel publishes: their public slots are all a
// page can call, each passed to the bridge, which checks the page and the
// bridge's member list first. A bridge that offers UpdateAuthorize alone
// publishes the smaller object, so that a page finds nothing else even
// through the channel's transport. The channel also offers every page
// QObject's own deleteLater; the objects ignore it, so no page can take the
// bridge away from its window (the bridge deletes them directly).
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class WindowAccountBridge;

class UpdateAuthorizeObject : public QObject {
    Q_OBJECT

public:
    explicit UpdateAuthorizeObject(WindowAccountBridge* bridge);

public slots:
    void UpdateAuthorize();

protected:
    bool event(QEvent* e) override;

    QPointer<WindowAccountBridge> m_pBridge;
};

class WindowAccountObject : public UpdateAuthorizeObject {
    Q_OBJECT

public:
    explicit WindowAccountObject(WindowAccountBridge* bridge);

public slots:
    void ReLogIn();
    void ReFlash();
    void CloseWindow();
    void login(const QString& sUID, const QString& sPWD);
};
