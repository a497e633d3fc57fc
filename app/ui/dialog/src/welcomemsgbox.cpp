/*
 * Shows either a local welcome page or an advertisement in a modal box, and ShowPage returns only
 * once the box is hidden. For an advertisement, the first view shows a local loading page while
 * the second page fetches the advertisement out of sight and a timer runs. Whichever comes first
 * decides: a successful load stops the timer and moves the second page into the first view, while
 * a timeout puts a failure page there. The flags reset by ShowPage record which of these happened
 * and decide whether a clicked link is opened.
 */
#include <tavi/ui/welcomemsgbox.h>
#include "boxscrollbar.h"

#include <tavi/core/appinfo.h>
#include <tavi/core/appoptions.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/translucency.h>
#include <tavi/core/widgethelper.h>
#include <tavi/ui/browsernotice.h>
#include <tavi/ui/dpirule.h>
#include <tavi/ui/taviwebview.h>

#include <QCheckBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QUrlQuery>
#include <QtDebug>

#include <algorithm>

namespace {

// Pages from the network run script and nothing more.
void PageSettings(TaviWebView* view) { view->ApplySettings(true, false); }

}  // namespace

QString WelcomeMsgBox::WelcomePagePath() {
    return GetProgramFolder() + QStringLiteral("/Welcome/Welcome.htm");
}
QString WelcomeMsgBox::LoadingPagePath() { return GetProgramFolder() + QStringLiteral("/ADS/loading.html"); }
QString WelcomeMsgBox::FailedPagePath() { return GetProgramFolder() + QStringLiteral("/ADS/ad_Failed.html"); }

WelcomeMsgBox::WelcomeMsgBox(AppInfo& info, ShellOpen& shell, QWidget* parent,
                             tavi::ui::WelcomeTimings timings)
    : QDialog(parent), m_Info(info), m_Shell(shell), m_Timings(timings) {
    // Opaque where nothing blends windows, so the box shows over the main
    // window; its corners then take the pages' black.
    SetTranslucentWhereComposited(this, Qt::black);
    // A dialog to the window system, so that it stays above the window it
    // belongs to.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);

    m_pBackground = new QLabel(this);
    SetLabelPixmap(m_pBackground, 0, 0, GetGameImagePath(QStringLiteral("TabHome_BackGround_2.png")));
    const int bw = m_pBackground->width();
    const int bh = m_pBackground->height();
    resize(m_pBackground->size());

    // The pages belong to the box, so the advertisement's page can move to
    // the first view once it has loaded.
    m_pPage1 = new TaviWebPage(this);
    m_pPage1->SetDelegateLinks(true);
    m_pPage2 = new TaviWebPage(this);
    m_pPage2->SetDelegateLinks(true);

    m_pView1 = new TaviWebView(this);
    m_pView1->SetPage(m_pPage1);
    // The view leaves a strip 40 high at the bottom for the button and check box. With bh = 600 it
    // covers 30 to 560, and the button starts at 600 - 40 = 560.
    m_pView1->setGeometry(30, 30, bw - 60, bh - 70);
    m_pView1->setStyleSheet(
        QStringLiteral("QWebEngineView{ font-family: Arial; font-size: 15pt; background: black}") +
        QLatin1String(kBoxScrollBarRules));
    m_pView2 = new TaviWebView(this);
    m_pView2->SetPage(m_pPage2);
    m_pView2->setGeometry(30, 30, bw - 60, bh - 70);
    m_pView2->setStyleSheet(QStringLiteral("QWebEngineView{ background: black; color: white}") +
                            QLatin1String(kBoxScrollBarRules));
    m_pView2->hide();

    m_pClose = new QPushButton(this);
    SetButtonStyle(m_pClose, 394, bh - 40, QStringLiteral("btn_ok.png"), QStringLiteral("btn_ok_over.png"),
                   QStringLiteral("btn_ok_click.png"), QString(), QString());

    m_pCheck = new QCheckBox(tr("Show Me Welcome Next Time"), this);
    m_pCheck->setGeometry(45, bh - 39, 500, 30);
    m_pCheck->setStyleSheet(
        QStringLiteral("QCheckBox {color: lightblue; font-family: Arial; font-size: %1pt}")
            .arg(DpiRulePoints(12)));

    m_pTimer = new QTimer(this);

    connect(m_pClose, &QPushButton::clicked, this, &WelcomeMsgBox::On_Close);
    connect(m_pPage1, &TaviWebPage::LinkClicked, this, &WelcomeMsgBox::On_LinkClicked);
    connect(m_pPage2, &TaviWebPage::LinkClicked, this, &WelcomeMsgBox::On_LinkClicked2);
    connect(m_pPage2, &QWebEnginePage::loadFinished, this, &WelcomeMsgBox::On_WebView2LoadFinished);
    connect(m_pTimer, &QTimer::timeout, this, &WelcomeMsgBox::On_Timeout);
    connect(m_pCheck, &QCheckBox::stateChanged, this, &WelcomeMsgBox::On_CBChecked, Qt::QueuedConnection);
}

WelcomeMsgBox::~WelcomeMsgBox() {
    m_pTimer->stop();
    // Deleting the views and pages can still emit signals, so the slots are cut off first;
    // otherwise they could run on a box that is half destroyed.
    disconnect(m_pPage1, nullptr, this, nullptr);
    disconnect(m_pPage2, nullptr, this, nullptr);
    disconnect(m_pCheck, nullptr, this, nullptr);
    // Views first, then the pages they showed.
    delete m_pView1;
    delete m_pView2;
    m_pView1 = m_pView2 = nullptr;
    delete m_pPage1;
    delete m_pPage2;
    m_pPage1 = m_pPage2 = nullptr;
}

