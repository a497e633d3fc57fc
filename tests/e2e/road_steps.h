// The road's steps as a person takes them, shared by the whole-road test
// and its benchmark: each runs on the driver thread of one program start
// and fails with the step's name.
#pragma once

#include "road_gui.h"
#include "road_setup.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMenu>
#include <QRegularExpression>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <signal.h>

#include <atomic>
#include <cstdio>


namespace e2e {

inline constexpr char kDemoUser[] = "player";
inline constexpr char kDemoPassword[] = "secret";
inline constexpr char kPhoneAddress[] = "127.0.0.2";
inline constexpr char kPhonePin[] = "1234";
inline constexpr char kAnnouncedName[] = "Road Phone";
inline constexpr char kGameTitle[] = "Tavi stand-in game";

inline std::string S(const QString& s) { return s.toStdString(); }

// A line of the road's progress, at once.
inline void Say(const char* text) {
    std::printf("[ road ] %s\n", text);
    std::fflush(stdout);
}

// Set by the main thread once the program's start-up function returned.
inline std::atomic<bool> g_programEnded{false};

// ---- What the game receives ----------------------------------------------------------

// The name of the window that has the X input focus (or of its nearest
// named ancestor); empty when none.
inline QString FocusedWindowName() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return QString();
    Window w = 0;
    int revert = 0;
    XGetInputFocus(d, &w, &revert);
    QString name;
    for (int depth = 0; depth < 8 && w != 0 && w != PointerRoot && name.isEmpty(); ++depth) {
        char* text = nullptr;
        if (XFetchName(d, w, &text) && text) {
            name = QString::fromUtf8(text);
            XFree(text);
        }
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(d, w, &root, &parent, &children, &count)) break;
        if (children) XFree(children);
        if (parent == root) break;
        w = parent;
    }
    XCloseDisplay(d);
    return name;
}

// The installed stand-in game's keys file, found below the games folder.
inline QString FindKeysFile(const QString& gamesFolder) {
    QDirIterator it(gamesFolder, {QStringLiteral("keys.log")}, QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}

// The key names of the "press NAME" lines of a keys file, in order.
inline QStringList Presses(const QString& keysFile) {
    QStringList out;
    for (const QByteArray& line : ReadAll(keysFile).split('\n'))
        if (line.startsWith("press ")) out << QString::fromUtf8(line.mid(6)).trimmed();
    return out;
}

inline QStringList ExpectedKeys() {
    QStringList out;
    for (const QByteArray& line : ReadAll(Env(kEnvExpectedKeys)).split('\n'))
        if (!line.trimmed().isEmpty()) out << QString::fromUtf8(line.trimmed());
    return out;
}

// A copy of the catalogue entry of a game (empty when there is none).
inline GameItem GameEntry(const QString& gameId) {
    TabHome* home = Home();
    const GameItem* item = home ? home->ItemSet().GetGameItem(gameId) : nullptr;
    return item ? *item : GameItem();
}

// The process whose program file is path (the stand-in game Tavi started),
// or 0.
inline pid_t ProcessOf(const QString& path) {
    const QString wanted = QFileInfo(path).canonicalFilePath();
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number) continue;
        if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(entry)).canonicalFilePath() == wanted) return pid;
    }
    return 0;
}

// ---- One program start ---------------------------------------------------------------

inline QString GamesFolder() {
    return QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QStringLiteral("TAVI/game/games"));
}

inline PhoneControl Phone() { return PhoneControl(Env(kEnvPhoneFifo), Env(kEnvPhoneLog)); }

