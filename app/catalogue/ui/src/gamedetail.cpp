/*
 * Shows a single game in full: title, big picture, stars, device icons, four buttons and a tab
 * area. SetGameItem copies the game into m_GameItem, and the drawing helpers and click handlers
 * then work on that copy, so it has to run before the panel shows anything useful.
 * switchExcuteStatus turns the copy's DownloadStatus into the look of the action button, and
 * OnPlayClicked moves that status on and calls it again. The click handlers start no game or
 * download themselves; they send DetailAction with a further copy of the game.
 */
#include <tavi/catalogue/gamedetail.h>

#include "devicepictures.h"

#include <tavi/catalogue/detailtab.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/widgethelper.h>

#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QtDebug>

using tavi::catalogue::Code;
using tavi::catalogue::PackageState;

// ShowDevices hands its loop index to DevicePictureName, so both sides must agree on the number of
// devices; a mismatch stops the build.
static_assert(GameDetail::kDeviceCount == tavi::catalogue::kDeviceIconCount);

namespace {

const QString kTitleStyle = QStringLiteral("QLabel{font: 14pt; color: white}");
const QRect kPicture(33, 62, GameDetail::kPictureWidth, GameDetail::kPictureHeight);
const QPoint kTabPlace(300, 65);
const QPoint kAddPlace(36, 320);
const QPoint kActionPlace(159, 320);
const QPoint kUploadPlace(36, 366);
const QPoint kEditorPlace(159, 366);
// The panel's size when its background picture is missing.
const QSize kDefaultPanelSize(883, 420);

// Device icons at y 265, in the order of GameListItem::Device; speech,
// keyboard and mouse are placed but never shown.
constexpr int kDeviceY = 265;
// The index is the device, not the position from the left, so the values are out of order. With
// the flags below, devices 1, 2 and 3 are visible at x 148, 178 and 118, which reads 3, 1, 2 on
// screen.
constexpr int kDeviceX[GameDetail::kDeviceCount] = {100, 148, 178, 118, 190, 160};
constexpr bool kDeviceShown[GameDetail::kDeviceCount] = {false, true, true, true, false, false};

// base + ".png", "_over.png", "_click.png"; or base + "_grey.png" in every
// state.
void SetPictures(QPushButton* button, QPoint at, const char* base) {
    const QString name = QString::fromLatin1(base);
    SetButtonStyle(button, at.x(), at.y(), name + QStringLiteral(".png"), name + QStringLiteral("_over.png"),
                   name + QStringLiteral("_click.png"), QString(), QString());
}

// The same picture for all three states means the button does not react to hover or press. This
// changes the look alone; callers must also call setEnabled(false), or the grey button still sends
// clicks.
void SetGrey(QPushButton* button, QPoint at, const char* base) {
    const QString grey = QString::fromLatin1(base) + QStringLiteral("_grey.png");
    SetButtonStyle(button, at.x(), at.y(), grey, grey, grey, QString(), QString());
}

QLabel* PlainLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    // Catalogue texts never become rich text that could load pictures.
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

// Builds the child widgets once; later calls only restyle, fill and show or hide them. Siblings
// made later lie on top, so the order here matters: the title has to follow the header bar, and
// the notice has to follow the picture whose corner it shares.
GameDetail::GameDetail(const AppInfo& info, ShellOpen& shell, QWidget* parent,
                       tavi::catalogue::DeviceKindQuery deviceKind)
    : QWidget(parent), m_Info(info) {
    m_pBackground = PlainLabel(this);
    SetLabelPixmap(m_pBackground, 0, 0, GetGameImagePath(QStringLiteral("GameDetailBackGround.png")));
    m_pWindow = PlainLabel(this);
    SetLabelPixmap(m_pWindow, 25, 230, GetGameImagePath(QStringLiteral("gameDetail_windowBg_s.png")));
    m_pHeader = PlainLabel(this);
    SetLabelPixmap(m_pHeader, 0, 0, GetGameImagePath(QStringLiteral("myGame_m_bar.png")));

    m_pTitle = PlainLabel(this);
    SetLabelText(m_pTitle, 30, 5, 500, 25, QString());
    m_pTitle->setStyleSheet(kTitleStyle);
    m_pPicture = PlainLabel(this);
    m_pPicture->setGeometry(kPicture);
    m_pNotice = PlainLabel(this);
    SetLabelPixmap(m_pNotice, kPicture.x(), kPicture.y(),
                   GetGameImagePath(QStringLiteral("support_games_uninstall.png")));
    // A child appears together with its parent unless it was hidden explicitly, so the notice
    // stays hidden until SetGameItem asks for it.
    m_pNotice->hide();

    for (QLabel*& icon : m_DeviceIcons) icon = PlainLabel(this);
    for (QLabel*& star : m_Stars) star = PlainLabel(this);

    m_pAdd = new QPushButton(this);
    SetPictures(m_pAdd, kAddPlace, "btn_big_add");
    m_pAction = new QPushButton(this);
    SetPictures(m_pAction, kActionPlace, "btn_big_start");
    m_pUpload = new QPushButton(this);
    SetGrey(m_pUpload, kUploadPlace, "btn_big_upload");
    m_pUpload->setEnabled(false);
    m_pEditor = new QPushButton(this);
    SetGrey(m_pEditor, kEditorPlace, "btn_big_pro");
    m_pEditor->setEnabled(false);

    m_pDetailTab = new DetailTab(m_Info, shell, this, std::move(deviceKind));
    m_pDetailTab->move(kTabPlace);

    // Queued: the home page may hide the panel or show another game in
    // response, which must not happen inside the click's own handling.
    connect(m_pAdd, &QPushButton::clicked, this, &GameDetail::OnAddClicked, Qt::QueuedConnection);
    connect(m_pAction, &QPushButton::clicked, this, &GameDetail::OnPlayClicked, Qt::QueuedConnection);
    connect(m_pUpload, &QPushButton::clicked, this, &GameDetail::OnUploadClicked, Qt::QueuedConnection);
    connect(m_pEditor, &QPushButton::clicked, this, &GameDetail::OnEditorClicked, Qt::QueuedConnection);

    resize(m_pBackground->pixmap().isNull() ? kDefaultPanelSize : m_pBackground->size());
}

GameDetail::~GameDetail() = default;

// The item is taken by reference because the status reset at the top is written back to the
// caller's game. Changes made later, by switchExcuteStatus or a click, reach only the panel's
// copy.
void GameDetail::SetGameItem(GameItem& item, const QString& language) {
    // An installed game with an update waiting goes back to None. Left at Installed, it would
    // match the first case in switchExcuteStatus and get the start button; with None and a
    // download link it reaches btn_big_update.
    if (item.IsNeedUpdateFlag && item.DownloadStatus == Code(PackageState::Installed))
        item.DownloadStatus = Code(PackageState::None);
    m_GameItem = item;
    // The tab receives the address of the member, so the copy has to be filled first, and the tab
    // must know the game before ShowTab selects a page.
    m_pDetailTab->SetGameItem(&m_GameItem);
    // Always a page of this game, even without a language to name.
    m_pDetailTab->ShowTab(DetailTab::Tab_Operation, language.isEmpty() ? QStringLiteral("-") : language);

    const bool installed = m_GameItem.IsAppInstalled(m_Info.m_GamesFolder, m_Info.m_AppDataPath);
    m_pNotice->hide();
    QString title = m_GameItem.GameName;
    if (!installed) {
        title += QLatin1Char(' ') + tr("(Not Installed)");
        // The notice covers the picture only for a missing game of this type. It was hidden a few
        // lines earlier, so the notice of the previous game cannot remain.
        if (m_GameItem.PlayGameType == QLatin1String("3")) m_pNotice->show();
    }
    SetLabelText(m_pTitle, 30, 5, 500, 25, title);
    m_pTitle->setStyleSheet(kTitleStyle);

    switchExcuteStatus(m_GameItem);
    ShowStars();
    ShowPicture();
    ShowDevices();

    const QString commandFile = GetGameCommandXmlPath(m_GameItem.GameID, language);
    // The editor button works only for a game with a non-blank id whose command file exists for
    // this language. isFile also turns down a folder of that name.
    if (!m_GameItem.GameID.trimmed().isEmpty() && !commandFile.isEmpty() && QFileInfo(commandFile).isFile()) {
        SetPictures(m_pEditor, kEditorPlace, "btn_big_pro");
        m_pEditor->setEnabled(true);
    } else {
        SetGrey(m_pEditor, kEditorPlace, "btn_big_pro");
        m_pEditor->setEnabled(false);
    }

    // Both branches set picture and enabled state, because the panel is reused and the previous
    // game or OnAddClicked may have left the button grey.
    if (m_GameItem.IsMyGame) {
        SetGrey(m_pAdd, kAddPlace, "btn_big_add");
        m_pAdd->setEnabled(false);
    } else {
        SetPictures(m_pAdd, kAddPlace, "btn_big_add");
        m_pAdd->setEnabled(true);
    }
}

// Picks the action button's picture and enabled state; the first case that fits wins, so their
// order matters. The link comes from m_GameItem and the status from the parameter, which are the
// same object for the callers here.
void GameDetail::switchExcuteStatus(GameItem& item) {
    const QString link = m_GameItem.GetDownloadURL(m_Info.m_UpdateServer);
    // Without a download link the button is a plain start button, installed or not. OnPlayClicked
    // makes the same test and sends DT_Play.
    if (link.isEmpty()) {
        SetPictures(m_pAction, kActionPlace, "btn_big_start");
        m_pAction->setEnabled(true);
        return;
    }
    const bool installed = item.IsAppInstalled(m_Info.m_GamesFolder, m_Info.m_AppDataPath);
    const bool downloading = item.IsDownloading();
    // An installed game that needs no update counts as Installed whatever status it carried
    // before. The status is read into the local only after this correction.
    if (installed && !m_GameItem.IsNeedUpdateFlag) item.DownloadStatus = Code(PackageState::Installed);
    m_pAction->setEnabled(true);
    const int status = item.DownloadStatus;

    if (status == Code(PackageState::Installed) && installed) {
        SetPictures(m_pAction, kActionPlace, "btn_big_start");
    } else if (status == Code(PackageState::Started) || ((!installed || status == Code(PackageState::Deleted)) &&
                                                 !downloading && !item.DownloadStdLink.isEmpty())) {
        // Taken for Started, and for an absent or Deleted game with a DownloadStdLink and no
        // running download. A game that is not installed, with status None and such a link,
        // therefore ends here and not in the None case below.
        SetPictures(m_pAction, kActionPlace, "btn_big_download");
    } else if (status == Code(PackageState::None)) {
        SetPictures(m_pAction, kActionPlace, item.IsNeedUpdateFlag ? "btn_big_update" : "btn_big_startstd");
    } else if (downloading) {
        // Grey and disabled, so the same download cannot be requested again from this button.
        SetGrey(m_pAction, kActionPlace, "btn_big_download");
        m_pAction->setEnabled(false);
    } else {
        qDebug().noquote().nospace() << "GameDetail::switchExcuteStatus"
                                     << " , ERROR : not support gameItem.DNStatus : " << status;
        SetPictures(m_pAction, kActionPlace, "btn_big_start");
        m_pAction->setEnabled(false);
    }
}

void GameDetail::RefreshDetailTab() { m_pDetailTab->RefreshTab(); }

void GameDetail::ShowDetailTab(int tab) { m_pDetailTab->ShowTab(tab, QStringLiteral("show")); }

// Star i is full while i is below the rating: a rating of 3 fills the stars at x 700, 720 and 740.
// A negative rating fills none and one above kStarCount fills them all.
void GameDetail::ShowStars() {
    for (int i = 0; i < kStarCount; ++i)
        SetLabelPixmap(m_Stars[i], 700 + 20 * i, 10,
                       GetGameImagePath(i < m_GameItem.Star ? QStringLiteral("star_full.png")
                                                            : QStringLiteral("star_empty.png")));
}

void GameDetail::ShowPicture() {
    // A game without its own big picture shows none, never the last game's.
    m_pPicture->clear();
    const QString path = m_GameItem.GetPicturePath(m_Info.m_GamesPath, GameItem::PicMainBig);
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        QImageReader reader(path);
        // Scaled while reading; the reader's allocation limit refuses
        // pictures too large to decode.
        reader.setScaledSize(kPicture.size());
        const QImage image = reader.read();
        // A file that cannot be decoded gives a null image and leaves the label empty. Otherwise
        // the picture is stretched to the frame, whatever its proportions.
        if (!image.isNull())
            m_pPicture->setPixmap(QPixmap::fromImage(
                image.scaled(kPicture.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    }
    m_pPicture->setGeometry(kPicture);
}

void GameDetail::ShowDevices() {
    for (int d = 0; d < kDeviceCount; ++d) {
        SetLabelPixmap(m_DeviceIcons[d], kDeviceX[d], kDeviceY,
                       GetGameImagePath(tavi::catalogue::DevicePictureName(m_GameItem, d)));
        // Visibility is set last, so kDeviceShown decides whatever placing the picture did to the
        // label.
        m_DeviceIcons[d]->setVisible(kDeviceShown[d]);
    }
}

void GameDetail::Emit(Detail action) {
    // A copy: what the receiver does with it stays out of the panel's own.
    GameItem item = m_GameItem;
    emit DetailAction(action, item);
}

// Plays, starts a download or only arms the button. With a link, status None and nothing
// installed, the first press sets Started and sends nothing; the second sets Transferring and
// sends DT_Save_DN_Status.
void GameDetail::OnPlayClicked() {
    qDebug().noquote() << "GameDetail::OnPlayClicked";
    const bool noLink = m_GameItem.GetDownloadURL(m_Info.m_UpdateServer).isEmpty();
    const bool installed = m_GameItem.IsAppInstalled(m_Info.m_GamesFolder, m_Info.m_AppDataPath);
    // A reference, so assigning to it changes m_GameItem. That must happen before
    // switchExcuteStatus reads the status and before Emit copies the game.
    int& status = m_GameItem.DownloadStatus;
    if (noLink || (installed && !m_GameItem.IsNeedUpdateFlag) || status == Code(PackageState::Installed)) {
        Emit(DT_Play);
    } else if (status == Code(PackageState::Transferring) || status == Code(PackageState::Started) ||
               status == Code(PackageState::Deleted)) {
        status = Code(PackageState::Transferring);
        switchExcuteStatus(m_GameItem);
        Emit(DT_Save_DN_Status);
    } else {
        // The first press only turns the button into a download button.
        status = Code(PackageState::Started);
        switchExcuteStatus(m_GameItem);
    }
}

void GameDetail::OnAddClicked() {
    qDebug().noquote() << "OnAddClicked()";
    // Greyed before the signal goes out, so the button is already disabled when a receiver runs.
    // IsMyGame in the copy is left alone; the next SetGameItem decides the look afresh.
    SetGrey(m_pAdd, kAddPlace, "btn_big_add");
    m_pAdd->setEnabled(false);
    Emit(DT_Add);
}

void GameDetail::OnUploadClicked() {
    qDebug().noquote() << "OnUploadClicked()";
    Emit(DT_Upload);
}

void GameDetail::OnEditorClicked() {
    qDebug().noquote() << "OnEditorClicked()";
    Emit(DT_Editor);
}
