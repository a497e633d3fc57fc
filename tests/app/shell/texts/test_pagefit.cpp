// The connection wizard's pages with the shipped English, as drawn: each
// text fits its label, and none runs into a picture beside it. Both phone
// kinds' guided roads up to the typed address, the controller pages and the
// finish page.
#include "englishtable.h"
#include "qt_contrast.h"
#include "qt_findwindow.h"
#include "qt_testkit.h"

#include <tavi/core/appinfo.h>
#include <tavi/core/shellopen.h>
#include <tavi/phone/desktopphoneui.h>
#include <tavi/phone/iphoneproxy.h>
#include <tavi/phone/wizarddlg.h>
#include <tavi/phone/wizardpages.h>

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QTranslator>

#include <gtest/gtest.h>

namespace {

using texts::S;

constexpr qttest::LoopPace kFitPace{.eventMs = 20, .napMs = 2};

// The page as shown: every text fits its label and keeps clear of every
// picture on the page.
void ExpectTextsFit(WizardDlg* wizard) {
    // The page measured is whichever is current, so callers must navigate first. The failed
    // assertion below leaves only this helper, not the calling test.
    const int id = wizard->CurrentId();
    QWidget* page = wizard->Page(id);
    ASSERT_NE(page, nullptr) << id;
    // Lets the event loop run before visibility and geometry are read.
    qttest::Spin(20, kFitPace);
    QList<QLabel*> texts, pictures;
    for (QLabel* label : page->findChildren<QLabel*>()) {
        if (!label->isVisible()) continue;
        // A label with a pixmap counts as a picture; blank labels are neither text nor picture.
        if (!label->pixmap().isNull())
            pictures << label;
        else if (!label->text().trimmed().isEmpty())
            texts << label;
    }
    for (QLabel* text : texts) {
        SCOPED_TRACE("page " + std::to_string(id) + ": " + S(text->text()));
        // Only a wrapped label is checked for height: text needing 60 pixels at the label's
        // present width fails in a label 48 high. An unwrapped one is checked only against the
        // pictures.
        if (text->wordWrap()) {
            EXPECT_LE(text->heightForWidth(text->width()), text->height()) << "cut at its bottom";
        }
        // Its lines, as wide as a wrapped line may get: another font
        // breaks the lines elsewhere.
        const QRect ink = qttest::LabelTextInk(wizard, text);
        // The rectangle takes its height from the drawn text but its sides from the label. With a
        // label at x 40 and 300 wide, lines drawn only as far as 290 still claim the space up to
        // 340, so a picture at 320 fails.
        const QRect lines = text->wordWrap() ? QRect(text->mapTo(wizard, QPoint(0, 0)).x(), ink.y(), text->width(),
                                                     ink.height())
                                             : ink;
        for (QLabel* picture : pictures) {
            // Mapped to the wizard because labels may have different parents, and intersects needs
            // one coordinate system. Rectangles that merely touch do not intersect.
            const QRect place(picture->mapTo(wizard, QPoint(0, 0)), picture->size());
            EXPECT_FALSE(lines.intersects(place))
                << "text lines at " << lines.x() << "," << lines.y() << " " << lines.width() << "x" << lines.height()
                << " run into the picture at " << place.x() << "," << place.y();
        }
    }
}

}  // namespace

TEST(PageFit, WizardTextsKeepClearOfPictures) {
    QTranslator shipped;
    const QString qm = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("TAVI.qm"));
    ASSERT_TRUE(shipped.load(qm)) << S(qm);
    // Installed before the wizard is shown, so that its pages find the shipped English when they
    // look up their texts.
    QCoreApplication::installTranslator(&shipped);
    iPhoneProxy* proxy = iPhoneProxy::GetInstance();
    // The proxy takes ownership of this object, which is handed the AppInfo and ShellOpen that
    // main prepared before the tests ran.
    proxy->SetUi(std::make_unique<tavi::phone::DesktopPhoneUi>(*AppInfo::GetInstance(),
                                                                *ShellOpen::GetInstance(), *proxy, nullptr));
    proxy->ShowWizardPage(true, WizardDlg::kSelectDevice, 0);
    WizardDlg* wizard = qttest::FindWindow<WizardDlg>(QStringLiteral("WizardDlg"));
    ASSERT_NE(wizard, nullptr);
    ExpectTextsFit(wizard);
    for (const char* link : {"[%URLOFIPHONE%]", "[%URLOFANDROID%]"}) {
        SCOPED_TRACE(link);
        // The first road ends on kIPAddress, so the second has to be brought back to the device
        // choice.
        wizard->RestartAtPage(WizardDlg::kSelectDevice);
        wizard->SetField(QStringLiteral("ConnectManaul"), QStringLiteral("0"));
        static_cast<SelectDevicePage*>(wizard->Page(WizardDlg::kSelectDevice))->OnLinkActivated(QLatin1String(link));
        ASSERT_EQ(wizard->CurrentId(), WizardDlg::kInfo2);
        ExpectTextsFit(wizard);
        // The list is the order of the road after kInfo2. Each step starts where the last one
        // ended, so a wrong page stops the test, and a page added to the road needs its place
        // here.
        for (int next : {WizardDlg::kInfo, WizardDlg::kTip2, WizardDlg::kTip2_2, WizardDlg::kDevices}) {
            wizard->OnNext();
            ASSERT_EQ(wizard->CurrentId(), next);
            ExpectTextsFit(wizard);
        }
        // The road leaves kDevices through the manual setup, not OnNext.
        static_cast<DevicesPage*>(wizard->Page(WizardDlg::kDevices))->OnSetupManual();
        ASSERT_EQ(wizard->CurrentId(), WizardDlg::kIPAddress);
        ExpectTextsFit(wizard);
    }
    for (int page : {WizardDlg::kInfo1, WizardDlg::kZebIntro1, WizardDlg::kZebIntro2, WizardDlg::kFinish}) {
        wizard->SwitchToPage(page, 0);
        ExpectTextsFit(wizard);
    }
    proxy->CloseWizard();
    qttest::Spin(20, kFitPace);
    iPhoneProxy::ReleaseInstance();
    // The translator is a local object that the application knows only by pointer, so it is taken
    // out before it goes out of scope, after the wizard is closed and the proxy released.
    QCoreApplication::removeTranslator(&shipped);
}