void WelcomeMsgBox::ShowPage(bool welcome) {
    m_pView1->stop();
    // Ends an advertisement load left over from an earlier call. The loadFinished(false) this may
    // cause is ignored by On_WebView2LoadFinished.
    m_pPage2->triggerAction(QWebEnginePage::Stop);
    m_CurrentUrl = welcome ? WelcomePagePath() : LoadingPagePath();
    m_bAdLoaded = false;
    m_bTimedOut = false;
    m_bPageValid = true;
    m_bLocalPageLoaded = true;
    // An advertisement shown earlier left the second page in this view, so the first page has to
    // go back before the local file is loaded.
    if (m_pView1->page() != m_pPage1) m_pView1->SetPage(m_pPage1);
    m_pPage1->load(QUrl::fromLocalFile(m_CurrentUrl));

    PageSettings(m_pView1);
    PageSettings(m_pView2);

    if (welcome) {
        m_pCheck->show();
        m_pClose->move(m_pBackground->width() - m_pClose->width() - 45, m_pClose->y());
        setWindowTitle(tr("TAVI Welcome"));
        m_Info.SetCurUserStatus(QStringLiteral("7"));
    } else {
        m_pClose->move(394, m_pClose->y());
        m_pCheck->hide();
        // Started before the address is checked, so that with an empty host, where nothing is
        // loaded, the timeout still replaces the loading page with the failure page.
        m_pTimer->start(m_Timings.adTimeoutMs);
        QUrl url(QStringLiteral("http://") + m_Info.m_ServerHost + m_Info.m_AdsPath);
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("lang"), m_Info.m_Language);
        // setQuery replaces the whole query, so one already contained in m_AdsPath is lost. For
        // the language "en" the query becomes lang=en.
        url.setQuery(query);
        m_CurrentUrl = url.toString();
        if (url.isValid() && !url.host().isEmpty())
            m_pPage2->load(url);
        else
            qWarning().noquote() << "WelcomeMsgBox::ShowPage , no advertisement address";
        setWindowTitle(tr("TAVI ADS"));
        m_Info.SetCurUserStatus(QStringLiteral("8"));
    }

    // The tick is only set here, never cleared; user changes already keep it in step with
    // m_ShowWelcome. If this call changes the state, the queued On_CBChecked runs inside exec()
    // and saves the same value again.
    if (m_Info.m_ShowWelcome) m_pCheck->setChecked(true);
    MoveToCenter();
    update();
    m_pClose->setFocus();
    exec();
}

void WelcomeMsgBox::MoveToCenter() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect r = screen->geometry();
    // The limits keep the top left corner on the screen when the box is larger than it: a box 900
    // wide on a screen 800 wide would start at -50, but is put at the left edge.
    move(std::max(r.left(), r.left() + (r.width() - width()) / 2),
         std::max(r.top(), r.top() + (r.height() - height()) / 2));
}

void WelcomeMsgBox::On_Close() { hide(); }

void WelcomeMsgBox::On_CBChecked(int state) {
    m_Info.m_ShowWelcome = state == Qt::Checked;
    SaveAppSettings(m_Info);
}

void WelcomeMsgBox::On_WebView2LoadFinished(bool ok) {
    if (!ok) return;  // the timer decides
    m_pTimer->stop();
    m_bAdLoaded = true;
    // The page is already in the view when a later navigation inside the advertisement finishes,
    // so there is nothing to swap.
    if (m_pView1->page() == m_pPage2) return;
    m_pView1->stop();
    m_pView1->SetPage(m_pPage2);
}

void WelcomeMsgBox::On_Timeout() {
    m_bTimedOut = true;
    m_pTimer->stop();
    m_bPageValid = false;
    // The first view still holds its own page here, because a loaded advertisement stops the
    // timer. The second page goes on loading, so an advertisement that arrives late still replaces
    // the failure page.
    m_pView1->stop();
    const QString failed = FailedPagePath();
    if (QFileInfo::exists(failed))
        m_pView1->load(QUrl::fromLocalFile(failed));
    else
        m_pView1->load(QUrl(QStringLiteral("about:blank")));
    m_bLocalPageLoaded = true;
}

// Handles links of the first page. The first click after ShowPage opens nothing, either because
// m_bFirstClickPending is set or because m_bLocalPageLoaded is; it clears that state, and the
// second click is opened. After a timeout no click is opened until ShowPage resets the flags.
void WelcomeMsgBox::On_LinkClicked(const QUrl& url) {
    m_pTimer->stop();
    if (m_bFirstClickPending) {
        m_bFirstClickPending = false;
    } else if (m_bPageValid && !m_bTimedOut && !m_bLocalPageLoaded && !m_bAdLoaded) {
        tavi::ui::OpenUrlOrTell(m_Shell, url);
    }
    m_bLocalPageLoaded = false;
}

void WelcomeMsgBox::On_LinkClicked2(const QUrl& url) { tavi::ui::OpenUrlOrTell(m_Shell, url); }

void WelcomeMsgBox::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (isVisible()) hide();
        event->accept();
        return;
    // Other keys that reach the box are swallowed too, so QDialog's own key handling never runs.
    default: event->accept(); return;
    }
}
