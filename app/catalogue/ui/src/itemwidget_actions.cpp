// The download row's widget: what the package downloader reports for its
// game, and the buttons that drive the downloader and ask the page.
#include <tavi/catalogue/itemwidget.h>

#include <tavi/catalogue/httpobj.h>
#include <tavi/core/appinfo.h>
#include <tavi/ui/msgboxrequest.h>
#include <tavi/ui/tavimsgbox.h>

#include <QProgressBar>
#include <QPushButton>
#include <QtDebug>

#include <algorithm>

using tavi::catalogue::Code;
using tavi::catalogue::PackageState;

HttpObj* ItemWidget::Http() {
    if (!m_pHttp) {
        m_pHttp = HttpObj::GetInstance();
        ConnectDownloader();
    }
    return m_pHttp;
}

void ItemWidget::ConnectDownloader() {
    HttpObj* http = m_pHttp;
    if (!http) return;
    // A downloader made anew has no connections: the old ones went with the
    // old one.
    m_ProgressConnections = {};
    m_DownloaderConnections = {
        connect(http, &HttpObj::DownloadStart, this, &ItemWidget::On_HTTPDNStart, Qt::QueuedConnection),
        connect(http, &HttpObj::DownloadError, this, &ItemWidget::On_HTTPDNError, Qt::QueuedConnection),
        connect(http, &HttpObj::WritingFile, this, &ItemWidget::On_HTTPDNWritingFile, Qt::QueuedConnection),
        connect(http, &HttpObj::FileDownloadFinished, this, &ItemWidget::On_HTTPDNFinish, Qt::QueuedConnection),
    };
    if (!m_bPaused) ConnectProgress();
}

void ItemWidget::ConnectProgress() {
    HttpObj* http = m_pHttp;
    // Once: Continue and Update may both come before a Pause. (Kept here
    // rather than Qt::UniqueConnection, whose check walks every row's
    // connections of the downloader.)
    if (!http || m_ProgressConnections[0]) return;
    m_ProgressConnections[0] =
        connect(http, &HttpObj::BytesRead, this, &ItemWidget::On_HTTPDNProcessing, Qt::DirectConnection);
    m_ProgressConnections[1] =
        connect(http, &HttpObj::HttpExceptionEvent, this, &ItemWidget::On_HTTPDNError, Qt::QueuedConnection);
}

void ItemWidget::DisconnectProgress() {
    for (QMetaObject::Connection& connection : m_ProgressConnections) {
        disconnect(connection);
        connection = {};
    }
}

bool ItemWidget::IsMine(const QString& sGameID) const {
    return m_pItem && !sGameID.trimmed().isEmpty() && sGameID == m_sGameID;
}

void ItemWidget::On_HTTPDNStart(QString sGameID, int iFileSize, int DnType) {
    qDebug().noquote().nospace() << "ItemWidget::On_HTTPDNStart , GameID = " << sGameID
                                 << " , iFileSize = " << iFileSize << " , DnType = " << DnType;
    if (!IsMine(sGameID)) return;
    const int maximum = std::max(0, iFileSize);
    if (m_pProgress->value() >= maximum) m_pProgress->setValue(0);
    m_pProgress->setRange(0, maximum);
    // The start arrives queued, progress directly: bytes may have been
    // shown already, and state 1 would set the bar back to nothing.
    const bool progressShown = m_bStarted;
    const int shown = m_pProgress->value();
    m_bStarted = true;
    m_bUpdateAsked = false;
    if (m_bPaused) return;
    if (DnType == 3) m_pItem->DownloadStatus = Code(PackageState::UpdateStarted);
    SetRowState(State_Downloading, DnType);
    if (progressShown) m_pProgress->setValue(shown);
}

void ItemWidget::On_HTTPDNProcessing(QString sGameID, int iBytesDownload) {
    if (!IsMine(sGameID)) return;
    if (!m_bStarted) {
        if (HttpObj* http = Http()) m_pProgress->setRange(0, std::max(0, http->GetTotalBytes()));
        m_bStarted = true;
    }
    m_btnUpdate->hide();
    // A server that sends more than it announced must not stall the bar.
    if (iBytesDownload > m_pProgress->maximum()) m_pProgress->setMaximum(iBytesDownload);
    m_pProgress->setValue(std::max(0, iBytesDownload));
    m_pProgress->update();
    emit Selected(true);
}

void ItemWidget::On_HTTPDNError(QString sGameID, int iHttpErroCode) {
    qDebug().noquote().nospace() << "ItemWidget::On_HTTPDNError , Error: GameID=" << sGameID
                                 << ", Code= " << iHttpErroCode;
    // Every row forgets its transfer: the downloader runs one at a time.
    m_bStarted = false;
    if (IsMine(sGameID)) m_bUpdateAsked = false;
}

void ItemWidget::On_HTTPDNWritingFile(QString sGameID) {
    if (!IsMine(sGameID)) return;
}

