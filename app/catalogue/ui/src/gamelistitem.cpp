/*
 * Draws one game as a tile, in a home look or a my-games look, and reports clicks on it. The tile
 * holds only a pointer to a GameItem that lives elsewhere, and it writes to that item as well as
 * reading it. SetShowStyle has to come before SetGameItem, because it selects the layout and sets
 * the width the layouts measure. SetBounds, ShowProgress and SetProgress drive a bar that takes
 * the place of the stars, and SetMessage puts a text in place of the bar. Clicks end in Emit,
 * which sends onItemEvent with a copy of the game.
 */
#include <tavi/catalogue/gamelistitem.h>

#include "devicepictures.h"
#include "pictureurl.h"

#include <tavi/core/appinfo.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/widgethelper.h>

#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

using tavi::catalogue::Code;
using tavi::catalogue::PackageState;

using tavi::catalogue::BorderImageStyle;

static_assert(GameListItem::kDeviceCount == tavi::catalogue::kDeviceIconCount);

namespace {

const QString kProgramFiles = QStringLiteral("%ProgramFiles%");

const QString kNormalBarStyle = QStringLiteral(
    "QProgressBar {border: 0px solid black;text-align: top;padding: 1px;border-bottom-right-radius: "
    "0px;border-bottom-left-radius: 0px;background: QLinearGradient( x1: 0, y1: 0, x2: 1, y2: 0,stop: 0 "
    "#fff,stop: 0.4999 #eee,stop: 0.5 #ddd,stop: 1 #eee );width: 15px;color: red ;}QProgressBar::chunk "
    "{background: QLinearGradient( x1: 0, y1: 0, x2: 1, y2: 0,stop: 0 #78d,stop: 0.4999 #46a,stop: 0.5 "
    "#45a,stop: 1 #238 );border-bottom-right-radius: 0px;border-bottom-left-radius: 0px;border: 0px solid "
    "black;}");
const QString kFailureBarStyle = QStringLiteral(
    "QProgressBar {border: 1px solid red;text-align: top;padding: 1px;border-bottom-right-radius: "
    "0px;border-bottom-left-radius: 0px;background: QLinearGradient( x1: 0, y1: 0, x2: 1, y2: 0,stop: 0 "
    "#fff,stop: 0.4999 #eee,stop: 0.5 #ddd,stop: 1 #eee );width: 15px;}QProgressBar::chunk {background: "
    "QLinearGradient( x1: 0, y1: 0, x2: 1, y2: 0,stop: 0 #ff0000,stop: 1 #ff0000 "
    ");border-bottom-right-radius: 0px;border-bottom-left-radius: 0px;border: 1px solid black;}");

QString Pic(const char* name) { return QString::fromLatin1(name); }

// Restyling re-polishes the widget, which costs more than the comparison.
void SetStyleIfChanged(QWidget* w, const QString& style) {
    if (w->styleSheet() != style) w->setStyleSheet(style);
}

void SetButtonPictures(QPushButton* button, int x, int y, const char* normal, const char* hover,
                       const char* pressed) {
    SetButtonStyle(button, x, y, Pic(normal), Pic(hover), Pic(pressed), QString(), QString());
}

}  // namespace