// Logs in through the dialog (typed) or waits for the stored login to do
// it; then the main window shows (it comes only after a login).
inline void LogIn(bool typed) {
    const QString user = Env(kEnvUser);
    if (typed) {
        ASSERT_TRUE(Until([] { return FindVisible<TAVILogin>() != nullptr; }, 60000))
            << "step 1: the login dialog never showed";
        auto parts = OnGui([] {
            TAVILogin* login = FindVisible<TAVILogin>();
            return std::make_tuple(login->UserNameEdit(), login->PasswordEdit(), login->AutoLoginBox(),
                                   login->LoginButton());
        });
        ASSERT_TRUE(parts);
        auto [userEdit, passwordEdit, autoBox, loginButton] = *parts;
        TypeInto(userEdit, user);
        TypeInto(passwordEdit, Env(kEnvPassword));
        ASSERT_TRUE(Until([&] { return userEdit->text() == user; }, 5000)) << "step 1: typing the user name";
        // Remembered, so that the restarts log in by themselves.
        if (autoBox && !OnGui([&] { return autoBox->isChecked(); }).value_or(true)) Click(autoBox);
        ASSERT_TRUE(Until([&] { return !autoBox || autoBox->isChecked(); }, 5000)) << "step 1: auto-login box";
        Click(loginButton);
    } else {
        // The stored login logs in by itself: the login dialog shows only
        // while its request is under way ("Logging...."), then the main
        // window comes without a click.
        const bool loggedIn = Until(
            [] {
                ulexGame* w = MainWindow();
                return w && w->isVisible() && w->IsStartupFinished();
            },
            60000);
        ASSERT_TRUE(loggedIn) << "the restart did not log in by itself; the login dialog "
                              << (OnGui([] { return FindVisible<TAVILogin>() != nullptr; }).value_or(false)
                                      ? "waits with the user name \""
                                      : "is gone, the user name was \"")
                              << S(Look([] {
                                     TAVILogin* login = FindVisible<TAVILogin>();
                                     return login ? login->UserNameEdit()->text() : QString();
                                 }))
                              << "\"";
    }
    ASSERT_TRUE(Until(
        [&] {
            ulexGame* w = MainWindow();
            TabHome* home = Home();
            // The main window comes only after a login.
            return w && w->isVisible() && w->IsStartupFinished() && home && !FindVisible<TAVILogin>();
        },
        60000))
        << "step 1: the main window, logged in, never showed: "
        << S(OnGui([] {
                 ulexGame* w = MainWindow();
                 TabHome* home = Home();
                 return QStringLiteral("window %1 shown %2 started %3 log-out button %4")
                     .arg(w != nullptr)
                     .arg(w && w->isVisible())
                     .arg(w && w->IsStartupFinished())
                     .arg(home && ShowsLogout(home));
             }).value_or(QStringLiteral("the program does not answer")));
    std::printf("[ road ] logged in; the home page's name label: \"%s\"\n",
                qPrintable(OnGui([] { return Home()->UserNameLabel()->text(); }).value_or(QString())));
}

// The part of a message's English text that stays the same whatever its
// placeholders hold: its longest run between them.
inline QString FixedPartOf(const char* context, const char* key) {
    const QString text = QCoreApplication::translate(context, key);
    QString longest;
    for (const QString& part : text.split(QRegularExpression(QStringLiteral("%\\w+%|%\\d"))))
        if (part.size() > longest.size()) longest = part;
    return longest;
}

// A notice the program put up on its own (the game list was updated, ...)
// is read and closed, as a person does before going on; not the box that
// shows while a lost phone is being reconnected.
inline void CloseNotice() {
    const QString recovering = FixedPartOf("iPhoneProxy", "It is recovering connection with %iPhoneName%");
    if (std::optional<QString> text = BoxText(); text && !text->contains(recovering)) {
        std::printf("[ road ] closing a notice: %s\n", qPrintable(text->simplified()));
        std::fflush(stdout);
        AnswerBox({&TAVIMsgBox::m_pOK, &TAVIMsgBox::m_pNo, &TAVIMsgBox::m_pCancel, &TAVIMsgBox::m_pWideCancel});
    }
}

