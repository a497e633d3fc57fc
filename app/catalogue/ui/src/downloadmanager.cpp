// The download page: its layout, the rows and their lookups, the totals and
// the update-all button. The folder change is in downloadmanager_path.cpp.
#include <tavi/catalogue/downloadmanager.h>

#include <tavi/catalogue/downloadlistitem.h>
#include <tavi/catalogue/itemwidget.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/widgethelper.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QtDebug>

#include <vector>

using tavi::catalogue::Code;
using tavi::catalogue::PackageState;

namespace {

// The page's size when its background picture is missing.
constexpr QSize kDefaultPageSize(883, 590);

QLabel* MakeWhiteLabel(QWidget* parent, const QRect& place) {
    auto* label = new QLabel(parent);
    QFont font = GetDefaultFont();
    font.setPointSize(12);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    label->setGeometry(place);
    return label;
}

// The name comes without its ending: "btn_download_change" stands for btn_download_change.png,
// btn_download_change_over.png and btn_download_change_click.png.
void SetPictures(QPushButton* button, int x, int y, const char* name) {
    const QString base = QString::fromLatin1(name);
    SetButtonStyle(button, x, y, base + QStringLiteral(".png"), base + QStringLiteral("_over.png"),
                   base + QStringLiteral("_click.png"), QString(), QString());
}

// An ID of spaces alone counts as blank. Only this test trims; the lookups compare the IDs as they
// are stored.
bool IsBlank(const GameItem* item) { return !item || item->GameID.trimmed().isEmpty(); }

// The page's list. A shown list places every row's widget again each time
// a row comes or goes (Qt does so while entries have widgets), which made
// filling a long list quadratic; while held, the placing waits for the
// list's one delayed layout.
class RowList : public QListWidget {
public:
    using QListWidget::QListWidget;

    class Hold {
    public:
        // The list must really be a RowList, as the cast is unchecked; the page's constructor
        // makes it one. The former flag is kept so that holds can nest: an inner one ending leaves
        // the outer in force.
        explicit Hold(QListWidget* list) : m_List(static_cast<RowList*>(list)), m_bWas(m_List->m_bHeld) {
            m_List->m_bHeld = true;
        }
        ~Hold() { m_List->m_bHeld = m_bWas; }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        RowList* m_List;
        bool m_bWas;
    };

protected:
    // A hold has to end before control returns to the event loop. If it lasted longer, the delayed
    // layout would come back here and only schedule another.
    void updateEditorGeometries() override {
        if (m_bHeld) {
            scheduleDelayedItemsLayout();
            return;
        }
        QListWidget::updateEditorGeometries();
    }

private:
    bool m_bHeld = false;
};

}  // namespace

DownloadManager* DownloadManager::GetInstance(QWidget* parent, const QString& sFolder) {
    return s_Instance.Get(
        [&] {
            // ProvideAppInfo has to be called before the page is first built; qFatal ends the
            // program otherwise.
            if (s_pInfo == nullptr)
                qFatal("DownloadManager::GetInstance , no configuration handed in (ProvideAppInfo)");
            return new DownloadManager(*s_pInfo, parent, sFolder);
        },
        &DownloadManager::ReleaseInstance);
}

// Only the address is kept, so the configuration must outlive its use here and must not be a
// temporary.
void DownloadManager::ProvideAppInfo(const AppInfo& info) { s_pInfo = &info; }

DownloadManager* DownloadManager::PeekInstance() { return s_Instance.Peek(); }

void DownloadManager::ReleaseInstance() { s_Instance.Release(); }