GameListItem::GameListItem(const AppInfo& info, QWidget* parent) : QWidget(parent), m_Info(info) {
    // Catalogue texts are shown as they are, never as rich text that could
    // load pictures by path.
    auto makeLabel = [this] {
        auto* label = new QLabel(this);
        label->setTextFormat(Qt::PlainText);
        return label;
    };
    m_pNameLabel = makeLabel();
    m_pTitleLabel = makeLabel();
    m_pDateLabel = makeLabel();
    m_pTypeLabel = makeLabel();
    for (QLabel*& icon : m_DeviceIcons) icon = makeLabel();

    // Made in stacking order: the loading strip over the picture, the badge
    // over both, Play over Add.
    m_pPictureButton = new QPushButton(this);
    m_pLoadingIcon = makeLabel();
    SetLabelPixmap(m_pLoadingIcon, 0, 0, GetGameImagePath(QStringLiteral("icon_loading.png")));
    // The strip must not swallow clicks meant for the picture under it.
    m_pLoadingIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The badge lies over the picture and would take its clicks, so it is a button too and is
    // connected to the same handler.
    m_pUninstalledBadge = new QPushButton(this);

    for (QLabel*& star : m_Stars) star = makeLabel();
    m_pProgressBar = new QProgressBar(this);
    m_pProgressBar->setMaximum(kInitialProgressMax);
    m_pProgressBar->setStyleSheet(kNormalBarStyle);
    m_pMessageLabel = makeLabel();
    m_pMessageLabel->setStyleSheet(QStringLiteral("QLabel{background: white; color: #0000A0;}"));
    m_pMessageLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    m_pMessageLabel->hide();

    m_pAddButton = new QPushButton(this);
    m_pAddButton->hide();
    m_pPlayButton = new QPushButton(this);
    m_pRemoveButton = new QPushButton(this);

    // Queued: the home page may hide the list and rebind the tiles in
    // response, which must not happen inside the button's own handling.
    connect(m_pPictureButton, &QPushButton::clicked, this, &GameListItem::On_Detail_Clicked,
            Qt::QueuedConnection);
    connect(m_pUninstalledBadge, &QPushButton::clicked, this, &GameListItem::On_Detail_Clicked,
            Qt::QueuedConnection);
    connect(m_pPlayButton, &QPushButton::clicked, this, &GameListItem::On_Play_Clicked, Qt::QueuedConnection);
    connect(m_pRemoveButton, &QPushButton::clicked, this, &GameListItem::On_Remove_Clicked,
            Qt::QueuedConnection);
    // Direct: Add greys itself before anything else can happen.
    connect(m_pAddButton, &QPushButton::clicked, this, &GameListItem::On_Add_Clicked, Qt::DirectConnection);

    resize(kHomeWidth, kHeight);
    // A tile without a game stays invisible; the two layouts call show() once one is bound.
    hide();
}

GameListItem::~GameListItem() {
    // No click may reach a tile that is going (queued ones are dropped by Qt
    // with their receiver; direct ones are cut here).
    for (QPushButton* button :
         {m_pPictureButton, m_pUninstalledBadge, m_pPlayButton, m_pRemoveButton, m_pAddButton})
        disconnect(button, nullptr, this, nullptr);
}

// Stores the look and sets the width, but does not lay out a game that is already bound; that
// takes another SetGameItem. An unknown style keeps the old size, and SetGameItem then runs
// neither layout.
void GameListItem::SetShowStyle(int style) {
    m_ShowStyle = style;
    if (style == Style_Home)
        resize(kHomeWidth, kHeight);
    else if (style == Style_MyGames)
        resize(kMyGamesWidth, kHeight);
}

// Matches the whole genre name regardless of case: "racing" gives icon_racing.png, while "RACING
// GAME" matches no key and gives icon_others.png.
QString GameListItem::GenreIconName(const QString& gameType) {
    static const std::pair<const char*, const char*> kIcons[] = {
        {"BALL", "icon_ball.png"},     {"ACTION", "icon_action.png"}, {"SPORTS", "icon_competition.png"},
        {"FLIGHT", "icon_flight.png"}, {"RACING", "icon_racing.png"}, {"SHOOTING", "icon_shooting.png"},
        {"RPG", "icon_RPG.png"},
    };
    const QString upper = gameType.toUpper();
    for (const auto& [key, icon] : kIcons)
        if (upper == QLatin1String(key)) return QString::fromLatin1(icon);
    return QStringLiteral("icon_others.png");
}