void ItemWidget::On_HTTPDNFinish(QString sGameID, QString sFilename) {
    m_bStarted = false;
    if (!IsMine(sGameID)) return;
    m_bUpdateAsked = false;
    qDebug().noquote().nospace() << "ItemWidget::On_HTTPDNFinish , GameID = " << sGameID;
    Q_UNUSED(sFilename);
    // Downloaded is not installed: the page sets the row's state once the
    // package was unpacked, or shows why it was not.
    emit ItemDownloaded(sGameID);
}

void ItemWidget::On_PlayGame() { emit PlayGame(GetGameID()); }

void ItemWidget::StopOwnDownload() {
    // Remove stops the transfer only when it is this game's; a job of this
    // game that waits in the queue just leaves it.
    if (HttpObj* http = Http()) http->Remove(m_sGameID);
}

void ItemWidget::On_Pause() {
    qDebug().noquote() << "ItemWidget::On_Pause , User Clicked Pause.";
    StopOwnDownload();
    m_bPaused = true;
    m_bUpdateAsked = false;
    DisconnectProgress();
    if (!m_pItem) return;
    if (m_pItem->DownloadStatus != Code(PackageState::Installed)) SetRowState(State_Paused, 0);
    if (IsUpdateStatus()) {
        m_pItem->UserPauseTAVIGameUpdate = true;
        emit PauseUpdateGame(m_sGameID, true);
    }
}

void ItemWidget::On_Continue() {
    if (m_pProgress->isHidden()) m_pProgress->show();
    qDebug().noquote() << "ItemWidget::On_Continue , Continue Download";
    if (!m_pItem) return;
    DownloadUrlEntry job;
    job.sUrl = m_pItem->GetDownloadURL(m_Info.m_UpdateServer);
    job.iReserved = 0;
    job.DnType = 2;
    m_bPaused = false;
    ConnectProgress();
    if (IsUpdateStatus()) {
        QPointer<ItemWidget> self(this);
        emit PauseUpdateGame(m_sGameID, false);
        if (!self) return;
        m_pProgress->show();
        On_UpdateGame();
        return;
    }
    if (job.sUrl.trimmed().isEmpty()) return;
    if (HttpObj* http = Http()) {
        http->AddDownload(m_sGameID, job);
        http->StartDownload();
    }
    SetRowState(State_Downloading, 0);
    m_pProgress->show();
}

void ItemWidget::On_UpdateGame() {
    qDebug().noquote().nospace() << "ItemWidget::On_UpdateGame , GameID = " << m_sGameID;
    ConnectProgress();
    m_bPaused = false;
    m_bUpdateAsked = true;
    m_btnUpdate->hide();
    emit UpdateGame(GetGameID());
}

void ItemWidget::StartUpdateIfIdle() {
    if (m_bPaused || m_bStarted || m_bUpdateAsked || (m_pItem && m_pItem->UserPauseTAVIGameUpdate)) return;
    On_UpdateGame();
}

void ItemWidget::ResumeOrUpdate() {
    if (!m_pItem || !m_pItem->hasUpdate()) return;
    if (m_pItem->UserPauseTAVIGameUpdate)
        On_Continue();
    else
        On_UpdateGame();
}

bool ItemWidget::AskDelete() {
    if (!m_pItem) return false;
    TAVIMsgBox* box = TAVIMsgBox::GetInstance(true);
    if (!box) return false;
    // A question answered later would be answered to nobody.
    return box->ShowMsg(
               tavi::ui::MsgBoxRequest(tr("Are you sure you want to delete \"%1\"."), MBS_CAUTION | MBS_YESNO)
                   .Arg(m_pItem->GameName)
                   .Centered()
                   .Unqueued()) == MBR_YES;
}

void ItemWidget::On_Remove() {
    QPointer<ItemWidget> self(this);
    // The box runs the event loop: the row may be gone when it returns.
    const bool yes = AskDelete();
    if (!self || !yes) return;
    StopOwnDownload();
    emit HasRemoveGameItem(m_sGameID, true, true);
}

void ItemWidget::On_Cancel() {
    QPointer<ItemWidget> self(this);
    const bool yes = AskDelete();
    if (!self || !yes || !m_pItem) return;
    const QString gameId = m_sGameID;
    emit PauseUpdateGame(gameId, true);
    if (!self || !m_pItem) return;
    m_pProgress->setValue(0);
    DisconnectProgress();
    if (IsUpdateStatus()) {
        StopOwnDownload();
        // The home page deletes the update's package files.
        emit HasRemoveGameItem(gameId, false, false);
        if (!self || !m_pItem) return;
        m_pItem->DownloadStatus = Code(PackageState::None);
        SetRowState(State_UpdateCancelled, 0);
    } else {
        // Stops this game's transfer (only that one) and deletes its part.
        if (HttpObj* http = Http()) http->RemoveAndDeleteFile(gameId);
        emit HasRemoveGameItem(gameId, false, true);
        if (!self) return;
        SetRowState(State_Installed, 0);
    }
}