DownloadManager::DownloadManager(const AppInfo& info, QWidget* parent, const QString& sFolder)
    : QWidget(parent), m_Info(info), m_sSavePath(sFolder) {
    setAttribute(Qt::WA_TranslucentBackground);
    m_pBackground = new QLabel(this);
    SetLabelPixmap(m_pBackground, 0, 0, GetGameImagePath(QStringLiteral("TabHome_BackGround.png")));
    // The page takes its size from the background, and the widths of the totals line and the list
    // follow from it. With the default of 883 the totals are 823 wide and the list 873.
    const QSize size = m_pBackground->pixmap().isNull() ? kDefaultPageSize : m_pBackground->size();
    resize(size);

    m_pCaption = MakeWhiteLabel(this, QRect(30, 45, 600, 50));
    m_pCaption->setWordWrap(true);
    m_pCaption->setText(tr("Download Path:"));

    m_pPathBackground = new QLabel(this);
    SetLabelPixmap(m_pPathBackground, 30, 95, GetGameImagePath(QStringLiteral("btn_download_blank.png")));
    m_pPath = new QLineEdit(this);
    m_pPath->setReadOnly(true);
    m_pPath->setStyleSheet(QStringLiteral(
        "QLineEdit{font-family: Arial; font-size: 12pt; border: 0px; background: white; color: black}"));
    m_pPath->setGeometry(m_pPathBackground->geometry());
    m_pPath->setText(m_sSavePath);

    m_pChange = new QPushButton(this);
    m_pChange->setObjectName(QStringLiteral("ChangePath"));
    SetPictures(m_pChange, 710, 95, "btn_download_change");

    m_pTotals = MakeWhiteLabel(this, QRect(30, 125, size.width() - 60, 20));

    m_pListHeader = new QLabel(this);
    SetLabelPixmap(m_pListHeader, 0, 160, GetGameImagePath(QStringLiteral("btn_game downloading.png")));
    // The list begins right under the header picture, so the header must have its picture before
    // its height is read.
    const int listTop = 160 + m_pListHeader->height();

    m_lstGames = new RowList(this);
    // Transparent and without a border, through the palette and the frame
    // rather than a style sheet: under a sheet every row's widgets would go
    // through Qt's style-sheet engine (see ItemWidget).
    m_lstGames->setFrameShape(QFrame::NoFrame);
    QPalette transparent = m_lstGames->palette();
    transparent.setColor(QPalette::Base, Qt::transparent);
    transparent.setColor(QPalette::Window, Qt::transparent);
    m_lstGames->setPalette(transparent);
    m_lstGames->viewport()->setAutoFillBackground(false);
    m_lstGames->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Leaves 8 pixels free at the bottom. On a page 590 high with the list top at 200, the list is
    // 382 high; a page too short for the header gives 0 instead of a negative height.
    m_lstGames->setGeometry(5, listTop, size.width() - 10, std::max(0, size.height() - 8 - listTop));

    // Over the list header's right end.
    m_pUpdateAll = new QPushButton(this);
    m_pUpdateAll->setObjectName(QStringLiteral("Move_Game_Path"));
    SetPictures(m_pUpdateAll, 0, 162, "btn_download_renew_all");
    // Aligns the right edges of the two buttons, once the pictures are set and the width can be
    // read. QRect::right() is one less than x plus width, hence the 1: a Change button at 710 and
    // 100 wide ends at 810, so a button 120 wide goes to 690.
    m_pUpdateAll->move(m_pChange->geometry().right() + 1 - m_pUpdateAll->width(), 162);
    m_pUpdateAll->hide();

    connect(m_pChange, &QPushButton::clicked, this, &DownloadManager::On_SelectPath);
    connect(m_pUpdateAll, &QPushButton::clicked, this, &DownloadManager::On_UpdateAll);
    // Last, because it reads the list's row count and writes into the totals label.
    SetTotalSize(0.0f);
}

DownloadManager::~DownloadManager() {
    // The rows go first: their widgets point into copies the rows own.
    Clear();
    s_Instance.Forget(this);
}

int DownloadManager::RowCount() const { return m_lstGames->count(); }

// Null both for an index out of range and for an entry that is not a DownloadListItem, so callers
// must test the result.
DownloadListItem* DownloadManager::Row(int index) const { return dynamic_cast<DownloadListItem*>(m_lstGames->item(index)); }

DownloadListItem* DownloadManager::RowAt(int index) const {
    auto* row = Row(index);
    if (!row) qDebug().noquote() << "DownloadManager , [Error] pDnItem == NULL";
    return row;
}

// Goes from the end because removing a row shifts only the rows behind it, which have been
// visited. The visitor returns false to stop. Rows without a game are removed on the way, so even
// a lookup through here can shorten the list.
void DownloadManager::ForEachRowBackwards(const std::function<bool(DownloadListItem*)>& visit) {
    for (int i = m_lstGames->count() - 1; i >= 0; --i) {
        if (i >= m_lstGames->count()) continue;  // a visit removed rows
        DownloadListItem* row = RowAt(i);
        if (!row) continue;
        if (!row->GetGameItem()) {
            qDebug().noquote() << "DownloadManager , clsGameItem == NULL";
            RemoveRow(i);
            continue;
        }
        if (!visit(row)) return;
    }
}

// Null for a blank item or when no row matches. The visitor returns true to go on past rows with
// another ID and false once the row is found.
DownloadListItem* DownloadManager::GetItem(GameItem* pItem) {
    if (IsBlank(pItem)) return nullptr;
    const QString id = pItem->GameID;
    DownloadListItem* found = nullptr;
    ForEachRowBackwards([&](DownloadListItem* row) {
        if (row->GetGameItem()->GameID != id) return true;
        found = row;
        return false;
    });
    return found;
}

bool DownloadManager::IsDownloadListItemExist(GameItem* pItem) {
    if (IsBlank(pItem)) return false;
    qDebug().noquote().nospace() << "DownloadManager::IsDownloadListItemExist , exist GameID = " << pItem->GameID;
    return GetItem(pItem) != nullptr;
}

