// DownloadListItem: one row of the download page's list: the row's own copy
// of its game (made with GameItem::AssignFrom, so without sizes or pending
// updates) and the ItemWidget that shows it, whose signals it forwards
// unchanged. Deleting the row deletes its widget and takes it out of the
// list. GUI thread only.
#pragma once

#include <tavi/catalogue/gameitem.h>
#include <tavi/catalogue/itemwidget.h>

#include <QListWidgetItem>
#include <QObject>
#include <QPointer>
#include <QString>

class QListWidget;

class DownloadListItem : public QObject, public QListWidgetItem {
    Q_OBJECT

public:
    static constexpr int kItemType = 0;

    // Joins list; without pItem the row has no game and no widget. info is
    // handed to the widget (ItemWidget).
    DownloadListItem(QListWidget* list, GameItem* pItem, const AppInfo& info);
    ~DownloadListItem() override;

    // ItemWidget::SetRowState with download kind 0.
    void SetRowState(int iStatus);
    // The row's copy and its widget take pItem; then an update that runs
    // (status 17 or 20, not paused by the user) is asked for when the row is
    // idle, or pending updates show state 6. Always true.
    bool SetGameItem(GameItem* pItem);
    // The row's own copy; null for a row made without a game.
    GameItem* GetGameItem();
    // The widget's copy of the game (the fullest the row has); null
    // without a game.
    GameItem* ShownGameItem() const;
    void StartUpdate();
    bool IsPaused() const;
    bool IsTransferring() const;
    void RefreshInfo();
    void ResumeOrUpdate();
    QString GetText() const { return QString(); }
    ItemWidget* Widget() const { return m_pWidget; }

signals:
    void HasRemoveGameItemCancel(QString GameID, bool bRecount);  // declared; never emitted
    void HasTAVIGameUpdate();
    void HasRemoveGameItem(QString GameID, bool bRecount, bool bDeleteGame);
    void ItemDownloaded(QString sGameID);
    void PlayGame(QString sGameID);
    void UpdateGame(QString sGameID);
    void PauseUpdateGame(QString sGameID, bool bVal);

public slots:
    void On_Selected(bool isSelect);

private:
    // Declared before the widget, which points into it.
    GameItem m_Item;
    bool m_bHasGame = false;
    QPointer<ItemWidget> m_pWidget;
};
