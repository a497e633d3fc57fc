// DetailTab: the four-page description of one game inside the game detail
// panel: the Introduction (the catalogue's description) and three pages that
// come with the game's files, per language: Operation ("motion_"), Commands
// ("Setting_", optional) and Game screen ("Key_"), each + language + ".html"
// in the game folder, shown in one web view. The pages are told which
// controller player 1 uses ("iphone()", "joystick()") and to stop their
// video ("hideVideo()").
//
// What a page may reach: a game page has its game folder as its address, so
// its own pictures load; a page too large to hand over whole is written,
// expanded, to a hidden file in that folder and loaded from there. The
// Introduction comes from the network: it is shown on a page of its own
// (SealedWebPage) that has no address, runs no script, loads resources only
// from the service's own hosts and goes nowhere; a link clicked in it opens
// in the user's browser through the shell layer (http and https only). No
// page gets a script object. A game whose GameID could name another folder
// gets empty pages and no page file is read.
//
// The web view and its pages are made when the tab is first shown: the
// home page builds the panel hidden, and the web engine takes its time.
//
// The tab shows an item someone else owns (the detail panel's own copy);
// the owner keeps it alive while it is bound. GUI thread only.
#pragma once

#include <tavi/catalogue/gameitem.h>
#include <tavi/catalogue/playerdevice.h>

#include <QRect>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <array>
#include <memory>

class AppInfo;
class QLabel;
class QPushButton;
class QTemporaryFile;
class SealedWebPage;
class ShellOpen;
class TaviWebPage;
class TaviWebView;

class DetailTab : public QWidget {
    Q_OBJECT

public:
    // Pages (m_CurrentTab); 0 before the first one.
    enum Tab : int {
        Tab_None = 0,
        Tab_Introduction = 1,
        Tab_Operation = 2,
        Tab_Commands = 3,
        Tab_GameScreen = 4,
    };
    static constexpr int kTabCount = 4;
    // Replaced in the game pages by the game folder's path (exact case).
    static constexpr const char* kFolderPlaceholder = "[%VEMBERLY_INTRO_PATH%]";

    // Builds the tab buttons and the web view; the Commands tab starts
    // disabled. deviceKind answers player 1's device (PlayerDeviceKind).
    // info: the games folder, language and service hosts the pages read;
    // shell opens the Introduction's links.
    DetailTab(const AppInfo& info, ShellOpen& shell, QWidget* parent = nullptr,
              tavi::catalogue::DeviceKindQuery deviceKind = {});
    ~DetailTab() override;

    // Binds item (nothing is redrawn); null unbinds.
    void SetGameItem(GameItem* item);
    GameItem* GetGameItem() const { return m_GameItem; }

    // Greys or enables the Commands tab; with an empty text and no Commands
    // page nothing else happens; otherwise shows page tab (2, 3 or 4; any
    // other value the Introduction).
    void ShowTab(int tab, const QString& text);
    // Shows the current page again, read afresh.
    void RefreshTab();

    int CurrentTab() const { return m_CurrentTab; }
    // The page last handed to the view, expanded.
    const QString& LastHtml() const { return m_LastHtml; }
    // The game page file of tab (Operation, Commands, Game screen) for the
    // bound game and the program's language; empty when there is none to
    // read (no game, an unsafe GameID or language, another tab).
    QString PageFile(int tab) const;
    // The game folder the pages are expanded and addressed with; empty
    // when the bound game has none.
    QString GameFolder() const;
    // The hidden file holding the current page when it was too large to
    // hand over whole; empty otherwise.
    QString LargePageFile() const;
    // Whether html, handed over whole, fits the web engine's address limit.
    static bool FitsInline(const QString& html);

    // The web view ("DetailWebView"): null until the tab is first shown.
    TaviWebView* WebView() const { return m_pWebView; }
    QPushButton* TabButton(int tab) const;
    QLabel* Background() const { return m_pBackground; }

public slots:
    void On_IntroductionClicked();
    void On_OprationClicked();
    void On_CmmandClicked();
    void On_GameScreenClicked();
    void On_PageLoaded(bool ok);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The web view and its two pages, made at the first showing.
    TaviWebView* EnsureWebView();
    void ShowPage(int tab);
    // Places the view and tells the page player 1's controller.
    void UpdateDeviceView();
    void UpdateCommandsTab();
    // Builds page tab for the bound game: html and the address it gets.
    QString BuildPage(int tab, QUrl& base) const;
    // Keeps the page and hands it to the view.
    void SetPageHtml(const QString& html, const QUrl& base, bool gamePage);
    // Hands the kept page to the view (again).
    void HandOver();
    void DropLargePage();
    void TurnHorizontalScrollOff();
    void AddNoHorizontalScroll();
    void CallPage(const char* function);
    void OpenIntroductionLink(const QUrl& url);

    const AppInfo& m_Info;
    ShellOpen& m_Shell;
    GameItem* m_GameItem = nullptr;
    int m_CurrentTab = Tab_None;
    QString m_LastHtml;
    QUrl m_LastBase;
    bool m_bLastIsGamePage = false;
    // Whether the kept page can be handed over whole.
    bool m_bLastFits = true;
    // The current page's file when it was too large to hand over whole.
    std::unique_ptr<QTemporaryFile> m_pLargePage;
    bool m_bHorizontalScrollOff = false;
    tavi::catalogue::DeviceKindQuery m_DeviceKind;
    // Where the web view sits (kept for it until it is made).
    QRect m_ViewGeometry;

    QLabel* m_pBackground = nullptr;
    // In the order of Tab, from Tab_Introduction.
    std::array<QPushButton*, kTabCount> m_Tabs{};
    TaviWebView* m_pWebView = nullptr;
    // The pages the view shows: the game pages' and the Introduction's.
    TaviWebPage* m_pGamePage = nullptr;
    SealedWebPage* m_pIntroPage = nullptr;
};
