// The run command's demo site: a program configured with the settings
// fakeweb prints finds every page setting on the demo host, each page
// served; the registration page leads back to the login panel. The pages
// of runs that play a site against the program: one holding another site's
// page in a frame, one moving on only on its first showing in a view.
#include "accounttest.h"
#include "fakeweb/demo_site.h"

#include <tavi/account/tavilogin.h>
#include <tavi/account/webresults.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/coreconstants.h>
#include <tavi/core/scrambler.h>
#include <tavi/ui/taviwebview.h>

#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>

#include <gtest/gtest.h>

#include <memory>
#include <set>

using namespace accounttest;

namespace {

// Runs the demo pages on a local HTTP server and passes the server's printed settings through a
// scrambled Setting.cfg into an AppInfo of its own, so the addresses tested are those the program
// would build. Pages are then checked in three ways: fetched as plain HTTP replies, clicked
// through in a real login dialog, and loaded in bare web engine pages where a script can move the
// view on. A reply that does not finish in time leaves the status at 0, which no check takes for a
// served page.
struct Fetched {
    int status = 0;
    QString type;
    QString body;
};

// Blocks until the reply finishes. An HTTP error still comes back with its status and body; only a
// reply that never finishes gives the empty result. The proxy is switched off so that the
// machine's own settings cannot divert requests for the local server.
Fetched Fetch(const QString& address) {
    QNetworkAccessManager net;
    net.setProxy(QNetworkProxy::NoProxy);
    std::unique_ptr<QNetworkReply> reply(net.get(QNetworkRequest(QUrl(address))));
    Fetched f;
    if (!WaitUntil([&] { return reply->isFinished(); })) return f;
    f.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    f.type = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    f.body = QString::fromUtf8(reply->readAll());
    return f;
}

class DemoSiteTest : public ::testing::Test {
protected:
    // The order matters: the host and port are read once the server has started, the settings are
    // made from them, and the AppInfo is built last, from the folder that already holds the file.
    void SetUp() override {
        fakeweb::ServeDemoPages(*pages);
        ASSERT_TRUE(server.Start());
        host = Q(server.HostPort());
        // The staged configuration as the run command writes it.
        QString text;
        for (const std::string& line : fakeweb::DemoSettings(server.HostPort(), kAccountPage)) {
            const QString s = Q(line);
            // Only the first "=" splits, so a value may hold more of them: "k=/p?x=1" becomes k, a
            // tab and "/p?x=1".
            const qsizetype eq = s.indexOf(QLatin1Char('='));
            text += s.left(eq) + QLatin1Char('\t') + s.mid(eq + 1) + QStringLiteral("\r\n");
        }
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(
            WriteScrambledFile(tavi::kScrambleKey, folder.filePath(QStringLiteral("Setting.cfg")), text));
        // An instance separate from the shared one, which keeps its own settings unless a test
        // copies values over.
        info = std::make_unique<AppInfo>(folder.path());
    }

    httpfixture::HttpServer server{"127.0.0.1"};
    // Refers to the server, so it is declared after it and destroyed before it.
    std::unique_ptr<fakeweb::AccountPages> pages = std::make_unique<fakeweb::AccountPages>(server);
    QTemporaryDir folder;
    QString host;
    std::unique_ptr<AppInfo> info;
};

}  // namespace

TEST_F(DemoSiteTest, EveryPageSettingIsServed) {
    EXPECT_EQ(info->m_ServerHost, host);
    EXPECT_EQ(info->m_InterfaceHost, host);
    EXPECT_EQ(info->m_UpdateServer, host);
    EXPECT_EQ(info->GetConfigValue(QStringLiteral("StoreReturnHost")), host);
    EXPECT_EQ(info->m_AccountPage, QString::fromLatin1(kAccountPage));

    struct Row {
        const char* key;
        QString address;  // as the program builds it
    };
    const QString http = QStringLiteral("http://");
    // The addresses are put together from the loaded fields, not from the printed settings, so a
    // key that is lost or misread on the way shows up here. The Lumo fields already include their
    // host, and only the scheme is put in front.
    const std::vector<Row> rows = {
        {"Setting_REGISTER", http + info->m_ServerHost + info->m_RegisterPage},
        {"Setting_FORGOTPWD", http + info->m_ServerHost + info->m_ForgotPwdPage},
        {"Setting_HOME", http + info->m_ServerHost + info->m_AccountHomePage},
        {"UDIDLIST", http + info->m_ServerHost + info->m_UdidListPage},
        {"Setting_ADS", http + info->m_ServerHost + info->m_AdsPath + QStringLiteral("?lang=enu")},
        {"Setting_Purchase_URL", http + info->m_ServerHost + info->m_PurchaseURL},
        {"Setting_CONNECTION_WIZARD", http + info->m_ServerHost + info->m_ConnectionWizardPage},
        {"Setting_TOLM", http + info->m_InterfaceHost + info->m_TolmPage},
        {"Oem_URL_TolmSend", http + info->m_InterfaceHost + info->m_TolmSendPage},
        {"Oem_URL_TolmRecive", http + info->m_InterfaceHost + info->m_TolmReceivePage},
        {"Setting_VELK", http + info->m_LumoLoginUrl},
        {"ReturnLumoUserrHost", http + info->m_LumoReturnUrl},
        {"CheckLumoUserHost", http + info->m_LumoCheckUrl},
        {"StoreReturnHost", http + info->GetConfigValue(QStringLiteral("StoreReturnHost")) +
                                QStringLiteral("/onlinestore/return.aspx")},
    };
    // Collects the keys tested, for the comparison with the demo's own page list at the end.
    std::set<std::string> covered;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        covered.insert(row.key);
        const QUrl url(row.address);
        // The authority includes the port, so a setting that lost its port fails as well.
        EXPECT_EQ(url.authority(), host);
        EXPECT_NE(url.path(), QStringLiteral("/"));
        const Fetched f = Fetch(row.address);
        EXPECT_EQ(f.status, 200);
        EXPECT_TRUE(f.type.startsWith(QStringLiteral("text/html"))) << S(f.type);
        // The status alone would not show whose page answered; this text does.
        EXPECT_TRUE(f.body.contains(QStringLiteral("Stand-in account service"))) << S(f.body.left(200));
    }
    // Works in the other direction: a page added to the demo without a row above fails here.
    for (const fakeweb::DemoPage& p : fakeweb::DemoPages()) EXPECT_EQ(covered.count(p.key), 1u) << p.key;
}

