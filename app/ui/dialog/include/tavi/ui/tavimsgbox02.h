// TAVIMsgBox02: the notice shown when a USB motion controller connects: a
// picture with the steps to follow, OK, and "Don't show next time!", which
// switches the notice off for good (AppInfo::m_ShowJoysticMsg, written at
// once). Font sizes follow the DPI rule (<tavi/ui/dpirule.h>). GUI
// thread only.
#pragma once

#include <QDialog>
#include <QTimer>

class AppInfo;
class QCheckBox;
class QLabel;
class QPushButton;

class TAVIMsgBox02 : public QDialog {
    Q_OBJECT

public:
    explicit TAVIMsgBox02(AppInfo& info, QWidget* parent = nullptr);

    QLabel* TextLabel() const { return m_pText; }
    QCheckBox* CheckBox() const { return m_pCheck; }
    QPushButton* OkButton() const { return m_pOK; }

public slots:
    void On_OKClicked();
    void On_CBChanged(int state);
    void On_EnabledTimer();

private:
    AppInfo& m_Info;
    QLabel* m_pBackground = nullptr;
    QLabel* m_pPicture = nullptr;
    QLabel* m_pText = nullptr;
    QPushButton* m_pOK = nullptr;
    QCheckBox* m_pCheck = nullptr;
    QTimer m_Timer;
};
