// The download row's widget: its layout, the icon rule, the row-state table
// and the information line. The downloader and the buttons are in
// itemwidget_actions.cpp.
#include <tavi/catalogue/itemwidget.h>

#include <tavi/catalogue/gamelistitem.h>
#include <tavi/catalogue/httpobj.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/widgethelper.h>

#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QtDebug>

#include <algorithm>
#include <cstdint>

using tavi::catalogue::Code;
using tavi::catalogue::PackageState;

namespace {

// Rows carry no style sheet, nor does their list: under one, Qt works out
// the look of every widget of every row through its style-sheet engine,
// which made a page of a thousand rows take seconds to fill. The buttons
// draw their pictures themselves, the bar and the labels use palettes.

// A button drawn from its three pictures (normal, "_over", "_click"),
// stretched over it as SetButtonStyle's border images are, at the normal
// picture's size.
class PictureButton : public QPushButton {
public:
    PictureButton(QWidget* parent, const QString& base) : QPushButton(parent) {
        setObjectName(base);
        m_Normal = LoadCachedPixmap(GetGameImagePath(base + QStringLiteral(".png")));
        m_Over = LoadCachedPixmap(GetGameImagePath(base + QStringLiteral("_over.png")));
        m_Click = LoadCachedPixmap(GetGameImagePath(base + QStringLiteral("_click.png")));
        setAttribute(Qt::WA_Hover);
        setFont(GetDefaultFont());
        setCursor(Qt::PointingHandCursor);
        resize(m_Normal.isNull() ? QSize(0, 0) : m_Normal.size());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const QPixmap* picture = &m_Normal;
        if (isEnabled() && isDown() && !m_Click.isNull())
            picture = &m_Click;
        else if (isEnabled() && underMouse() && !m_Over.isNull())
            picture = &m_Over;
        if (picture->isNull()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(rect(), *picture);
    }

private:
    QPixmap m_Normal, m_Over, m_Click;
};

// Visibility of a button in a row state: kept as it is, shown or hidden.
enum class Vis : std::uint8_t { Keep, Show, Hide };
// Which of Remove and Cancel lies on top.
enum class Top : std::uint8_t { Keep, Cancel, Remove };
// What a state does to the bar.
enum class Bar : std::uint8_t {
    Downloading,  // to its minimum; hidden when installed and not an update download
    Hidden,
    Paused,       // hidden when installed and no update runs
    Installed,    // to its maximum, then the information line decides
};

struct StateLook {
    Vis play, pause, cont, update, remove, cancel;
    Top top;
    Bar bar;
};

// States 1 to 5 and 7; state 6 has rules of its own.
constexpr StateLook kDownloading{Vis::Hide, Vis::Show, Vis::Hide, Vis::Hide,
                                 Vis::Keep, Vis::Show, Top::Cancel, Bar::Downloading};
constexpr StateLook kReadyToPlay{Vis::Show, Vis::Hide, Vis::Hide, Vis::Hide,
                                 Vis::Show, Vis::Hide, Top::Keep,   Bar::Hidden};
constexpr StateLook kPaused{Vis::Hide, Vis::Hide, Vis::Show, Vis::Hide,
                            Vis::Keep, Vis::Show, Top::Cancel, Bar::Paused};
constexpr StateLook kDownloadingKeepUpdate{Vis::Hide, Vis::Show, Vis::Hide, Vis::Keep,
                                           Vis::Keep, Vis::Show, Top::Cancel, Bar::Downloading};
constexpr StateLook kInstalled{Vis::Show, Vis::Hide, Vis::Hide, Vis::Hide,
                               Vis::Keep, Vis::Keep, Top::Remove, Bar::Installed};
constexpr StateLook kUpdateCancelled{Vis::Show, Vis::Hide, Vis::Hide, Vis::Show,
                                     Vis::Keep, Vis::Keep, Top::Remove, Bar::Hidden};

const StateLook& LookOf(int state) {
    switch (state) {
    case ItemWidget::State_Downloading: return kDownloading;
    case ItemWidget::State_ReadyToPlay: return kReadyToPlay;
    case ItemWidget::State_Paused: return kPaused;
    case ItemWidget::State_Installed: return kInstalled;
    case ItemWidget::State_UpdateCancelled: return kUpdateCancelled;
    default: return kDownloadingKeepUpdate;
    }
}

void Apply(QPushButton* button, Vis v) {
    if (v == Vis::Show)
        button->show();
    else if (v == Vis::Hide)
        button->hide();
}

bool IsUpdateStatusValue(int status) {
    return status == Code(PackageState::UpdateStarted) || status == Code(PackageState::UpdateTransferring);
}

QPushButton* MakeButton(QWidget* parent, int x, int y, const char* name) {
    auto* button = new PictureButton(parent, QString::fromLatin1(name));
    button->move(x, y);
    return button;
}

QLabel* MakeTextLabel(QWidget* parent, const QRect& place, int pointSize) {
    auto* label = new QLabel(parent);
    // Catalogue texts stay plain text.
    label->setTextFormat(Qt::PlainText);
    QFont font = GetDefaultFont();
    font.setPointSize(pointSize);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    // In the list's viewport a label draws with the Text role.
    palette.setColor(QPalette::Text, Qt::white);
    label->setPalette(palette);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setGeometry(place);
    return label;
}

}  // namespace

ItemWidget::ItemWidget(QWidget* parent, GameItem* pItem, const AppInfo& info)
    : QWidget(parent), m_Info(info) {
    if (pItem) {
        m_Game = *pItem;
        m_pItem = &m_Game;
        m_sGameID = m_Game.GameID;
    }
    // The list stretches its entries' widgets to its width; a row keeps
    // its own.
    setFixedSize(kWidth, kHeight);

    m_lblIcon = new QLabel(this);
    m_lblIcon->setGeometry(30, 5, 77, 77);
    // As a background image: from the top left corner, not scaled.
    m_lblIcon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_lblName = MakeTextLabel(this, QRect(117, 5, 146, 38), 12);
    m_lblInfo = MakeTextLabel(this, QRect(117, 53, 146, 38), 8);
    if (m_pItem) m_lblName->setText(m_pItem->GameName);

    m_pProgress = new QProgressBar(this);
    m_pProgress->setGeometry(273, 27, 389, 32);
    m_pProgress->setAlignment(Qt::AlignCenter);
    QPalette bar = m_pProgress->palette();
    bar.setColor(QPalette::Base, Qt::transparent);
    bar.setColor(QPalette::Text, Qt::white);
    bar.setColor(QPalette::Highlight, QColor(0x3b, 0x7d, 0xd8));
    m_pProgress->setPalette(bar);
    m_pProgress->setRange(0, kInitialProgressMax);
    m_pProgress->setValue(0);

    // Made in this order, so the later of each shared place starts on top.
    m_btnPlay = MakeButton(this, 668, 30, "btn_download_play");
    m_btnPause = MakeButton(this, 668, 30, "btn_download_pause");
    m_btnContinue = MakeButton(this, 668, 30, "btn_download_continue");
    m_btnUpdate = MakeButton(this, 668, 60, "btn_download_renew");
    m_btnRemove = MakeButton(this, 769, 30, "btn_download_remove");
    m_btnCancel = MakeButton(this, 769, 30, "btn_download_cancel");
    ApplyIconRule();

    // Queued: a handler may remove the row, which must not happen inside
    // the button's own click.
    connect(m_btnPlay, &QPushButton::clicked, this, &ItemWidget::On_PlayGame, Qt::QueuedConnection);
    connect(m_btnPause, &QPushButton::clicked, this, &ItemWidget::On_Pause, Qt::QueuedConnection);
    connect(m_btnContinue, &QPushButton::clicked, this, &ItemWidget::On_Continue, Qt::QueuedConnection);
    connect(m_btnUpdate, &QPushButton::clicked, this, &ItemWidget::On_UpdateGame, Qt::QueuedConnection);
    connect(m_btnRemove, &QPushButton::clicked, this, &ItemWidget::On_Remove, Qt::QueuedConnection);
    connect(m_btnCancel, &QPushButton::clicked, this, &ItemWidget::On_Cancel, Qt::QueuedConnection);
    m_pHttp = HttpObj::GetInstance();
    ConnectDownloader();
    qDebug().noquote().nospace() << "ItemWidget::ItemWidget , Init Game Item (" << m_sGameID
                                 << ") widget in Download Manager Page";

    SetRowState(State_ReadyToPlay, 0);
    if (m_pItem && QFileInfo(m_pItem->ExeName).isFile()) m_pProgress->setValue(kInitialProgressMax);
    if (!m_pItem)
        SetRowState(State_Paused, 0);
    else if (!IsUpdateStatusValue(m_pItem->DownloadStatus))
        SetRowState(m_pItem->UserPauseTAVIGameUpdate ? State_Paused
                    : IsInstalled()                  ? State_Installed
                                                     : State_Downloading,
                    0);
}

ItemWidget::~ItemWidget() {
    // By handle: disconnecting by sender and receiver walks every row's
    // connections of the downloader.
    DisconnectProgress();
    for (const QMetaObject::Connection& connection : m_DownloaderConnections) disconnect(connection);
}

void ItemWidget::SetGameItem(GameItem* pItem) {
    if (!pItem) return;
    if (pItem != &m_Game) m_Game = *pItem;
    m_pItem = &m_Game;
    m_sGameID = m_Game.GameID;
}

QString ItemWidget::GetGameID() const { return m_pItem ? m_pItem->GameID : QString(); }

QString ItemWidget::GetExeFolder() const {
    if (!m_pItem) return QString();
    const QString& exe = m_pItem->ExeName;
    const qsizetype slash = std::max(exe.lastIndexOf(QLatin1Char('/')), exe.lastIndexOf(QLatin1Char('\\')));
    return slash < 0 ? QString() : exe.left(slash);
}

bool ItemWidget::IsAbove(const QPushButton* top, const QPushButton* other) const {
    const QObjectList& order = children();
    return order.indexOf(const_cast<QPushButton*>(top)) > order.indexOf(const_cast<QPushButton*>(other));
}

bool ItemWidget::IsInstalled() const {
    return m_pItem && m_pItem->IsAppInstalled(m_Info.m_GamesFolder, m_Info.m_AppDataPath);
}

bool ItemWidget::IsUpdateStatus() const { return m_pItem && IsUpdateStatusValue(m_pItem->DownloadStatus); }

void ItemWidget::ApplyIconRule() {
    QString picture;
    bool own = false;
    if (m_pItem) {
        own = m_pItem->HasPictures(m_Info.m_GamesPath);
        if (own) {
            picture = m_pItem->GetPicturePath(m_Info.m_GamesPath, GameItem::PicMainSmall);
        } else {
            picture = GetGameImagePath(GameListItem::GenreIconName(m_pItem->GameType));
            if (!QFileInfo(picture).isFile()) picture = GetGameImagePath(QStringLiteral("icon_others.png"));
        }
    }
    if (picture == m_sIconPath) {
        m_btnPlay->setEnabled(own);
        return;
    }
    m_sIconPath = picture;
    // Genre icons are shared by many rows; a game's own picture is its own.
    const QPixmap pixmap = picture.isEmpty() ? QPixmap() : own ? QPixmap(picture) : LoadCachedPixmap(picture);
    if (pixmap.isNull())
        m_lblIcon->clear();
    else
        m_lblIcon->setPixmap(pixmap);
    m_btnPlay->setEnabled(own);
}

void ItemWidget::SetBarRange(int maximum, int value) {
    m_pProgress->setRange(0, std::max(0, maximum));
    m_pProgress->setValue(std::clamp(value, 0, m_pProgress->maximum()));
}

void ItemWidget::SetRowState(int iStatus, int DnType) {
    qDebug().noquote().nospace() << "ItemWidget::SetRowState , GameID = " << m_sGameID << " , iStatus:" << iStatus
                                 << " , DnType:" << DnType;
    const bool installed = IsInstalled();
    const bool userPaused = m_pItem && m_pItem->UserPauseTAVIGameUpdate;
    const int status = m_pItem ? m_pItem->DownloadStatus : Code(PackageState::None);

    if (iStatus == State_UpdateAvailable) {
        if (installed) {
            if (userPaused) {
                SetBarRange(m_pItem->CurrentTotalSize, m_pItem->CurrentDownloadSize);
                m_btnUpdate->hide();
                m_btnPause->hide();
                m_btnPlay->hide();
                m_btnContinue->show();
                m_btnRemove->show();
                m_btnCancel->show();
                m_btnCancel->raise();
                m_pProgress->setVisible(m_pItem->hasUpdate());
            } else if (!m_bPaused) {
                m_btnUpdate->show();
                emit HasTAVIGameUpdate();
            }
        }
    } else {
        const StateLook& look = LookOf(iStatus);
        Apply(m_btnPlay, look.play);
        Apply(m_btnPause, look.pause);
        Apply(m_btnContinue, look.cont);
        Apply(m_btnUpdate, look.update);
        Apply(m_btnRemove, look.remove);
        Apply(m_btnCancel, look.cancel);
        if (look.top == Top::Cancel)
            m_btnCancel->raise();
        else if (look.top == Top::Remove)
            m_btnRemove->raise();

        switch (look.bar) {
        case Bar::Downloading:
            m_pProgress->setValue(m_pProgress->minimum());
            m_pProgress->setVisible(!(installed && DnType != 3));
            // An update download that was running shows as paused, once.
            if (!m_bPaused && status == Code(PackageState::UpdateTransferring)) {
                m_btnContinue->show();
                m_btnContinue->raise();
                m_bPaused = true;
            }
            break;
        case Bar::Hidden: m_pProgress->hide(); break;
        case Bar::Paused: m_pProgress->setVisible(!(installed && !IsUpdateStatusValue(status))); break;
        case Bar::Installed:
            m_pProgress->setValue(m_pProgress->maximum());
            RefreshInfo();
            break;
        }
    }

    if (m_pItem && iStatus != State_ReadyToPlay && iStatus != State_Paused && !userPaused &&
        IsUpdateStatusValue(status) && m_pItem->hasUpdate()) {
        m_btnUpdate->show();
        emit HasTAVIGameUpdate();
    }
}

void ItemWidget::RefreshInfo() {
    if (!m_pItem) return;
    const bool installed = IsInstalled();
    if (installed) {
        // Only an installed game's folder is measured: the line shows
        // nothing else.
        QFileInfo folder(m_pItem->ExePath);
        QDateTime created = folder.birthTime();
        if (!created.isValid()) created = folder.lastModified();
        qint64 bytes = 0;
        if (!m_pItem->ExePath.trimmed().isEmpty()) GetFolderSize(m_pItem->ExePath, true, false, &bytes);
        m_lblInfo->setText(tr("%1\t%2 MB")
                               .arg(created.toString(QStringLiteral("yyyy/MM/dd")))
                               .arg(QString::number(double(bytes) / 1048576.0, 'f', 2)));
        m_pProgress->hide();
        qDebug().noquote().nospace() << "ItemWidget::RefreshInfo , " << m_pItem->GameName << "(" << m_sGameID
                                     << ") has detected installed.";
    } else {
        m_lblInfo->clear();
        m_pProgress->show();
        qDebug().noquote().nospace() << "ItemWidget::RefreshInfo , " << m_pItem->GameName << "(" << m_sGameID
                                     << ") has detected not installed.";
    }
    m_btnPlay->setEnabled(installed);
    ApplyIconRule();
}
