// The connection wizard: a frameless, draggable dialog on the wizard frame
// with thirteen pages under fixed ids. The phone proxy creates it once with
// its WizardLink and opens it; the pages find or type the device, take the
// PIN, connect and report success. The settings (the user status) and the
// shell-open layer (the pages' links) are handed in and outlive the
// dialog. GUI thread only.
#pragma once

#include <tavi/phone/wizard.h>
#include <tavi/phone/wizardpages.h>

#include <QPoint>
#include <QPointer>

class AppInfo;
class QPushButton;
class ShellOpen;

class WizardDlg : public Wizard {
    Q_OBJECT

public:
    // Page ids.
    enum : int {
        kInfo1 = 0,
        kSelectDevice = 1,
        kInfo2 = 2,
        kInfo = 3,
        kTip2 = 4,
        kTip2_2 = 5,
        kDevices = 6,
        kIPAddress = 7,
        kPinCode = 8,
        kZebIntro1 = 9,
        kZebIntro2 = 10,
        kConn = 11,
        kFinish = 12,
    };
    static constexpr int kMinWidth = 597;
    static constexpr int kMinHeight = 422;

    // The dialog takes ownership of pLink (may be null: the pages then see
    // no devices and connect nothing).
    WizardDlg(AppInfo& info, ShellOpen& shell, QWidget* parent = nullptr, WizardLink* pLink = nullptr);
    ~WizardDlg() override;

    WizardLink* Link() const { return m_pLink; }
    QPushButton* CloseButton() const { return m_pClose; }
    // The picture the background shows.
    QString BackgroundPicture() const { return m_strBackground; }

public slots:
    void OnClose();
    void On_ChangeBgPicture(int iPlayerIndex);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void ShowBackground(const QString& strName);

    AppInfo& m_Info;
    QPointer<WizardLink> m_pLink;
    QPushButton* m_pClose = nullptr;
    QString m_strBackground;
    bool m_bDragging = false;
    QPoint m_DragOffset;
};
