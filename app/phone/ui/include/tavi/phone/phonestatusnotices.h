// PhoneStatusNotices: what the home page makes of player 1's connection
// status and of the phone and help pages' requests. It turns a status into
// the status line's text and spinner, checks the phone app's version when
// a phone connects (a phone app that does not fit is disconnected), shows
// the connection-success notice and the firewall warning, stores the
// do-not-show-again choices of the message box, and opens the hot-spot
// pages. An accepted firewall warning disconnects both players.
//
// The page it sits on keeps the status line, the status text and the busy
// flag: the texts and the spinner go out by signal; the busy flag is held
// while one of its boxes is up. No box shows while the page's disk-space
// box is up (DiskBoxCheck). GUI thread only.
#pragma once

#include <tavi/ui/busystate.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class AppInfo;
class iPhoneProxy;

namespace tavi::phone {

class PhoneStatusNotices : public QObject {
    Q_OBJECT

public:
    // page: the boxes' parent (and this object's); busy: the page's busy
    // state; noticeMs: the connection-success notice shows at most so long.
    PhoneStatusNotices(iPhoneProxy& proxy, AppInfo& info, QWidget* page, tavi::ui::BusyState& busy, int noticeMs);

    // Whether the page's disk-space box is up; whether the pre-game dialog
    // shows (no connection-success notice over it).
    void SetDiskBoxCheck(std::function<bool()> check) { m_DiskBoxOpen = std::move(check); }
    void SetGameDialogCheck(std::function<bool()> check) { m_GameDialogShown = std::move(check); }

    // The proxy's status of player 1.
    void OnStatusChanged(int iStatus);
    // Shows player 1's status in the status line.
    void UpdateStatusLine(int iStatus);
    // The disconnected look when player 1 has no device (or none is listed).
    void RefreshIfNoDevice();
    // A button or check box of the message box: its do-not-show-again
    // choices are stored.
    void OnMsgBoxEvent();
    // The phone and help pages' requests.
    void OnSettingStatus(int iStatus);
    // The hot-spot page of kind 15 (iPhone) or 16 (Android) in the web-page
    // box, modal; any other kind does nothing.
    void ShowHotSpotDlg(int iKind);
    // The message box was accepted: when it was the firewall warning, both
    // players are disconnected (once per warning).
    void OnMsgAccepted();
    // The firewall warning was due and its box not yet accepted.
    bool IsFirewallWarned() const { return m_bFirewallWarned; }

signals:
    // Shown in the status line, logged, and the page's status text.
    void StatusText(QString sText);
    // Shown and logged; the status text stays.
    void LineText(QString sText);
    // The page's status text only (the line keeps its text).
    void NoticeText(QString sText);
    void SpinnerChanged(bool bOn);
    // The firewall warning was due (no sensor data after the pairing).
    void FirewallWarned();
    // The game module asked to close the game.
    void CloseGameAsked();
    // A tab change or overlay of the main window (the page passes it on).
    void TabEvent(int iCode);

private:
    bool DiskBoxOpen() const { return m_DiskBoxOpen && m_DiskBoxOpen(); }
    // The phone app version check and the connection-success notice.
    void OnPhoneConnected(const QString& sName);
    // A modal, left-aligned box, queued when busy, taken down after
    // iTimeoutMs when above 0; its answer (MBR_NONE when none could show).
    int ShowStatusBox(const QString& sText, int iStyle, int iTimeoutMs = 0);

    iPhoneProxy& m_Proxy;
    AppInfo& m_Info;
    QPointer<QWidget> m_pPage;
    tavi::ui::BusyState& m_Busy;
    const int m_iNoticeMs;
    std::function<bool()> m_DiskBoxOpen;
    std::function<bool()> m_GameDialogShown;
    bool m_bFirewallWarned = false;
};

}  // namespace tavi::phone