// Opens the phone page through its tab.
inline void OpenPhonePage() {
    Until(
        [] {
            CloseNotice();
            ulexGame* w = MainWindow();
            if (!w || !w->TabButton(2)) return false;
            if (Home()->SettingPage() && Home()->SettingPage()->isVisible()) return true;
            Click(w->TabButton(2));
            return false;
        },
        10000, 200);
}

// The phone page shows the device as player 1; the page is opened again
// whenever the program put another page in its place.
inline bool PhonePageShows(const QString& name, const QString& address) {
    CloseNotice();
    TabHome* home = Home();
    if (!home || !home->SettingPage() || !home->SettingPage()->isVisible()) {
        if (MainWindow() && MainWindow()->TabButton(2)) Click(MainWindow()->TabButton(2));
        return false;
    }
    return ShowsPlayerOne(PhoneRow(name, address));
}

// One step towards the home page's game list: true once it shows; a notice
// is put aside and the Home tab pressed otherwise.
inline bool ShowHomeList() {
    CloseNotice();
    ulexGame* w = MainWindow();
    TabHome* home = Home();
    if (!w || !w->TabButton(0) || !home) return false;
    if (home->ListView() && home->ListView()->isVisible() && home->ListPage() == HP_HOME) return true;
    Click(w->TabButton(0));
    return false;
}

inline void OpenHomePage() { Until(ShowHomeList, 10000, 200); }

// On the wizard's PIN page: types pin and goes on; answers the subnet
// warning with Yes when it comes.
inline void EnterPin(const QString& pin) {
    ASSERT_TRUE(Until(
        [] {
            const QString subnetWarning =
                FixedPartOf("PinCodePage",
                            "The net id of TAVI IP that you offered is not the same  with the local host may "
                            "\t\t\t\t\t\t\t cause connect failed with TAVI-PC.Local host ip:%1 manual setup "
                            "ip:%2");
            if (std::optional<QString> text = BoxText(); text && text->contains(subnetWarning))
                AnswerBox({&TAVIMsgBox::m_pYes, &TAVIMsgBox::m_pOK});
            return WizardPageShown() == WizardDlg::kPinCode && !BoxText();
        },
        10000))
        << "step 2: the PIN page never showed";
    QLineEdit* field = Look([] { return static_cast<PinCodePage*>(FindAny<WizardDlg>()->Page(8))->PinField(); });
    ASSERT_NE(field, nullptr);
    TypeInto(field, pin);
    ASSERT_TRUE(Until([&] { return field->text() == pin; }, 5000)) << "step 2: typing the PIN";
    Click(Look([] { return FindAny<WizardDlg>()->NextButton(); }));
}

// With nothing paired the main window asks for a device 12 s after it
// showed, and closes the wizard for it at whatever page it is on.
inline bool IsConnectRequest(const QString& boxText) {
    return boxText.contains(QLatin1String("connect a device first"));
}

// The road waits for that request and closes it, which ends the asking.
inline void CloseTheConnectRequest() {
    ASSERT_TRUE(Until(
        [] {
            const std::optional<QString> text = BoxText();
            return text && IsConnectRequest(*text) && AnswerBox({&TAVIMsgBox::m_pCancel});
        },
        20000))
        << "step 2: no request to connect a device";
    ASSERT_TRUE(Until([] { return !BoxText(); }, 10000)) << "step 2: the request stayed";
}

// The phone page's manual button opens the wizard on the device choice;
// its iPhone link leads on to the address page.
inline void OpenWizardOnTheIPhoneLink() {
    OpenPhonePage();
    Click(Look([] { return Home()->SettingPage()->ManualButton(); }));
    ASSERT_TRUE(Until([] { return WizardPageShown() == WizardDlg::kSelectDevice; }, 10000))
        << "step 2: the wizard's device choice never showed";
    ASSERT_TRUE(OnGui([] {
                    for (QLabel* label : FindAny<WizardDlg>()->Page(1)->findChildren<QLabel*>())
                        if (label->isVisible() && label->text().contains(QLatin1String("URLOFIPHONE"))) {
                            emit label->linkActivated(LinkOf(label));
                            return true;
                        }
                    return false;
                }).value_or(false))
        << "step 2: no iPhone link on the device choice";
}