// Binds the tile to a game, or unbinds and hides it when given null. The item is not copied, so it
// must outlive the binding, and the folder replacement in ExePath changes the caller's item.
// Calling it again with the same pointer is the way to lay the tile out afresh.
void GameListItem::SetGameItem(GameItem* item) {
    // Only a folder named at the start is replaced; the check is the
    // original one (no "%ProgramFiles%" after the first character).
    if (item && !item->ExePath.isEmpty() && item->ExePath.indexOf(kProgramFiles, 1) < 0 &&
        item->ExePath.startsWith(kProgramFiles))
        item->ExePath.replace(kProgramFiles, GetProgramFilesFolder());

    // Set before the layouts run, since they and their helpers read the game through this member
    // without a null check.
    m_pItem = item;
    // Tiles are reused, so the bar and message of the previous game have to go first. LayoutHome
    // brings the bar back if the new game is downloading.
    m_pProgressBar->hide();
    m_pMessageLabel->hide();
    if (!item) {
        hide();
    } else {
        const bool hasPictures = item->HasPictures(m_Info.m_GamesPath);
        if (m_ShowStyle == Style_Home)
            LayoutHome(hasPictures);
        else if (m_ShowStyle == Style_MyGames)
            LayoutMyGames(hasPictures);
    }
    // Done after the layout, because only then does the picture have its final place. The bar
    // takes its x and width from the picture and keeps its own y and height.
    const QRect picture = m_pPictureButton->geometry();
    const QRect bar = m_pProgressBar->geometry();
    m_pProgressBar->setGeometry(picture.x(), bar.y(), picture.width(), bar.height());
}

// Styles the picture button with the game's small picture, or with a genre icon when it has none.
// It sets no geometry; the callers do that.
void GameListItem::ShowPicture(bool hasPictures) {
    QString style;
    if (hasPictures) {
        m_pPictureButton->setCursor(Qt::PointingHandCursor);
        style = BorderImageStyle(QStringLiteral("QPushButton"),
                                 m_pItem->GetPicturePath(m_Info.m_GamesPath, GameItem::PicMainSmall));
    } else {
        m_pPictureButton->unsetCursor();
        QString icon = GetGameImagePath(GenreIconName(m_pItem->GameType));
        // A genre whose icon is missing gets the default one.
        if (!QFileInfo(icon).isFile()) icon = GetGameImagePath(QStringLiteral("icon_others.png"));
        style = BorderImageStyle(QStringLiteral("QPushButton"), icon);
    }
    SetStyleIfChanged(m_pPictureButton, style);
    // The strip means that pictures are still expected. It goes away when they are there, and also
    // when fetching them has failed.
    m_pLoadingIcon->setVisible(!hasPictures && !m_pItem->m_PicPackageFailed);
}

// A tile can be opened once the question of its pictures is settled either way. Without the second
// condition, a game whose picture package failed would stay locked.
bool GameListItem::Opens(bool hasPictures) const { return hasPictures || m_pItem->m_PicPackageFailed; }

// The positions are indexed by device number, not from left to right, so an entry must keep its
// slot even if its icon is hidden.
void GameListItem::PlaceDeviceIcons(int y, const std::array<int, kDeviceCount>& xs) {
    for (int d = 0; d < kDeviceCount; ++d)
        SetLabelPixmap(m_DeviceIcons[d], xs[d], y,
                       GetGameImagePath(tavi::catalogue::DevicePictureName(*m_pItem, d)));
}

void GameListItem::PlaceStars(int y) {
    // Star counts outside 0 to 5 draw as 0 or 5 stars.
    for (int i = 0; i < kStarCount; ++i) {
        // With a rating of 3 the stars at x 10, 25 and 40 are full and the ones after them are
        // empty.
        const bool full = m_pItem->Star >= i + 1;
        SetLabelPixmap(
            m_Stars[i], 10 + 15 * i, y,
            GetGameImagePath(full ? QStringLiteral("star_full.png") : QStringLiteral("star_empty.png")));
    }
}

