// A walk through the real main window offscreen with the shipped TAVI.qm,
// as a person looks at it: every tab, every list of the category menu on
// Home and My Games, the help page's topics, and the connection wizard's
// guided road for an iPhone and for an Android phone (with the boxes its
// pages raise) plus its controller and finish pages. Every text a page
// asks the translator for must have an English text, whatever the code
// handed over: keys kept in tables, and contexts as the classes name them
// at run time, which a look at the sources alone can get wrong.
#include "englishtable.h"
#include "httpserver.h"
#include "qt_findwindow.h"
#include "qt_programservices.h"
#include "qt_testkit.h"

#include <tavi/core/accountstatus.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/pathutil.h>
#include <tavi/phone/iphonehelp.h>
#include <tavi/phone/iphoneproxy.h>
#include <tavi/phone/pairbooksetting.h>
#include <tavi/phone/wizarddlg.h>
#include <tavi/phone/wizardpages.h>
#include <tavi/shell/tabhome.h>
#include <tavi/shell/ulexgame.h>
#include <tavi/ui/tavimsgbox.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHoverEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QMutexLocker>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>
#include <QTranslator>

#include <gtest/gtest.h>

#include <string>

namespace {

using texts::S;

constexpr qttest::LoopPace kPace{.eventMs = 20, .napMs = 2};

bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 10000) {
    return qttest::WaitUntil(pred, timeoutMs, kPace);
}

void Spin(int ms) { qttest::Spin(ms, kPace); }

// The shipped table, noting every look-up of one of the program's own
// contexts (Qt's own classes, whose names begin with "Q", have tables of
// their own) and each one it has no text for.
class RecordingTranslator : public QTranslator {
public:
    QString translate(const char* context, const char* source, const char* disambiguation,
                      int n) const override {
        QString text = QTranslator::translate(context, source, disambiguation, n);
        if (!context || !source || !*source || context[0] == 'Q') return text;
        const QString key = QString::fromUtf8(context) + QStringLiteral(": \"") + QString::fromUtf8(source) +
                            QLatin1Char('"');
        QMutexLocker lock(&m_Lock);
        m_Seen.insert(key);
        if (text.isEmpty()) m_Missing.insert(key);
        return text;
    }

    QSet<QString> Seen() const {
        QMutexLocker lock(&m_Lock);
        return m_Seen;
    }
    QStringList Missing() const {
        QMutexLocker lock(&m_Lock);
        QStringList list(m_Missing.begin(), m_Missing.end());
        list.sort();
        return list;
    }

private:
    mutable QMutex m_Lock;
    mutable QSet<QString> m_Seen;
    mutable QSet<QString> m_Missing;
};

// Answers each message box as it shows (the first shown of OK, Yes, Exit,
// Cancel, No), so that the walk goes on past the boxes the pages raise, and
// keeps their texts.
class BoxAnswerer : public QObject {
public:
    BoxAnswerer() {
        connect(&m_Poll, &QTimer::timeout, this, [this] { Answer(); });
        m_Poll.start(10);
    }
    QStringList texts;

private:
    void Answer() {
        TAVIMsgBox* box = TAVIMsgBox::GetInstance(false);
        if (!box || !box->isVisible()) return;
        for (QPushButton* b : {box->m_pOK, box->m_pYes, box->m_pExit, box->m_pCancel, box->m_pNo}) {
            if (!b || !b->isVisible() || !b->isEnabled()) continue;
            texts << (box->TextLabel() ? box->TextLabel()->text() : QString());
            b->click();
            return;
        }
    }
    QTimer m_Poll;
};

void Hover(QWidget* w) {
    QHoverEvent e(QEvent::HoverEnter, QPointF(1, 1), QPointF(1, 1), QPointF(-1, -1));
    QCoreApplication::sendEvent(w, &e);
}

// The href of the first link in a label's text.
QString LinkOf(const QLabel* label) {
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("href=\"([^\"]+)\"")).match(label ? label->text() : QString());
    return m.hasMatch() ? m.captured(1) : QString();
}

// The guided road from the device choice to the PIN page, for one device
// kind's link, then the connection page with no PIN (which only says so).
void WalkGuidedRoad(WizardDlg* wizard, const QString& deviceLink) {
    wizard->RestartAtPage(WizardDlg::kSelectDevice);
    wizard->SetField(QStringLiteral("ConnectManaul"), QStringLiteral("0"));
    static_cast<SelectDevicePage*>(wizard->Page(WizardDlg::kSelectDevice))->OnLinkActivated(deviceLink);
    ASSERT_EQ(wizard->CurrentId(), WizardDlg::kInfo2) << "the introduction page";
    auto* intro = static_cast<Info_2Page*>(wizard->Page(WizardDlg::kInfo2));
    const QString link = LinkOf(intro->TextLabel());
    ASSERT_FALSE(link.isEmpty()) << "no link on the introduction page: " << S(intro->TextLabel()->text());
    emit intro->TextLabel()->linkActivated(link);
    ASSERT_EQ(wizard->CurrentId(), WizardDlg::kInfo) << "the introduction's link leads on";
    for (int next : {WizardDlg::kTip2, WizardDlg::kTip2_2, WizardDlg::kDevices}) {
        wizard->OnNext();
        ASSERT_EQ(wizard->CurrentId(), next);
        Spin(20);
    }
    static_cast<DevicesPage*>(wizard->Page(WizardDlg::kDevices))->OnSetupManual();
    ASSERT_EQ(wizard->CurrentId(), WizardDlg::kIPAddress);
    auto* address = static_cast<IPAddressPage*>(wizard->Page(WizardDlg::kIPAddress));
    const QStringList parts = {QStringLiteral("10"), QStringLiteral("254"), QStringLiteral("254"),
                               QStringLiteral("9")};
    for (int i = 0; i < 4; ++i) address->AddressField(i)->setText(parts[i]);
    wizard->OnNext();
    // The address is not on this PC's network: the PIN page warns first.
    ASSERT_TRUE(WaitUntil([&] { return wizard->CurrentId() == WizardDlg::kPinCode; }));
    Spin(50);
    wizard->SetField(QStringLiteral("PinCode"), QString());
    wizard->SwitchToPage(WizardDlg::kConn, 0);
    Spin(50);
}

}  // namespace