// Types the phone's address on the wizard's address page and goes on.
inline void EnterAddress(const QString& address) {
    ASSERT_TRUE(Until([] { return WizardPageShown() == WizardDlg::kIPAddress; }, 10000))
        << "step 2: the address page never showed";
    const QStringList parts = address.split(QLatin1Char('.'));
    ASSERT_EQ(parts.size(), 4);
    for (int i = 0; i < 4; ++i) {
        QLineEdit* field =
            Look([i] { return static_cast<IPAddressPage*>(FindAny<WizardDlg>()->Page(7))->AddressField(i); });
        ASSERT_NE(field, nullptr);
        TypeInto(field, parts[i]);
        ASSERT_TRUE(Until([&] { return field->text() == parts[i]; }, 5000)) << "step 2: address field " << i;
    }
    ASSERT_TRUE(Until([] { return FindAny<WizardDlg>()->NextButton()->isEnabled(); }, 5000));
    Click(Look([] { return FindAny<WizardDlg>()->NextButton(); }));
}

// One step towards the home page's whole catalogue (A to Z, from its
// menu); true once it shows. Whatever took the list's place meanwhile is put
// aside and the list opened again: the device request (12 s after the
// window showed, with nothing paired) opens the phone page under its box.
inline bool ShowWholeCatalogue() {
    if (!ShowHomeList()) return false;
    TabHome* home = Home();
    if (home->LastMenu(HP_HOME) == TabHomeMenu::Menu_A2Z) return true;
    TabHomeMenu* menu = home->Menu();
    QWidget* a2z = menu ? menu->Button(TabHomeMenu::Menu_A2Z) : nullptr;
    if (a2z && a2z->isVisible())
        Click(a2z);
    else if (a2z && menu->RightArrow()->isVisible())
        Click(menu->RightArrow());
    return false;
}

// The game found on the home page (the whole catalogue, A to Z), its detail
// panel opened and its Download pressed until the download starts.
inline void StartDownloadOf(const QString& gameId) {
    ASSERT_TRUE(Until([&] { return ShowWholeCatalogue() && FindGameTile(gameId) != nullptr; }, 60000, 200))
        << "the game " << S(gameId) << " is not on the home page: " << S(OnGui([] {
               GameListView* list = Home()->ListView();
               QStringList shown;
               for (GameListItem* tile : list->ListItems())
                   if (tile && tile->GetGameItem())
                       shown << tile->GetGameItem()->GameID + (tile->isVisible() ? "" : "(hidden)");
               return QStringLiteral("list shown %1, %2 games, tiles %3, bar %4..%5")
                   .arg(list->isVisible())
                   .arg(list->GameItems().size())
                   .arg(shown.join(QLatin1Char(' ')))
                   .arg(list->ScrollBar()->minimum())
                   .arg(list->ScrollBar()->maximum());
           }).value_or(QString()));
    // The tile opens the game's detail panel (opened again should the
    // list be rebuilt under the click, as a new Home list does).
    ASSERT_TRUE(Until(
        [&] {
            if (ActionShows("btn_big_download")) return true;
            GameDetail* detail = Home()->DetailPanel();
            if ((!detail || !detail->isVisible()) && ShowWholeCatalogue()) {
                if (GameListItem* tile = FindGameTile(gameId)) Click(tile->PictureButton());
            }
            return false;
        },
        20000, 500))
        << "the detail panel offers no download: " << S(Look([] {
               GameDetail* detail = Home()->DetailPanel();
               return detail ? QStringLiteral("shown %1, action %2")
                                   .arg(detail->isVisible())
                                   .arg(detail->ActionButton()->styleSheet().left(120))
                             : QStringLiteral("no panel");
           }));
    // The first press arms the download button, the second starts it.
    ASSERT_TRUE(Until(
        [&] {
            const GameItem* item = Home()->ItemSet().GetGameItem(gameId);
            if (DownloadRow(gameId) || (item && item->IsDownloading())) return true;
            Click(Home()->DetailPanel()->ActionButton());
            return false;
        },
        10000, 500))
        << "the download did not start";
}