bool DownloadManager::IsItemPaused(GameItem* pItem) {
    DownloadListItem* row = GetItem(pItem);
    return row && row->IsPaused();
}

// A row counts when its widget is transferring or when its status is other than None, Installed or
// Deleted, so a game can count with no bytes moving. A row without a shown game is taken as None.
// On_SelectPath refuses to change the folder while this is true.
bool DownloadManager::IsItemDownloading() {
    bool downloading = false;
    ForEachRowBackwards([&](DownloadListItem* row) {
        const GameItem* shown = row->ShownGameItem();
        const int status = shown ? shown->DownloadStatus : Code(PackageState::None);
        downloading = row->IsTransferring() ||
                      (status != Code(PackageState::None) && status != Code(PackageState::Installed) &&
                       status != Code(PackageState::Deleted));
        // Stops at the first hit; a further visit would overwrite the result.
        return !downloading;
    });
    return downloading;
}

// Keeps one row per GameID: a known game has its row updated, and only a new one gets a row,
// connections and an entry in m_GameIDs.
void DownloadManager::Add(GameItem* pItem) {
    if (IsBlank(pItem)) return;
    if (DownloadListItem* row = GetItem(pItem)) {
        qDebug().noquote().nospace() << "DownloadManager::Add , exist GameID = " << pItem->GameID << ", return";
        row->SetGameItem(pItem);
        return;
    }
    qDebug().noquote().nospace() << "DownloadManager::Add , Add GameID = " << pItem->GameID
                                 << " , GameName = " << pItem->GameName;
    DownloadListItem* row = nullptr;
    {
        // Covers only the making of the row; the block ends the hold before the rows are
        // refreshed.
        RowList::Hold hold(m_lstGames);
        row = new DownloadListItem(m_lstGames, pItem, m_Info);
    }
    qDebug().noquote().nospace() << "DownloadManager::Add , m_lstGames count : " << m_lstGames->count();
    // Queued because the slot may remove this very row: the widget's code that raised the signal
    // finishes first.
    connect(row, &DownloadListItem::HasRemoveGameItem, this, &DownloadManager::On_HasRemoveGameItem,
            Qt::QueuedConnection);
    connect(row, &DownloadListItem::ItemDownloaded, this, &DownloadManager::On_ItemDownloaded);
    connect(row, &DownloadListItem::PlayGame, this, &DownloadManager::On_PlayGame);
    connect(row, &DownloadListItem::HasTAVIGameUpdate, this, &DownloadManager::On_HasTAVIGameUpdate);
    connect(row, &DownloadListItem::UpdateGame, this, &DownloadManager::On_UpdateGame);
    connect(row, &DownloadListItem::PauseUpdateGame, this, &DownloadManager::PauseUpdateGame);
    if (!m_GameIDs.contains(pItem->GameID)) m_GameIDs.append(pItem->GameID);
    RefreshItems();
}

void DownloadManager::UpdateItem(GameItem* pItem) {
    if (DownloadListItem* row = GetItem(pItem)) row->SetGameItem(pItem);
}

// Goes straight to the widget, past the row's SetGameItem: the row's own copy is not assigned
// here, and no update is started or offered. UpdateItem takes the full way.
void DownloadManager::UpdateGameCopy(GameItem* pItem) {
    DownloadListItem* row = GetItem(pItem);
    if (row && row->Widget()) row->Widget()->SetGameItem(pItem);
}

void DownloadManager::StartItemUpdate(GameItem* pItem) {
    if (DownloadListItem* row = GetItem(pItem)) row->StartUpdate();
}

void DownloadManager::SetItemRowState(GameItem* pItem, int iState) {
    if (DownloadListItem* row = GetItem(pItem)) row->SetRowState(iState);
}

void DownloadManager::RemoveItem(GameItem* pItem) {
    if (IsBlank(pItem)) return;
    for (int i = 0; i < m_lstGames->count(); ++i) {
        DownloadListItem* row = Row(i);
        if (row && row->GetGameItem() && row->GetGameItem()->GameID == pItem->GameID) {
            RemoveRow(i);
            return;
        }
    }
}

// Takes the row out at once but destroys it later. Returns false for an index outside the list.
bool DownloadManager::RemoveRow(int index) {
    if (index < 0 || index >= m_lstGames->count()) return false;
    // takeItem gives up the list's ownership, so the entry has to be deleted here.
    QListWidgetItem* entry = m_lstGames->takeItem(index);
    if (auto* row = dynamic_cast<DownloadListItem*>(entry)) {
        // The row lives on until the event loop deletes it, and its signals must not reach the
        // page in the meantime.
        disconnect(row, nullptr, this, nullptr);
        // Later: the row may be the one whose signal brought us here.
        row->deleteLater();
    } else {
        // A plain list entry is no QObject and has no deleteLater.
        delete entry;
    }
    return true;
}

