#include <tavi/shell/taviprogram.h>

#include <tavi/account/tavilogin.h>
#include <tavi/catalogue/cataloguefile.h>
#include <tavi/catalogue/catalogueservices.h>
#include <tavi/catalogue/startupsweep.h>
#include <tavi/core/accountstatus.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/appoptions.h>
#include <tavi/core/programservices.h>
#include <tavi/core/shellopen.h>
#include <tavi/core/signalbridge.h>
#include <tavi/phone/iphoneproxy.h>
#include <tavi/phone/pairbooksetting.h>
#include <tavi/shell/instancechecker.h>
#include <tavi/shell/ulexgame.h>

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTranslator>
#include <QtDebug>

#include <memory>

namespace tavi::shell {

namespace {

// "main" and the text, one blank between unless the text brings its own.
void Log(const QString& text) {
    qDebug().noquote().nospace() << "main"
                                 << (text.startsWith(QLatin1Char(' ')) ? QString() : QStringLiteral(" "))
                                 << text;
}
void Log(const char* text) { Log(QString::fromLatin1(text)); }

}  // namespace

void ReadCommandLine(const QStringList& arguments, bool& automode) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString arg = arguments[i].trimmed();
        const qsizetype eq = arg.indexOf(QLatin1Char('='));
        if (eq <= 0) continue;
        if (arg.left(eq).toUpper() == QLatin1String("AUTOMODE"))
            automode = arg.mid(eq + 1) == QLatin1String("true");
    }
}

// The program's services, made here in this order and handed in:
//  1. AppInfo        the configuration object and the login state; it
//                    outlives this function: main releases it after.
//  2. ShellOpen      opens links and starts programs; main releases it.
//  3. AccountStatus  reports the user's state; ends with this function.
// The objects the calls that need them make on first use get the
// configuration first, and are released where their owners end:
//  - TAVIMsgBox       the main window's constructor; ~ulexGame.
//  - iPhoneProxy      ulexGame::Init; ~ulexGame, between its two log lines.
//  - PairbookSetting  ulexGame::HasPairedDevice (ShowMe); On_MenuExit, and
//                     the phone page's destructor.
//  - HttpObj          the home page (with its download page); its destructor.
// The overlay AppMask belongs to the main window and ends with it.
int RunProgram(QApplication& app) {
    QApplication::setQuitOnLastWindowClosed(false);
    AppInfo* info = AppInfo::GetInstance();
    ShellOpen* shell = ShellOpen::GetInstance();
    AccountStatus status(*info);
    const ProgramServices services{*info, *shell, status};
    iPhoneProxy::ProvideSettings(*info);
    tavi::catalogue::ProvideAppInfo(*info);
    LoadAppSettings(*info);
    LoadMyGame(*info, QString());
    tavi::core::SignalBridge quitter;
    QObject::connect(&quitter, &tavi::core::SignalBridge::Received, [](int signalNumber) {
        qDebug().noquote() << "main , signal" << signalNumber;
        // Ends the main loop and every nested one (a modal box's too).
        QCoreApplication::exit(0);
    });

    Log(QStringLiteral("Working Dir : ") + QCoreApplication::applicationDirPath());
    info->m_AutoMode = false;
    ReadCommandLine(QCoreApplication::arguments(), info->m_AutoMode);

    QTranslator translator;
    const bool translated = translator.load(QDir::current().filePath(QStringLiteral("TAVI.qm")));
    if (translated) QApplication::installTranslator(&translator);
    const auto endTranslator = [&] {
        if (translated) QApplication::removeTranslator(&translator);
    };

    auto checker = std::make_unique<CInstanceChecker>();
    if (checker->FindRunningInstance()) {
        Log(" , existing instance, so exit.");
        checker->WakeRunningInstance();
        checker.reset();
        endTranslator();
        return 0;
    }

    // What a killed earlier run left behind goes now, before the catalogue
    // opens; never before the check above: a running copy may be mid-way.
    tavi::catalogue::StartupSweep(tavi::catalogue::StartupSweep::ProgramPlaces(*info)).Run();

    auto window = std::make_unique<ulexGame>(services);
    if (!checker->FindRunningInstance()) {
        QObject::connect(checker.get(), &CInstanceChecker::FrameReceived, window.get(),
                         [w = window.get()](const tavi::portal::PortalFrame& frame) { w->winEvent(frame); });
        checker->PublishMainWindow(window.get());
    }

    Log(", Login");
    auto login = std::make_unique<TAVILogin>(*info, *shell);
    login->LoadLoginInfo();
    bool loggedIn = false;
    for (int attempt = 0; attempt < 3 && !quitter.Requested(); ++attempt) {
        login->Exec();
        if (login->GetResult() == 1) {
            loggedIn = true;
            break;
        }
        info->m_CurUserID.clear();
        info->m_CurUserPassword.clear();
        // The close button ends the program: no further try.
        if (login->QuitRequested()) break;
    }
    if (!loggedIn && !quitter.Requested()) {
        Log("Login Failed.");
        login.reset();
        window.reset();
        checker.reset();
        endTranslator();
        return -1;
    }

    int rc = 0;
    if (!quitter.Requested()) {
        Log(" , Init");
        window->Init();
    }
    if (!quitter.Requested()) {
        if (info->m_ShowWelcome) Log(" , Welcome");
        window->ShowWelcome();
    }
    if (!quitter.Requested()) {
        const QString pairbook = PairbookSetting::DefaultFilePath();
        if (PairbookSetting::CreateEmptyFile(pairbook) < 0)
            Log(QStringLiteral(" , cannot create ") + pairbook);

        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->geometry();
            window->move(std::max(0, (area.width() - window->width()) / 2),
                         std::max(0, (area.height() - window->height()) / 2));
        }
        Log(" , setLanguage");
        window->setLanguage(info->m_Language);
        // After the language: the catalogue it opens may know the user's
        // first name.
        window->TakeStartupLogin();
        Log(" , ShowMe");
        window->ShowMe();
        window->StartServices();
        Log(" , StartSearchBonjourService");
        window->ShowWizardIfNeeded();
        if (!quitter.Requested()) rc = app.exec();
    }

    login.reset();
    window.reset();
    checker.reset();
    SaveAppSettings(*info);
    endTranslator();
    Log(" , Exit");
    return rc;
}

}  // namespace tavi::shell
