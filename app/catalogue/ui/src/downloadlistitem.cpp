/*
 * Binds one entry of the download list to a copy of its game and to the ItemWidget that shows it.
 * The page's calls are passed down to the widget, and the widget's signals are passed up unchanged
 * for the page to connect to. A row made without a game has no widget: calls on it do nothing and
 * its queries give false or null.
 */
#include <tavi/catalogue/downloadlistitem.h>

#include <tavi/catalogue/itemwidget.h>

#include <QListWidget>

using tavi::catalogue::Code;
using tavi::catalogue::PackageState;

DownloadListItem::DownloadListItem(QListWidget* list, GameItem* pItem, const AppInfo& info)
    : QListWidgetItem(list, kItemType) {
    // The widget below is handed the address of this copy, so the copy must be filled first and
    // outlive the widget.
    m_Item.AssignFrom(pItem);
    if (!pItem) return;
    m_bHasGame = true;
    // Made where the list will keep it: moving a finished widget into the
    // list would work out the looks of all its parts a second time.
    m_pWidget = new ItemWidget(list ? list->viewport() : nullptr, &m_Item, info);
    setSizeHint(QSize(ItemWidget::kWidth, ItemWidget::kHeight));
    if (list) list->setItemWidget(this, m_pWidget);

    connect(m_pWidget, &ItemWidget::HasTAVIGameUpdate, this, &DownloadListItem::HasTAVIGameUpdate);
    connect(m_pWidget, &ItemWidget::HasRemoveGameItem, this, &DownloadListItem::HasRemoveGameItem);
    connect(m_pWidget, &ItemWidget::ItemDownloaded, this, &DownloadListItem::ItemDownloaded);
    connect(m_pWidget, &ItemWidget::PlayGame, this, &DownloadListItem::PlayGame);
    connect(m_pWidget, &ItemWidget::UpdateGame, this, &DownloadListItem::UpdateGame);
    connect(m_pWidget, &ItemWidget::PauseUpdateGame, this, &DownloadListItem::PauseUpdateGame);
    connect(m_pWidget, &ItemWidget::Selected, this, &DownloadListItem::On_Selected);
}

DownloadListItem::~DownloadListItem() {
    if (!m_pWidget) return;
    // Kept in a local because removeItemWidget makes the view let go of the widget. Qt drops the
    // posted events of a destroyed object, so a deferred delete by the view does not strike a
    // second time.
    ItemWidget* widget = m_pWidget;
    if (QListWidget* list = listWidget()) list->removeItemWidget(this);
    // Now, not later as the view would: a direct signal of the downloader
    // must not reach a widget whose row is gone.
    delete widget;
}

void DownloadListItem::SetRowState(int iStatus) {
    if (m_pWidget) m_pWidget->SetRowState(iStatus, 0);
}

// Returns true on every path, so the result tells the caller nothing. A null item changes nothing.
bool DownloadListItem::SetGameItem(GameItem* pItem) {
    if (!pItem) return true;
    m_Item.AssignFrom(pItem);
    if (!m_pWidget) return true;
    m_pWidget->SetGameItem(pItem);
    const GameItem* shown = m_pWidget->GetGameItem();
    if (!shown) return true;
    const bool updateRuns = shown->DownloadStatus == Code(PackageState::UpdateStarted) ||
                            shown->DownloadStatus == Code(PackageState::UpdateTransferring);
    // Decided from the widget's item after it took the new data. With status UpdateStarted and the
    // user's pause set, the first test fails and the row offers the update, if there is one,
    // instead of starting it.
    if (!shown->UserPauseTAVIGameUpdate && updateRuns)
        m_pWidget->StartUpdateIfIdle();
    else if (shown->hasUpdate())
        m_pWidget->SetRowState(ItemWidget::State_UpdateAvailable, 0);
    return true;
}

// Points into the row itself and is valid only as long as the row; ShownGameItem gives the
// widget's item instead.
GameItem* DownloadListItem::GetGameItem() { return m_bHasGame ? &m_Item : nullptr; }

GameItem* DownloadListItem::ShownGameItem() const { return m_pWidget ? m_pWidget->GetGameItem() : nullptr; }

void DownloadListItem::StartUpdate() {
    if (m_pWidget) m_pWidget->On_UpdateGame();
}

bool DownloadListItem::IsPaused() const { return m_pWidget && m_pWidget->IsPaused(); }

bool DownloadListItem::IsTransferring() const { return m_pWidget && m_pWidget->IsTransferring(); }

void DownloadListItem::RefreshInfo() {
    if (m_pWidget) m_pWidget->RefreshInfo();
}

void DownloadListItem::ResumeOrUpdate() {
    if (m_pWidget) m_pWidget->ResumeOrUpdate();
}

void DownloadListItem::On_Selected(bool isSelect) { setSelected(isSelect); }
