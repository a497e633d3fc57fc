// The object the bridge's channel publishes: its public slots are all a page
// can call, each passed to the bridge, which checks the page first. The
// channel also offers every page QObject's own deleteLater; the object
// ignores it, so no page can take the bridge away from the window (the
// bridge deletes it directly).
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class WindowAccountBridge;

class WindowAccountObject : public QObject {
    Q_OBJECT

public:
    explicit WindowAccountObject(WindowAccountBridge* bridge);

public slots:
    void UpdateAuthorize();
    void ReLogIn();
    void ReFlash();
    void CloseWindow();
    void login(const QString& sUID, const QString& sPWD);

protected:
    bool event(QEvent* e) override;

private:
    QPointer<WindowAccountBridge> m_pBridge;
};