void GameListItem::LayoutHome(bool hasPictures) {
    const int x = 92, top = 5, line = 15;
    // The text runs from x to 10 pixels before the right edge. width() must already be the one set
    // by SetShowStyle, or the labels get the width of the other look.
    const int textWidth = width() - x - 10;
    const bool installed = m_pItem->IsAppInstalled(m_Info.m_GamesFolder, m_Info.m_AppDataPath);

    ShowPicture(hasPictures);
    m_pPictureButton->setGeometry(5, 5, kPictureSide, kPictureSide);
    m_pAddButton->show();

    SetButtonPictures(m_pUninstalledBadge, 5, 5, "AppUninstalled.png", "AppUninstalled.png",
                      "AppUninstalled.png");
    m_pLoadingIcon->move(5, 5);
    m_pUninstalledBadge->setVisible(!installed);

    // The name may wrap onto two lines of 15 pixels, from y 5 to 35, and the genre starts at 35.
    // This leaves no room for title and date, so these get no size and are hidden.
    SetLabelText(m_pNameLabel, x, top, textWidth, line * 2, m_pItem->GameName);
    m_pNameLabel->setWordWrap(true);
    SetLabelText(m_pTypeLabel, x, top + 30, textWidth, line, m_pItem->GameType);
    SetLabelText(m_pTitleLabel, x, 35, 0, 0, QString());
    SetLabelText(m_pDateLabel, x, 50, 0, 0, QString());
    m_pTitleLabel->hide();
    m_pDateLabel->hide();

    // The first two entries share x 92, so those two icons would overlap if both were shown.
    PlaceDeviceIcons(50, {92, 92, 112, 132, 172, 152});
    m_DeviceIcons[Device_Speech]->hide();
    m_DeviceIcons[Device_Mouse]->hide();
    m_DeviceIcons[Device_Keyboard]->hide();

    const bool opens = Opens(hasPictures);
    // Adding needs a game that is not in the user's list yet and a tile that opens. The same flag
    // chooses the picture and the enabled state, so the two cannot disagree.
    const bool canAdd = !m_pItem->IsMyGame && opens;
    if (canAdd)
        SetButtonPictures(m_pAddButton, 92, 78, "btn_home_add.png", "btn_home_add_over.png",
                          "btn_home_add_click.png");
    else
        SetButtonPictures(m_pAddButton, 92, 78, "btn_home_add_grey.png", "btn_home_add_grey.png",
                          "btn_home_add_grey.png");
    m_pAddButton->setEnabled(canAdd);
    if (opens)
        SetButtonPictures(m_pPlayButton, 92, 78, "btn_home_play.png", "btn_home_play_over.png",
                          "btn_home_play_click.png");
    else
        SetButtonPictures(m_pPlayButton, 92, 78, "btn_home_play_grey.png", "btn_home_play_grey.png",
                          "btn_home_play_grey.png");
    m_pPlayButton->setEnabled(opens);
    // Play and Add share the corner (92, 78), and raise() keeps Play in front.
    m_pPlayButton->raise();
    m_pPictureButton->setEnabled(opens);
    m_pUninstalledBadge->setEnabled(opens);

    // The stars first: the progress bar takes the star row's place.
    PlaceStars(85);
    // The flag has to be set before SetProgress, which reads it to choose between stars and bar.
    // The value 0 only refreshes the row: it moves neither the bar nor the download status.
    m_bProgressShown = m_pItem->IsDownloading();
    SetProgress(0);

    m_pRemoveButton->hide();
    show();
}

