/*
 * Builds a help page with a row of topic buttons above a grid of picture-and-text panels, and acts
 * on the topic chosen. The buttons come from one table, whose ids travel through the button group
 * to On_ButtonClicked; that method emits iSettingStatus for the owner, shows the welcome dialog or
 * opens the manuals. Hovering takes another path: eventFilter recognises a button by its object
 * name and sets its tooltip at that moment. OpenGameManual needs no page, since it gets all it
 * works with as arguments, and turns to a web page when the local files do not open.
 */
#include <tavi/phone/iphonehelp.h>

#include <tavi/core/appinfo.h>
#include <tavi/core/coreconstants.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/shellopen.h>
#include <tavi/core/widgethelper.h>
#include <tavi/ui/boxline.h>
#include <tavi/ui/tavimsgbox.h>
#include <tavi/ui/welcomemsgbox.h>

#include <QButtonGroup>
#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QtDebug>

namespace {

// One button of the row: name becomes the object name that eventFilter compares, and id is what
// the button group hands to On_ButtonClicked.
struct Topic {
    const char* name;
    const char* normal;
    const char* hover;
    const char* pressed;
    int id;
};

// The order here is the order in the layout and has nothing to do with the ids: the welcome button
// stands first but has id 3. An id must match both its case in On_ButtonClicked and the place of
// the name in eventFilter's list, where "welcome" is third.
constexpr Topic kTopics[] = {
    {"welcome", "FAQ_Welcome.png", "FAQ_Welcome_Over.png", "FAQ_Welcome_Clicked.png", 3},
    {"wizard", "FAQ_Connection_Guide.png", "FAQ_Connection_Guide_Over.png", "FAQ_Connection_Guide_Clicked.png", 1},
    {"remotodev", "FAQ_Connection_Wizard.png", "FAQ_Connection_Wizard_Over.png", "FAQ_Connection_Wizard_Clicked.png",
     4},
    {"qa", "FAQ_Trouble_Shooting.png", "FAQ_Trouble_Shooting_Over.png", "FAQ_Trouble_Shooting_Clicked.png", 2},
    {"menual", "Game_Manual.png", "Game_Manual_Over.png", "Game_Manual_Clicked.png", 5},
};

// Help-text keys of topics 1 to 5.
constexpr const char* kHelpKeys[] = {
    QT_TRANSLATE_NOOP("iPhoneHelp", "iHelpMsg_Wizard"), QT_TRANSLATE_NOOP("iPhoneHelp", "iHelpMsg_QA"),
    QT_TRANSLATE_NOOP("iPhoneHelp", "iHelpMsg_Welcome"), QT_TRANSLATE_NOOP("iPhoneHelp", "iHelpMsg_RemotoDev"),
    QT_TRANSLATE_NOOP("iPhoneHelp", "iHelpMsg_Menual")};

struct PanelContent {
    const char* picture;
    const char* key;
};

// The constructor runs up to the size of m_Panels and uses that index here, so this table needs at
// least as many rows as the array.
constexpr PanelContent kPanels[] = {
    {"taviGames_s.png", QT_TRANSLATE_NOOP("iPhoneHelp", "taviGameHelp")},
    {"webGames_s.png", QT_TRANSLATE_NOOP("iPhoneHelp", "webGameHelp")},
    {"supportGames_s.png", QT_TRANSLATE_NOOP("iPhoneHelp", "supportGameHelp")},
    {"newGames_s.png", QT_TRANSLATE_NOOP("iPhoneHelp", "newGameHelp")},
};

// Where no configuration names them: the fall-back download pages.
const char* const kPdfReaderKey = "Setting_PDF_READER";
const char* const kPdfReaderDefault = "https://get.adobe.com/reader/";
const char* const kMakerSiteKey = "Setting_MAKER_SITE";

// Opens a local file through the shell layer; fails when it is missing,
// since the layer itself accepts a path that does not exist yet.
bool OpenFile(ShellOpen& shell, const QString& path, const QString& folder) {
    if (!QFileInfo::exists(path)) return false;
    return shell.OpenLink(path, folder);
}

}  // namespace