// New User in the demo: the registration page shows, and its link returns
// to the login panel.
TEST_F(DemoSiteTest, RegistrationPageLeadsBackToTheLogin) {
    const Fetched f = Fetch(QStringLiteral("http://") + host + info->m_RegisterPage);
    // Takes the first href in the page, as the script further down takes the first link.
    const QRegularExpressionMatch link =
        QRegularExpression(QStringLiteral("href=\"([^\"]*)\"")).match(f.body);
    ASSERT_TRUE(link.hasMatch()) << S(f.body.left(300));
    EXPECT_TRUE(tavi::account::AsksReturnToLogin(link.captured(1)));

    // The demo's values go into the shared AppInfo before the dialog is built, as info is a
    // different object.
    AppInfo* program = AppInfo::GetInstance();
    program->m_ServerHost = info->m_ServerHost;
    program->m_RegisterPage = info->m_RegisterPage;
    program->m_Language = QStringLiteral("enu");
    program->m_OEMCode = QStringLiteral("0");
    TAVILogin d(Info(), Shell());
    Watchdog(&d);
    d.show();
    QTest::mouseClick(d.NewUserButton(), Qt::LeftButton);
    // There may be no web view until the click has made one, hence the null test first.
    ASSERT_TRUE(WaitUntil([&] { return d.WebView() && d.WebView()->isVisible(); }));
    // The script after this reads the link's box, so the link has to be in the finished document
    // by then.
    ASSERT_TRUE(WaitUntil([&] {
        return RunScript(d.WebView()->page(),
                         QStringLiteral("document.readyState == 'complete' && !!document.querySelector('a')"))
            .toBool();
    }));
    // The user's click on the link.
    const QVariantList xy =
        RunScript(d.WebView()->page(),
                  QStringLiteral("(function(){var r=document.querySelector('a')"
                                 ".getBoundingClientRect();return [r.x+r.width/2,r.y+r.height/2];})()"))
            .toList();
    // A script that failed gives an empty list, and indexing it below would be out of range.
    ASSERT_EQ(xy.size(), 2);
    ASSERT_NE(d.WebView()->focusProxy(), nullptr);
    // The web engine takes its input in an inner widget, the focus proxy, so a click sent to the
    // view itself would not reach the page. The point is the middle of the link: left edge 8 and
    // width 100 give 58.
    QTest::mouseClick(d.WebView()->focusProxy(), Qt::LeftButton, {}, QPoint(xy[0].toInt(), xy[1].toInt()));
    ASSERT_TRUE(WaitUntil([&] { return d.LoginPanel()->isVisible(); }));
    // Coming back to the panel must neither close the dialog nor leave a message.
    EXPECT_FALSE(d.QuitRequested());
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(d.MessageLabel()->text().isEmpty());
}

TEST_F(DemoSiteTest, FramingPageAndPageThatMovesOnOnce) {
    fakeweb::ServeFramingPage(*pages, "/onlinestore/Framed.aspx", "http://127.0.0.2:9/frame.aspx");
    // Only the HTML is fetched and no frame is loaded, so nothing has to listen at the framed
    // address. The added query shows that the page is found by its path.
    const Fetched framing =
        Fetch(QStringLiteral("http://") + host + QStringLiteral("/onlinestore/Framed.aspx?data=x"));
    EXPECT_TRUE(framing.body.contains(QStringLiteral("<iframe src=\"http://127.0.0.2:9/frame.aspx\"")))
        << S(framing.body.left(400));

    // A site asking for a new login, whose answer shows the page again.
    fakeweb::ServeMovingPage(*pages, kHomePage, std::string(kHomePage) + "?relogin=true", 0, true);
    const QUrl home(QStringLiteral("http://") + host + QLatin1String(kHomePage));
    const QUrl moved(home.toString() + QStringLiteral("?relogin=true"));
    QWebEnginePage view;
    // Counts successful loads only.
    int loaded = 0;
    QObject::connect(&view, &QWebEnginePage::loadFinished, [&](bool ok) { loaded += ok ? 1 : 0; });
    view.load(home);
    // The first showing takes two loads, home and then the address with relogin=true. The address
    // can change before its load is done, so both are awaited.
    ASSERT_TRUE(WaitUntil([&] { return view.url() == moved && loaded >= 2; }));
    view.load(home);
    ASSERT_TRUE(WaitUntil([&] { return loaded >= 3; }));
    // Leaves time for a second move to happen; one would change the address and raise the count to
    // 4.
    Spin(500);
    EXPECT_EQ(view.url(), home);
    EXPECT_EQ(loaded, 3);
    // Another view's first showing moves on again.
    QWebEnginePage other;
    // Shows that the single move is counted per view and was not used up for the whole server by
    // the first one.
    other.load(home);
    EXPECT_TRUE(WaitUntil([&] { return other.url() == moved; }));
}