void GameListItem::LayoutMyGames(bool hasPictures) {
    const int x = 95, line = 15;
    const int textWidth = width() - x - 10;
    const bool installed = m_pItem->IsAppInstalled(m_Info.m_GamesFolder, m_Info.m_AppDataPath);
    const bool opens = Opens(hasPictures);

    // Four text rows, 15 pixels apart, at y 5, 20, 35 and 50. The title row is filled but hidden
    // further down, so a gap remains between genre and date.
    SetLabelText(m_pNameLabel, x, 5, textWidth, line, m_pItem->GameName);
    SetLabelText(m_pTypeLabel, x, 20, textWidth, line, m_pItem->GameType);
    SetLabelText(m_pTitleLabel, x, 35, textWidth, line, m_pItem->GameTitle);
    SetLabelText(m_pDateLabel, x, 50, textWidth, line, m_pItem->GameDate);
    m_pNameLabel->show();
    m_pTypeLabel->show();
    m_pDateLabel->show();
    m_pTitleLabel->hide();
    m_pRemoveButton->show();

    ShowPicture(hasPictures);
    SetButtonPictures(m_pUninstalledBadge, 10, 5, "AppUninstalled.png", "AppUninstalled.png",
                      "AppUninstalled.png");
    m_pLoadingIcon->move(10, 5);
    m_pUninstalledBadge->setVisible(!installed);
    m_pUninstalledBadge->setEnabled(opens);
    m_pPictureButton->setGeometry(10, 5, kPictureSide, kPictureSide);
    m_pPictureButton->show();

    // Icons an earlier home look hid stay hidden.
    PlaceDeviceIcons(75, {95, 95, 115, 135, 175, 155});
    PlaceStars(85);
    // The progress state stays as it was, but the bar was hidden above: the
    // star row shows rather than an empty one after a download's tile.
    for (QLabel* star : m_Stars) star->show();

    // For a game that is not installed the badge lies over the picture and takes the clicks, so
    // the picture itself has to work only for an installed one.
    m_pPictureButton->setEnabled(opens && installed);
    if (opens)
        SetButtonPictures(m_pPlayButton, 220, 78, "btn_myGame_play.png", "btn_myGame_play_over.png",
                          "btn_myGame_play_click.png");
    else
        SetButtonPictures(m_pPlayButton, 220, 78, "btn_myGame_play_grey.png", "btn_myGame_play_grey.png",
                          "btn_myGame_play_grey.png");
    m_pPlayButton->setEnabled(opens);
    SetButtonPictures(m_pRemoveButton, 285, 78, "btn_myGame_remove.png", "btn_myGame_remove_over.png",
                      "btn_myGame_remove_click.png");
    m_pAddButton->hide();
    show();
}

// Updates texts, progress, picture and badge where they stand, without a new layout. The enabled
// state of the buttons remains as the last layout left it; SetGameItem is needed to change that.
void GameListItem::Refresh() {
    if (!m_pItem) return;
    m_pNameLabel->setText(m_pItem->GameName);
    m_pTitleLabel->setText(m_pItem->GameTitle);
    m_pDateLabel->setText(m_pItem->GameDate);
    m_pTypeLabel->setText(m_pItem->GameType);
    m_bProgressShown = m_pItem->IsDownloading();
    SetProgress(0);
    ShowPicture(m_pItem->HasPictures(m_Info.m_GamesPath));
    m_pPictureButton->resize(kPictureSide, kPictureSide);
    m_pUninstalledBadge->setVisible(!m_pItem->IsAppInstalled(m_Info.m_GamesFolder, m_Info.m_AppDataPath));
    m_pPictureButton->update();
}

// Prepares the bar for a new download. It restores the normal style and the percentage text, both
// of which ShowFailure had changed.
void GameListItem::SetBounds(int minimum, int maximum) {
    m_pProgressBar->setStyleSheet(kNormalBarStyle);
    m_pProgressBar->setTextVisible(true);
    m_pProgressBar->setToolTip(QString());
    m_pProgressBar->setMaximum(maximum);
    m_pProgressBar->setMinimum(minimum);
    m_pProgressBar->setValue(0);
    // Only None moves on to Started; a game that is already transferring keeps its status.
    if (m_pItem && m_pItem->DownloadStatus == Code(PackageState::None))
        m_pItem->DownloadStatus = Code(PackageState::Started);
}

// Swaps stars and bar. Because 0 never reaches setValue in SetProgress, calling this before each
// new value does not make the bar jump back.
void GameListItem::ShowProgress(bool shown) {
    m_bProgressShown = shown;
    SetProgress(0);
}