TitleHelp::TitleHelp(QWidget* parent) : QLabel(parent) {
    resize(393, 125);
    m_pPicture = new QLabel(this);
    m_pText = new QLabel(this);
    m_pText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_pText->setWordWrap(true);
    // Plain text keeps QLabel from guessing, by the look of a translation, that it is markup.
    m_pText->setTextFormat(Qt::PlainText);
    // Light on the help picture's dark ground: the palette's black text
    // would be lost there.
    m_pText->setStyleSheet(QStringLiteral("QLabel{color: #e8e8e8}"));
}

void TitleHelp::SetPicture(const QString& sPicture) {
    SetLabelPixmap(m_pPicture, 0, 0, GetGameImagePath(sPicture));
}

// Reads the picture label's present width, so SetPicture has to run first. With a picture 90
// pixels wide the text starts at x = 100 and ends at 381, inside the panel's 393.
void TitleHelp::SetText(const QString& sText) {
    m_pText->setGeometry(m_pPicture->width() + 10, 0, 281, 118);
    m_pText->setText(sText);
}

iPhoneHelp::iPhoneHelp(AppInfo& info, ShellOpen& shell, QWidget* parent, tavi::ui::BoxLine* boxes)
    : QWidget(parent), m_Info(info), m_Shell(shell), m_pBoxes(boxes) {
    resize(kWidth, kHeight);
    m_pMsgBox = TAVIMsgBox::GetInstance(false);
    m_pFrame = new QLabel(this);
    m_pFrame->setGeometry(0, 0, 883, 426);
    m_pSmallPic = new QLabel(this);
    SetLabelPixmap(m_pSmallPic, 33, 5, GetGameImagePath(QStringLiteral("help_small_pic.png")));
    m_pHelpBox = new QGroupBox(this);
    m_pHelpBox->setStyleSheet(
        QStringLiteral("QGroupBox {background-color:transparent; solid #999999; border-radius: 5px; margin: 5px, "
                       "5px, 5px, 5px;}"));
    m_pHelpBox->setGeometry(40, 8, 800, 110);
    auto* layout = new QHBoxLayout(m_pHelpBox);
    layout->setSpacing(5);
    layout->setContentsMargins(5, 5, 5, 5);
    m_pGroup = new QButtonGroup(this);
    for (const Topic& t : kTopics) {
        auto* button = new QPushButton(m_pHelpBox);
        button->setObjectName(QLatin1String(t.name));
        SetButtonStyle(button, 0, 0, QLatin1String(t.normal), QLatin1String(t.hover), QLatin1String(t.pressed),
                       QString(), QString());
        // Freezes the size the button has after styling, so that the layout cannot stretch or
        // squeeze its picture.
        button->setFixedSize(button->size());
        button->setCursor(Qt::PointingHandCursor);
        button->setFocusPolicy(Qt::NoFocus);
        // Hover events reach the filter only when the button asks for them.
        button->setAttribute(Qt::WA_Hover);
        // The page itself is the filter; the object name set above is what it goes by, so a button
        // without one gets no help text.
        button->installEventFilter(this);
        layout->addWidget(button);
        m_pGroup->addButton(button, t.id);
    }
    connect(m_pGroup, &QButtonGroup::idClicked, this, &iPhoneHelp::On_ButtonClicked, Qt::DirectConnection);

    m_pBigPic = new QLabel(this);
    SetLabelPixmap(m_pBigPic, 33, 140, GetGameImagePath(QStringLiteral("help_big_pic.png")));
    for (size_t i = 0; i < m_Panels.size(); ++i) {
        auto* panel = new TitleHelp(m_pBigPic);
        const int w = panel->width();
        const int h = panel->height();
        // Odd indexes go to the right column, indexes from 2 up to the lower row. With panels of
        // 393 by 125, index 3 lands at 10 + 393 = 403 and 15 + 125 = 140, measured inside the big
        // picture.
        panel->move(10 + (i % 2 ? w : 0), 15 + (i / 2 ? h : 0));
        panel->SetPicture(QLatin1String(kPanels[i].picture));
        panel->SetText(tr(kPanels[i].key));
        m_Panels[i] = panel;
    }
}

// The shared box belongs to the main window, which releases it after its
// pages; this page only lets go of its guarded pointer.
iPhoneHelp::~iPhoneHelp() = default;

