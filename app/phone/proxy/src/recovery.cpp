// iPhoneProxy: recovery of a lost phone (a quiet attempt per tick up to a
// limit, with the shared recovering box) and the move of a connected
// player 2 to player 1. GUI thread only.
#include <tavi/phone/iphoneproxy.h>

#include <tavi/core/appinfo.h>
#include <tavi/phone/iphoneconnectionthread.h>
#include <tavi/phone/statustable.h>

#include <discovery/scout_wire.h>

#include <QCoreApplication>
#include <QThread>
#include <QtDebug>

void iPhoneProxy::SetRetryLimit(int iLimit) {
    if (iLimit > 0) StateOf(PLAYER_1P).retryLimit = iLimit;
}

void iPhoneProxy::SetRetryLimit_2P(int iLimit) {
    if (iLimit > 0) StateOf(PLAYER_2P).retryLimit = iLimit;
}

void iPhoneProxy::HideMsgBox() {
    if (m_Ui) m_Ui->HideMsgBox();
}

void iPhoneProxy::EndRecovery(PlayerState& p) {
    ApplyRow(LookupStatusRow(StatusInput::RecoveryEnded, p.status, {}), p);
    p.cancelRecover = false;
}

void iPhoneProxy::EndRecoveryAtTick(PlayerState& p) {
    const int before = p.status;
    EndRecovery(p);
    if (before == p.status || p.status != ICS_DISCONNECTED) return;
    // The device left the list (or waits at 0 after a refusal), but the
    // phone may be back: the discovery library reports a phone it still
    // holds neither again nor with another port. Its report, after the
    // link's own end, brings it back to the list and to automatic
    // connection.
    const QString address = p.previous.address;
    if (!ReportIfAnnounced(address)) return;
    // Away still, it is dropped by the library within its expiry time and
    // reported as added when it returns; held past that time, it has
    // announced itself since, so it is back.
    QTimer::singleShot(m_Timings.discoveryExpireMs + scoutnet::wire::kWaitMs, this,
                       [this, address] { ReportIfAnnounced(address); });
}

void iPhoneProxy::On_Timer() { RecoverTick(StateOf(PLAYER_1P)); }

void iPhoneProxy::On_Timer_2P() { RecoverTick(StateOf(PLAYER_2P)); }

void iPhoneProxy::RecoverTick(PlayerState& p) {
    const bool first = p.player == PLAYER_1P;
    p.recoverTimer->stop();
    qDebug().noquote() << (first ? "iPhoneProxy::On_Timer" : "iPhoneProxy::On_Timer_2P") << " , m_Status = "
                       << p.status;
    if (p.status != ICS_RECOVERING) {
        HideMsgBox();  // the phone came back, or the player was disconnected
        // Cancelled while its last attempt was out: a phone that answered
        // stays, one that refused is let go.
        if (p.cancelRecover) EndRecoveryAtTick(p);
        return;
    }
    if (p.cancelRecover) {
        EndRecoveryAtTick(p);
        return;
    }
    if (++p.retryCount > p.retryLimit) {
        qDebug("Retry too many times, we give up");
        HideMsgBox();
        EndRecoveryAtTick(p);
        return;
    }
    // Player 2 has no wizard of its own: an open wizard ends only player 1's.
    if (first && IsWizardVisible()) {
        EndRecoveryAtTick(p);
        HideMsgBox();
        return;
    }
    // A box being answered is down but its answer (a cancel) is still to
    // come: opening it again would leave it up after the recovery ends.
    if (m_Ui && m_Ui->IsMsgBoxFree() && m_bShowRecoveryMsg) {
        m_iMsgBoxPlayer = first ? 0 : 1;
        // Closed after a while: automatic connection brings the phone back
        // when discovery reports it again.
        const bool closesItself = first && m_Info.m_AutoConnectDevice;
        if (closesItself) m_MsgBoxCloseTimer->start(m_Timings.msgBoxCloseMs);
        m_Ui->ShowRecoveringBox(p.current.name, closesItself, !first);
    }
    // A quiet attempt: success arrives as link event 1.
    ConnectFor(p, p.ip, p.port, p.pin, false);
    if (!first || !p.recoverTimer->isActive()) p.recoverTimer->start(m_Timings.recoverIntervalMs);
}