// Updates the row that stars, bar and message share, and is also called with 0 just to redraw it.
// The bar takes y and height from the first star, so the stars must have been placed before.
void GameListItem::SetProgress(int value) {
    for (QLabel* star : m_Stars) star->setVisible(!m_bProgressShown);
    const QRect picture = m_pPictureButton->geometry();
    const QRect star = m_Stars[0]->geometry();
    m_pProgressBar->setGeometry(picture.x(), star.y(), picture.width(), star.height());

    // The first value above 0 shows that data is arriving, so None or Started becomes Transferring
    // in the bound item. Other statuses are kept.
    if (value > 0 && m_pItem &&
        (m_pItem->DownloadStatus == Code(PackageState::None) || m_pItem->DownloadStatus == Code(PackageState::Started)))
        m_pItem->DownloadStatus = Code(PackageState::Transferring);
    m_pProgressBar->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);

    if (m_bProgressShown) {
        m_pMessageLabel->hide();
        // The item's maximum can only raise the bar's: with a bar maximum of 100, a ProgressMax of
        // 250 raises it to 250, while 50 changes nothing.
        if (m_pItem && m_pItem->ProgressMax > m_pProgressBar->maximum())
            m_pProgressBar->setMaximum(m_pItem->ProgressMax);
        // Values outside the range leave the bar where it was. With a range of 0 to 100, 40 is
        // drawn, and 0 and 101 are not.
        if (m_pProgressBar->minimum() < value && value <= m_pProgressBar->maximum() && value > 0) {
            m_pProgressBar->setValue(value);
            m_pProgressBar->update();
        }
        m_pProgressBar->show();
    } else {
        m_pProgressBar->hide();
        m_pMessageLabel->hide();
    }
    // A tile rebound after an empty range must not say "Installing..." for
    // a game that is not downloading: only a shown bar or a real value.
    if ((m_bProgressShown || value > 0) && value >= m_pProgressBar->maximum()) {
        // SetMessage hides the bar shown just above and puts the text in its place, so a value of
        // 100 out of 100 appears as text and not as a full bar.
        SetMessage(tr("Installing..."));
        m_pMessageLabel->show();
    }
}

// The label takes over the bar's current geometry, so the bar has to be in place first. An empty
// text swaps the two back.
void GameListItem::SetMessage(const QString& text) {
    if (!text.isEmpty()) {
        m_pMessageLabel->setGeometry(m_pProgressBar->geometry());
        m_pMessageLabel->setText(text);
        m_pMessageLabel->show();
        m_pProgressBar->hide();
    } else {
        m_pMessageLabel->hide();
        m_pProgressBar->show();
    }
    update();
}

// Marks a failed download with a red bar filled to half of its maximum, 50 for a maximum of 100,
// and without text. It does not make a hidden bar visible, and the red style lasts until SetBounds
// is called.
void GameListItem::ShowFailure() {
    m_pProgressBar->setStyleSheet(kFailureBarStyle);
    m_pProgressBar->setTextVisible(false);
    m_pProgressBar->setValue(m_pProgressBar->maximum() / 2);
}

void GameListItem::Emit(int eType) {
    if (!m_pItem) return;  // a queued click that arrived after the tile was unbound
    // The receiver works on a copy, so a slot that rebinds this tile or clears the list does not
    // lose the game it is handling.
    GameItem item = *m_pItem;
    emit onItemEvent(eType, item);
}

void GameListItem::On_Detail_Clicked() { Emit(Event_Detail); }

// Play on a tile sends the same event as a click on the picture.
void GameListItem::On_Play_Clicked() { Emit(Event_Detail); }

void GameListItem::On_Remove_Clicked() { Emit(Event_RemoveMyGame); }

void GameListItem::On_Add_Clicked() {
    // Needed in addition to the check in Emit, because the item is written to before Emit is
    // reached.
    if (!m_pItem) return;
    SetButtonPictures(m_pAddButton, m_pAddButton->x(), m_pAddButton->y(), "btn_home_add_grey.png",
                      "btn_home_add_grey.png", "btn_home_add_grey.png");
    m_pAddButton->setEnabled(false);
    // Set before Emit copies the item, so that the receiver sees the game as added. The bound item
    // changes too, and the next LayoutHome therefore keeps the button grey.
    m_pItem->IsMyGame = true;
    Emit(Event_AddMyGame);
}