// Step 3: the demo game found on the home page, downloaded (its row on the
// download page moving) and installed.
inline void InstallTheGame() {
    const QString gameId = Env(kEnvGameId);
    {
        SCOPED_TRACE("step 3: find the game on the home page, download and install it");
        Say("step 3: find the game on the home page, download and install it");
        StartDownloadOf(gameId);
        if (::testing::Test::HasFatalFailure()) return;
        // The download page shows the row while it moves.
        Until(
            [] {
                ulexGame* w = MainWindow();
                if (Home()->DownloadPage() && Home()->DownloadPage()->isVisible()) return true;
                Click(w->TabButton(4));
                return false;
            },
            10000, 200);
        QList<int> progress;
        const bool installed = Until(
            [&] {
                if (ItemWidget* row = DownloadRow(gameId); row && row->ProgressBar()) {
                    const int v = row->ProgressBar()->value();
                    if (progress.isEmpty() || progress.last() != v) progress << v;
                }
                const GameItem* item = Home()->ItemSet().GetGameItem(gameId);
                return item && item->DownloadStatus == tavi::catalogue::Code(tavi::catalogue::PackageState::Installed);
            },
            60000, 5);
        ASSERT_TRUE(installed) << "the game was not installed; box: "
                               << S(OnGui([] { return BoxText().value_or(QString()); }).value_or(QString()));
        EXPECT_FALSE(progress.isEmpty()) << "no download row showed";
        std::printf("[ road ] download progress seen: %s\n",
                    qPrintable(QStringList([&] {
                                   QStringList l;
                                   for (int v : progress) l << QString::number(v);
                                   return l;
                               }())
                                   .join(QLatin1Char(' '))));
        ASSERT_TRUE(
            Until([&] { return ShowWholeCatalogue() && FindGameTile(gameId) != nullptr; }, 20000, 200));
        Click(Look([&] { return GameTile(gameId)->PictureButton(); }));
        ASSERT_TRUE(Until([] { return ActionShows("btn_big_start"); }, 10000))
            << "the installed game's detail panel offers no start";
    }
}

inline void ExitFromTray() {
    ASSERT_TRUE(OnGui([] {
                    ulexGame* w = MainWindow();
                    return w && w->TrayIcon() && w->TrayIcon()->isVisible() &&
                           QSystemTrayIcon::isSystemTrayAvailable();
                }).value_or(false))
        << "step 8: the tray icon is not in the notification area";
    ASSERT_TRUE(OnGui([] {
                    ulexGame* w = MainWindow();
                    return w->TrayMenu() && w->TrayMenu()->actions().contains(w->ExitAction());
                }).value_or(false))
        << "step 8: Exit is not in the tray menu";
    // Exit while a box shows only closes the box: a person lets the notices
    // that come by themselves (those of a reconnection) go first.
    ASSERT_TRUE(Until(
        [] {
            TAVIMsgBox* box = TAVIMsgBox::GetInstance(false);
            return !box || (!box->IsBusy() && box->QueuedCount() == 0);
        },
        30000, 100))
        << "step 8: a message box stays up: " << S(OnGui([] { return BoxText().value_or(QString()); }).value_or(QString()));
    Post([] {
        if (ulexGame* w = MainWindow()) w->ExitAction()->trigger();
    });
    ASSERT_TRUE(PollUntil([] { return g_programEnded.load(); }, 30000)) << "step 8: the program did not end";
}

}  // namespace e2e