void iPhoneProxy::CancelRecovery() { CancelRecoveryFor(StateOf(PLAYER_1P)); }

void iPhoneProxy::CancelRecovery_2P() { CancelRecoveryFor(StateOf(PLAYER_2P)); }

void iPhoneProxy::CancelRecoveryFor(PlayerState& p) {
    const bool first = p.player == PLAYER_1P;
    if (p.haveModule) return;  // a game's recovery cannot be cancelled
    p.retryCount = 0;
    p.cancelRecover = true;
    qDebug().noquote() << (first ? "iPhoneProxy::CancelRecovery" : "iPhoneProxy::CancelRecovery_2P")
                       << (first ? " , m_CurrentDevice.Reset()" : " , m_CurrentDevice_2P.Reset()");
    // A second cancel keeps the lost device as the previous one: the tick
    // that ends the recovery takes it off the list.
    if (!p.current.IsNull()) p.previous = p.current;
    p.current.Reset();
}

void iPhoneProxy::On_MsgBoxClicked() {
    qDebug().noquote() << "iPhoneProxy::On_MsgBoxClicked ," << (m_Ui ? m_Ui->MsgBoxResult() : -1);
    PlayerState& first = StateOf(PLAYER_1P);
    PlayerState& second = StateOf(PLAYER_2P);
    // A player whose phone came back is not recovering, though its timer
    // runs until the next tick: its device must stay its own.
    auto recovering = [](const PlayerState& p) {
        return p.status == ICS_RECOVERING && p.recoverTimer->isActive() && !p.cancelRecover;
    };
    PlayerState* order[2] = {&first, &second};
    if (m_iMsgBoxPlayer != 0) std::swap(order[0], order[1]);
    if (recovering(*order[0]))
        CancelRecoveryFor(*order[0]);
    else if (recovering(*order[1]))
        CancelRecoveryFor(*order[1]);
}

void iPhoneProxy::On_MsgBoxCloseTimer() {
    // Pressing OK reaches On_MsgBoxClicked, which ends the timed recovery.
    if (m_Ui) m_Ui->PressMsgBoxOk();
    m_MsgBoxCloseTimer->stop();
}

int iPhoneProxy::StartChange2PTo1P(bool bKeepRecovering) {
    PlayerState& first = StateOf(PLAYER_1P);
    PlayerState& second = StateOf(PLAYER_2P);
    m_ChangeTimer->stop();
    if (!IsConnectedStatus(second.status)) return 1;
    if (IsConnectedStatus(first.status)) return 2;
    if (first.status == ICS_RECOVERING) {
        if (bKeepRecovering) return 3;
        CancelRecovery();
        // Ended now, not at the next tick: that tick would take the device
        // recorded below (player 2's) for the lost one and drop it from the
        // list before the move could connect it.
        if (first.cancelRecover) {
            first.recoverTimer->stop();
            EndRecovery(first);
        }
        HideMsgBox();
        for (int i = 0; i < m_Timings.changeWaitRounds && first.thread != nullptr && first.thread->isRunning(); ++i) {
            QThread::msleep(static_cast<unsigned long>(m_Timings.changeWaitStepMs));
            QCoreApplication::processEvents();
        }
    }
    first.previous = second.current;
    Disconnect_2P();
    m_ChangeTimer->start(m_Timings.changeDelayMs);
    return 0;
}

void iPhoneProxy::On_Timer_Change2PTo1P() {
    qDebug("iPhoneProxy::On_Timer_Change2PTo1P");
    m_ChangeTimer->stop();
    Change2PTo1P();
}

void iPhoneProxy::Change2PTo1P() {
    PlayerState& first = StateOf(PLAYER_1P);
    first.current = first.previous;
    first.current.player = PLAYER_1P;
    int pin = 0;
    QString paired;
    const int need = IsNeedAutoConnect(first.current.name, pin, paired, false);
    if (need >= 0) {
        qDebug().noquote() << "[iPhoneProxy::Change2PTo1P" << "] , Try Connect to 1P : " << first.current.name;
        ConnectDeviceFor(first, &first.current, pin);
    } else if (first.current.IsController()) {
        ConnectDeviceFor(first, &first.current, 0);
    } else {
        qDebug().noquote() << "[iPhoneProxy::Change2PTo1P" << "] , IsNeedAutoConnect() = " << need;
    }
}
