#include <tavi/catalogue/detailtab.h>

#include <tavi/core/appinfo.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/shellopen.h>
#include <tavi/core/widgethelper.h>
#include <tavi/ui/sealedwebpage.h>
#include <tavi/ui/taviwebview.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryFile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QtDebug>

using tavi::catalogue::AskDeviceKind;
using tavi::catalogue::Player_Android;
using tavi::catalogue::Player_Controller;
using tavi::catalogue::Player_NoDevice;
using tavi::catalogue::Player_Phone;

namespace {

// The engine hands a page over as a data address, which it refuses beyond
// this length (percent-encoded, after "data:text/html;charset=UTF-8,").
constexpr qsizetype kMaxUrlChars = 2 * 1024 * 1024;
constexpr qsizetype kDataUrlPrefix = 64;

const QRect kViewFirst(7, 50, 540, 260);
const QRect kViewShown(7, 50, 540, 285);

struct TabLook {
    int x;
    const char* picture;   // "detail_tab_N": + ".png", "_over.png", "_green.png", "_grey.png"
    const char* pageFile;  // + language + ".html"; none for the Introduction
};

// In the order of DetailTab::Tab, from Tab_Introduction.
constexpr TabLook kTabs[DetailTab::kTabCount] = {
    {0, "detail_tab_1", nullptr},
    {139, "detail_tab_2", "motion_"},
    {415, "detail_tab_4", "Setting_"},
    {277, "detail_tab_3", "Key_"},
};

bool IsTab(int tab) { return tab >= DetailTab::Tab_Introduction && tab <= DetailTab::Tab_GameScreen; }

const TabLook& LookOf(int tab) { return kTabs[tab - DetailTab::Tab_Introduction]; }

enum class TabState { Normal, Shown, Grey };

void StyleTab(QPushButton* button, int tab, TabState state) {
    const TabLook& look = LookOf(tab);
    const QString base = QString::fromLatin1(look.picture);
    switch (state) {
    case TabState::Normal:
        SetButtonStyle(button, look.x, 0, base + QStringLiteral(".png"), base + QStringLiteral("_over.png"),
                       base + QStringLiteral("_green.png"), QString(), QString());
        break;
    case TabState::Shown:
    case TabState::Grey: {
        const QString all =
            base + (state == TabState::Shown ? QStringLiteral("_green.png") : QStringLiteral("_grey.png"));
        SetButtonStyle(button, look.x, 0, all, all, all, QString(), QString());
        break;
    }
    }
}

// The page look every page of the tab shares.
void StylePage(QWebEnginePage* page) {
    page->setBackgroundColor(Qt::transparent);
    page->settings()->setFontFamily(QWebEngineSettings::StandardFont, QStringLiteral("Arial"));
    page->settings()->setFontSize(QWebEngineSettings::DefaultFontSize, 20);  // 15 pt
}

// The service's hosts the program knows: the account service, the
// interface host, the download server in use and the update-check host.
QStringList ServiceHosts(const AppInfo& info) {
    return {info.m_ServerHost, info.m_InterfaceHost, info.m_UpdateServer, info.m_UpdateCheckServer};
}

bool IsUnreserved(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

DetailTab::DetailTab(const AppInfo& info, ShellOpen& shell, QWidget* parent,
                     tavi::catalogue::DeviceKindQuery deviceKind)
    : QWidget(parent),
      m_Info(info),
      m_Shell(shell),
      m_DeviceKind(std::move(deviceKind)),
      m_ViewGeometry(kViewFirst) {
    m_pBackground = new QLabel(this);
    SetLabelPixmap(m_pBackground, 0, 0, GetGameImagePath(QStringLiteral("gameDetail_bg_big.png")));

    for (int tab = Tab_Introduction; tab <= Tab_GameScreen; ++tab) {
        auto* button = new QPushButton(this);
        m_Tabs[tab - Tab_Introduction] = button;
        StyleTab(button, tab, TabState::Normal);
    }
    StyleTab(TabButton(Tab_Commands), Tab_Commands, TabState::Grey);
    TabButton(Tab_Commands)->setEnabled(false);

    // Queued: a page change must not run inside the button's own handling.
    connect(TabButton(Tab_Introduction), &QPushButton::clicked, this, &DetailTab::On_IntroductionClicked,
            Qt::QueuedConnection);
    connect(TabButton(Tab_Operation), &QPushButton::clicked, this, &DetailTab::On_OprationClicked,
            Qt::QueuedConnection);
    connect(TabButton(Tab_GameScreen), &QPushButton::clicked, this, &DetailTab::On_GameScreenClicked,
            Qt::QueuedConnection);
    connect(TabButton(Tab_Commands), &QPushButton::clicked, this, &DetailTab::On_CmmandClicked,
            Qt::QueuedConnection);

    resize(QSize(kViewShown.right() + 1, kViewShown.bottom() + 1).expandedTo(m_pBackground->size()));
}

TaviWebView* DetailTab::EnsureWebView() {
    if (m_pWebView) return m_pWebView;
    // Made at the first showing: the home page builds the panel hidden, and
    // the web engine takes its time to start.
    m_pWebView = new TaviWebView(this);
    m_pWebView->setObjectName(QStringLiteral("DetailWebView"));
    m_pWebView->setGeometry(m_ViewGeometry);
    m_pWebView->setFont(GetDefaultFont());
    m_pWebView->setStyleSheet(QStringLiteral(
        "QWebEngineView{ font-family: Arial; font-size: 15pt; background-color: transparent; color: white}"));
    // The game pages come with the game's files and run their scripts; the
    // Introduction is the catalogue's text and gets a sealed page of its
    // own, so nothing of one page's load can pass under the other's rules.
    m_pGamePage = new TaviWebPage(this);
    m_pIntroPage = new SealedWebPage(this);
    StylePage(m_pGamePage);
    StylePage(m_pIntroPage);
    if (m_bHorizontalScrollOff) AddNoHorizontalScroll();
    connect(m_pIntroPage, &TaviWebPage::LinkClicked, this, &DetailTab::OpenIntroductionLink);
    m_pWebView->SetPage(m_pGamePage);
    connect(m_pWebView, &QWebEngineView::loadFinished, this, &DetailTab::On_PageLoaded, Qt::QueuedConnection);
    m_pWebView->show();
    return m_pWebView;
}

DetailTab::~DetailTab() = default;

QPushButton* DetailTab::TabButton(int tab) const {
    return IsTab(tab) ? m_Tabs[tab - Tab_Introduction] : nullptr;
}

void DetailTab::SetGameItem(GameItem* item) { m_GameItem = item; }

QString DetailTab::GameFolder() const {
    if (!m_GameItem || !IsSafeGameId(m_GameItem->GameID)) return QString();
    return JoinPath(m_Info.m_GamesPath, m_GameItem->GameID);
}

QString DetailTab::PageFile(int tab) const {
    if (!IsTab(tab) || !LookOf(tab).pageFile) return QString();
    const QString folder = GameFolder();
    const QString language = m_Info.m_Language;
    // The language comes from a settings file: it must not lead elsewhere.
    if (folder.isEmpty() || language.contains(QLatin1Char('/')) || language.contains(QLatin1Char('\\')))
        return QString();
    return JoinPath(folder, QString::fromLatin1(LookOf(tab).pageFile) + language + QStringLiteral(".html"));
}

QString DetailTab::LargePageFile() const { return m_pLargePage ? m_pLargePage->fileName() : QString(); }

bool DetailTab::FitsInline(const QString& html) {
    const QByteArray utf8 = html.toUtf8();
    if (utf8.size() + kDataUrlPrefix > kMaxUrlChars) return false;
    if (utf8.size() * 3 + kDataUrlPrefix <= kMaxUrlChars) return true;
    qsizetype encoded = kDataUrlPrefix;
    for (const char c : utf8) encoded += IsUnreserved(c) ? 1 : 3;
    return encoded <= kMaxUrlChars;
}

void DetailTab::On_IntroductionClicked() { ShowPage(Tab_Introduction); }

void DetailTab::On_OprationClicked() { ShowPage(Tab_Operation); }

void DetailTab::On_CmmandClicked() { ShowPage(Tab_Commands); }

void DetailTab::On_GameScreenClicked() { ShowPage(Tab_GameScreen); }

void DetailTab::ShowTab(int tab, const QString& text) {
    UpdateCommandsTab();
    if (text.isEmpty() && !TabButton(Tab_Commands)->isEnabled()) return;
    ShowPage(IsTab(tab) ? tab : Tab_Introduction);
}

void DetailTab::RefreshTab() { ShowPage(IsTab(m_CurrentTab) ? m_CurrentTab : Tab_Introduction); }

void DetailTab::ShowPage(int tab) {
    m_CurrentTab = tab;
    if (tab != Tab_Operation) UpdateDeviceView();

    for (int t = Tab_Introduction; t <= Tab_GameScreen; ++t)
        StyleTab(TabButton(t), t, t == tab ? TabState::Shown : TabState::Normal);
    if (tab != Tab_Commands) UpdateCommandsTab();

    QUrl base;
    const QString html = BuildPage(tab, base);
    SetPageHtml(html, base, tab != Tab_Introduction);

    if (tab != Tab_Introduction) {
        TurnHorizontalScrollOff();
        if (m_pWebView) m_pWebView->show();
        UpdateDeviceView();
    }
}

void DetailTab::UpdateCommandsTab() {
    const QString file = PageFile(Tab_Commands);
    const bool present = !file.isEmpty() && QFileInfo(file).isFile();
    StyleTab(TabButton(Tab_Commands), Tab_Commands, present ? TabState::Normal : TabState::Grey);
    TabButton(Tab_Commands)->setEnabled(present);
}

QString DetailTab::BuildPage(int tab, QUrl& base) const {
    base = QUrl();
    if (!m_GameItem) return QString();
    if (tab == Tab_Introduction)
        return QStringLiteral("<font color=white>") + m_GameItem->GameDescription + QStringLiteral("</font>");
    const QString file = PageFile(tab);
    if (file.isEmpty()) return QString();
    // Missing, unreadable or oversized files read as empty; bytes that are
    // not UTF-8 become replacement characters.
    QString html = ReadUtf8TextFile(file);
    if (html.isEmpty()) return QString();
    const QString folder = GameFolder();
    html.replace(QLatin1String(kFolderPlaceholder), folder, Qt::CaseSensitive);
    base = QUrl::fromLocalFile(folder + QLatin1Char('/'));
    return html;
}

void DetailTab::SetPageHtml(const QString& html, const QUrl& base, bool gamePage) {
    DropLargePage();
    m_LastHtml = html;
    m_LastBase = base;
    m_bLastIsGamePage = gamePage;
    m_bLastFits = FitsInline(html);
    if (!m_bLastFits && gamePage && base.isLocalFile()) {
        // In the game folder, so the page's relative links still resolve.
        auto file =
            std::make_unique<QTemporaryFile>(base.toLocalFile() + QStringLiteral(".tavi-page-XXXXXX.html"));
        // A byte-order mark: a file is not read as UTF-8 otherwise.
        const QByteArray bytes = QByteArray("\xEF\xBB\xBF") + html.toUtf8();
        if (file->open() && file->write(bytes) == bytes.size() && file->flush()) {
            file->close();
            m_pLargePage = std::move(file);
        } else {
            qWarning().noquote().nospace()
                << "DetailTab::SetPageHtml , cannot write the large page to " << base.toLocalFile();
        }
    }
    // A hidden tab (the home page builds the panel hidden) hands the page
    // over when it is shown, so nothing loads at start for no one to see.
    if (isVisible()) HandOver();
}

void DetailTab::HandOver() {
    // The Introduction's markup shows; its scripts do not run and it
    // reaches only the service's own hosts (read now: the download server
    // changes with the server test).
    EnsureWebView();
    if (!m_bLastIsGamePage) m_pIntroPage->SetHosts(ServiceHosts(m_Info));
    m_pWebView->SetPage(m_bLastIsGamePage ? m_pGamePage : m_pIntroPage);
    if (m_pLargePage) {
        m_pWebView->load(QUrl::fromLocalFile(m_pLargePage->fileName()));
    } else if (m_bLastFits) {
        m_pWebView->ShowHtml(m_LastHtml, m_LastBase);
    } else {
        qWarning().noquote().nospace()
            << "DetailTab::HandOver , page too large to show: " << m_LastHtml.size();
        m_pWebView->ShowHtml(QString());
    }
}

void DetailTab::DropLargePage() { m_pLargePage.reset(); }

void DetailTab::TurnHorizontalScrollOff() {
    if (m_bHorizontalScrollOff) return;
    m_bHorizontalScrollOff = true;
    // From now on, for every page the view shows.
    if (m_pWebView) AddNoHorizontalScroll();
}

void DetailTab::AddNoHorizontalScroll() {
    QWebEngineScript script;
    script.setName(QStringLiteral("tavi-no-horizontal-scroll"));
    script.setInjectionPoint(QWebEngineScript::DocumentReady);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(
        QStringLiteral("document.documentElement.style.setProperty('overflow-x', 'hidden', 'important');"));
    m_pGamePage->scripts().insert(script);
    m_pIntroPage->scripts().insert(script);
}

void DetailTab::OpenIntroductionLink(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        qDebug().noquote() << "DetailTab::OpenIntroductionLink , not a web address, not opened:" << scheme;
        return;
    }
    m_Shell.OpenUrl(url);
}

void DetailTab::CallPage(const char* function) {
    if (!m_pWebView) return;
    if (TaviWebPage* page = m_pWebView->Page()) page->CallPageFunction(QString::fromLatin1(function));
}

void DetailTab::UpdateDeviceView() {
    m_ViewGeometry = kViewShown;
    if (m_pWebView) m_pWebView->setGeometry(kViewShown);
    const int kind = AskDeviceKind(m_DeviceKind);
    if (kind == Player_NoDevice) return;
    CallPage(kind == Player_Controller ? "joystick" : "iphone");
}

void DetailTab::On_PageLoaded(bool) {
    CallPage("hideVideo");
    QPointer<DetailTab> alive(this);
    QCoreApplication::processEvents();
    if (!alive) return;
    const int kind = AskDeviceKind(m_DeviceKind);
    if (kind == Player_Phone || kind == Player_Android)
        CallPage("iphone");
    else if (kind == Player_Controller)
        CallPage("joystick");
}

void DetailTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (EnsureWebView()->isVisible()) HandOver();
}

void DetailTab::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (m_pWebView) m_pWebView->ShowHtml(QString());
}