// Null when no button has this id, because the cast passes the group's null on.
QPushButton* iPhoneHelp::TopicButton(int id) const { return qobject_cast<QPushButton*>(m_pGroup->button(id)); }

// Topics count from 1 and the key table from 0, so topic 2 reads kHelpKeys[1], the QA text.
// Numbers outside 1 to 5 give an empty string, which eventFilter uses with 0 to clear a tooltip.
QString iPhoneHelp::HelpText(int iTopic) {
    if (iTopic < 1 || iTopic > 5) return QString();
    return QCoreApplication::translate("iPhoneHelp", kHelpKeys[iTopic - 1]);
}

// The emitted code is not always the id: topic 1 goes out as 3, while 2 and 4 keep their number.
// Where the user status is set, it comes before the emit, so a directly connected receiver already
// finds it stored.
void iPhoneHelp::On_ButtonClicked(int id) {
    switch (id) {
        case 1:
            m_Info.SetCurUserStatus(QStringLiteral("6"));
            emit iSettingStatus(3);
            break;
        case 2:
            emit iSettingStatus(2);
            break;
        case 3: {
            // The main window's dialog, holding the turn while it shows.
            WelcomeMsgBox box(m_Info, m_Shell, window());
            // The constructor accepts a null m_pBoxes; the dialog then shows without being
            // watched.
            if (m_pBoxes) m_pBoxes->Watch(&box);
            box.ShowPage(true);
            break;
        }
        case 4:
            m_Info.SetCurUserStatus(QStringLiteral("6"));
            emit iSettingStatus(4);
            break;
        case 5:
            OpenGameManual(m_Info, m_Shell);
            break;
        default:
            break;
    }
}

// The place in kNames plus one is the topic, so "qa" at index 1 gives 2. Other events and unknown
// names leave -1, which keeps the tooltip as it is, while leaving a button gives 0 and empties it.
bool iPhoneHelp::eventFilter(QObject* watched, QEvent* event) {
    static const char* const kNames[] = {"wizard", "qa", "welcome", "remotodev", "menual"};
    int topic = -1;
    if (event->type() == QEvent::HoverEnter) {
        for (int i = 0; i < 5; ++i)
            if (watched->objectName() == QLatin1String(kNames[i])) topic = i + 1;
    } else if (event->type() == QEvent::HoverLeave) {
        topic = 0;
    }
    if (topic >= 0) {
        if (auto* widget = qobject_cast<QWidget*>(watched)) widget->setToolTip(HelpText(topic));
    }
    // The event is not swallowed, so the button's own hover handling still runs.
    return false;
}

// Returns true only when both manuals were opened locally; a request for the web page counts as
// false whatever comes of it. An empty programFolder means the program's own folder.
bool iPhoneHelp::OpenGameManual(const AppInfo& info, ShellOpen& shell, const QString& programFolder) {
    const QString folder = programFolder.isEmpty() ? GetProgramFolder() : programFolder;
    const QString first = JoinPath(folder, QStringLiteral("doc/game_manual_smartphone.pdf"));
    const QString second = JoinPath(folder, QStringLiteral("doc/game_manual_joystick.pdf"));
    // Both calls are made before either result is tested: joined in one condition, a failure of
    // the first would leave the second manual unopened.
    const bool firstOpened = OpenFile(shell, first, folder);
    const bool secondOpened = OpenFile(shell, second, folder);
    if (firstOpened && secondOpened) return true;
    QString page;
    if (QFileInfo::exists(first) && QFileInfo::exists(second)) {
        // Both there but not opened: no program reads PDF files.
        page = info.GetConfigValue(QLatin1String(kPdfReaderKey));
        if (page.isEmpty()) page = QLatin1String(kPdfReaderDefault);
    } else {
        // At least one manual is missing, so the maker's download page is used. The language is
        // appended directly to the site, so a configured site has to end with a slash, as the
        // fall-back does.
        QString site = info.GetConfigValue(QLatin1String(kMakerSiteKey));
        if (site.isEmpty()) site = QStringLiteral("http://") + tavi::kMakerWebHost + QLatin1Char('/');
        page = site + info.m_Language + QStringLiteral("/main/download.php#A03");
    }
    qDebug() << "iPhoneHelp::OpenGameManual , opening" << LoggableLink(page);
    shell.OpenLink(page);
    return false;
}