TEST(PageWalk, EveryTextThePagesAskForIsEnglish) {
    httpfixture::HttpServer hosts;
    ASSERT_TRUE(hosts.Start());
    // Every service the main window asks is this loopback server; nothing
    // was ever paired, so it opens on the phone page.
    AppInfo* info = AppInfo::GetInstance();
    const QString host = QString::fromStdString(hosts.HostPort());
    for (QString AppInfo::*field : {&AppInfo::m_UpdateServer, &AppInfo::m_UpdateHost, &AppInfo::m_ServerHost,
                                    &AppInfo::m_InterfaceHost})
        info->*field = host;
    info->m_UpdateURL = QStringLiteral("http://") + host;
    QFile::remove(PairbookSetting::DefaultFilePath());

    RecordingTranslator shipped;
    const QString qm = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("TAVI.qm"));
    ASSERT_TRUE(shipped.load(qm)) << S(qm);
    QCoreApplication::installTranslator(&shipped);
    BoxAnswerer answerer;
    {
        // Periods of an hour: no timer of the main window fires by itself.
        AccountStatus status(*AppInfo::GetInstance());
        ulexGame w(qttest::ServicesWith(status), nullptr,
                   tavi::shell::MainWindowTimings{3600000, 3600000, 3600000});
        w.Init();
        w.ShowMe();
        w.StartServices();
        Spin(50);
        TabHome* home = w.Home();
        for (int tab = 0; tab < 6; ++tab) {
            w.TabButton(tab)->click();
            Spin(20);
        }
        for (int page : {1, 2}) {
            home->ShowPage(page);
            for (int code = 1; code <= 10; ++code) home->On_MenuEvent(code);
            Spin(20);
        }
        home->ShowPage(7);
        for (const char* topic : {"welcome", "wizard", "remotodev", "qa", "menual"}) {
            auto* button = home->HelpPage()->findChild<QPushButton*>(QLatin1String(topic));
            ASSERT_NE(button, nullptr) << topic;
            Hover(button);
            EXPECT_FALSE(button->toolTip().isEmpty()) << topic;
        }

        iPhoneProxy* proxy = iPhoneProxy::GetInstance();
        proxy->ShowWizardPage(true, 0, 0);
        WizardDlg* wizard = qttest::FindWindow<WizardDlg>(QStringLiteral("WizardDlg"));
        ASSERT_NE(wizard, nullptr);
        Spin(20);
        for (const char* link : {"[%URLOFIPHONE%]", "[%URLOFANDROID%]"}) {
            SCOPED_TRACE(link);
            WalkGuidedRoad(wizard, QLatin1String(link));
            if (::testing::Test::HasFatalFailure()) break;
        }
        for (int page : {WizardDlg::kZebIntro1, WizardDlg::kZebIntro2, WizardDlg::kFinish}) {
            wizard->SwitchToPage(page, 0);
            Spin(20);
        }
        proxy->CloseWizard();
        Spin(20);
    }
    QCoreApplication::removeTranslator(&shipped);

    EXPECT_GE(answerer.texts.size(), 2) << "the subnet warning and the PIN warning were answered";
    const QSet<QString> seen = shipped.Seen();
    // The walk reached the texts that live in tables and in every kind of
    // page: a walk that stopped early proves nothing.
    for (const char* key :
         {"iPhoneHelp: \"taviGameHelp\"", "iPhoneHelp: \"iHelpMsg_QA\"",
          "iPhoneSetting: \"Connect Wizard tooltip\"", "LoginPanel: \"Auto Login.\"",
          "TabHomeMenu: \"A2Z title ToolTip\"", "TabHome: \"WebGames Title Bar\"",
          "Info_2Page: \"Android Info page 2 description.\"", "Tip2_2Page: \"Step 2.\"",
          "ConnPage: \"PIN code can not empty or wrong format, it's 4 digits number.\"",
          "Zeb_Intro02_Page: \"Press to turn on TAVI Joystick!\"", "FinishPage: \"Congratulation\""})
        EXPECT_TRUE(seen.contains(QString::fromUtf8(key))) << "the walk never asked for " << key;
    const QStringList missing = shipped.Missing();
    EXPECT_TRUE(missing.isEmpty()) << "texts shown without English (add them to TAVI.ts):\n  "
                                   << S(missing.join(QStringLiteral("\n  ")));
}