// Removes one row at most, the last with this ID, and tells whether it did.
bool DownloadManager::RemoveRowByGameID(const QString& sGameID) {
    if (sGameID.isEmpty()) return false;
    for (int i = m_lstGames->count() - 1; i >= 0; --i) {
        DownloadListItem* row = Row(i);
        if (row && row->GetGameItem() && row->GetGameItem()->GameID == sGameID) return RemoveRow(i);
    }
    return false;
}

// Taking from the end leaves the remaining indexes valid. The hold keeps the list from placing the
// remaining widgets again after each removal.
void DownloadManager::Clear() {
    RowList::Hold hold(m_lstGames);
    for (int i = m_lstGames->count() - 1; i >= 0; --i) {
        // At the end of the page there is no later.
        QListWidgetItem* entry = m_lstGames->takeItem(i);
        // Cut off before the delete, so that nothing raised while the row goes down calls into a
        // page that may itself be in its destructor.
        if (auto* row = dynamic_cast<DownloadListItem*>(entry)) disconnect(row, nullptr, this, nullptr);
        delete entry;
    }
}

// The game count is read from the list at this moment, so call this after rows were added or
// removed; RefreshItems does not renew the text. The size is written with two decimals, 1536.5 as
// "1536.50".
void DownloadManager::SetTotalSize(float fMB) {
    m_fTotalSize = fMB;
    m_pTotals->setText(tr("There are %1 Games\tTotal Downloaded Size is %2 MB")
                           .arg(m_lstGames->count())
                           .arg(QString::number(double(fMB), 'f', 2)));
}

// The empty ID refreshes the rows without adding anything to m_GameIDs.
void DownloadManager::RefreshItems() { On_ItemDownloaded(QString()); }

// Refreshes every visible row whose game is on its way, not just the one named; the ID serves only
// to record the game.
void DownloadManager::On_ItemDownloaded(QString sGameID) {
    for (int i = 0; i < m_lstGames->count(); ++i) {
        DownloadListItem* row = Row(i);
        if (!row) continue;
        const GameItem* shown = row->ShownGameItem();
        // Rows of games on their way (1, 4, 17, 20): a test of the bits 0x1
        // and 0x4 together matched no state at all. The status first: asking
        // the view whether a row is hidden costs more, and every Add
        // refreshes the whole page.
        if (shown && tavi::catalogue::IsDownloadingCode(shown->DownloadStatus) && !row->isHidden())
            row->RefreshInfo();
    }
    if (!sGameID.trimmed().isEmpty() && !m_GameIDs.contains(sGameID)) m_GameIDs.append(sGameID);
}

void DownloadManager::On_HasRemoveGameItem(QString sGameID, bool bRecount, bool bDeleteGame) {
    Q_UNUSED(bRecount);
    qDebug().noquote().nospace() << "DownloadManager::On_HasRemoveGameItem , Remove Game : " << sGameID;
    // Without bDeleteGame the row stays and only the cancel is passed on. With it, the row goes
    // before CancelDownload is emitted; DownloadCoordinator::Cancel adds it again if the game is
    // still installed afterwards.
    if (bDeleteGame && !sGameID.isEmpty() && m_GameIDs.contains(sGameID)) {
        m_GameIDs.removeAt(m_GameIDs.lastIndexOf(sGameID));
        RemoveRowByGameID(sGameID);
    }
    emit CancelDownload(sGameID, bDeleteGame);
    // After the emit, so that changes made by directly connected receivers are already in the
    // rows.
    RefreshItems();
}

void DownloadManager::On_PlayGame(QString sGameID) { emit PlayGame(sGameID); }

void DownloadManager::On_UpdateGame(QString sGameID) { emit UpdateGame(sGameID); }

void DownloadManager::On_HasTAVIGameUpdate() { m_pUpdateAll->show(); }

void DownloadManager::On_UpdateAll() {
    // Hidden before the rows are asked, so that a row reporting an update during the loop can show
    // the button again.
    m_pUpdateAll->hide();
    // A receiver of a row's request may change the list meanwhile.
    std::vector<QPointer<DownloadListItem>> rows;
    // Collected first, because indexes would shift if the list changed during the loop. A QPointer
    // turns null when its row is destroyed, and such rows are skipped below.
    for (int i = 0; i < m_lstGames->count(); ++i)
        if (DownloadListItem* row = Row(i)) rows.emplace_back(row);
    for (const QPointer<DownloadListItem>& row : rows)
        if (row) row->ResumeOrUpdate();
    emit UpdateAllGame(QStringList());
}

void DownloadManager::On_ItemChanged(QListWidgetItem* item) {
    Q_UNUSED(item);
    m_pPath->clear();
}
