#include <tavi/phone/iphonesetting.h>

#include <tavi/core/widgethelper.h>
#include <tavi/ui/tavimsgbox.h>

#include <QPushButton>
#include <QtDebug>

namespace {

bool MsgBoxVisible() {
    TAVIMsgBox* box = TAVIMsgBox::GetInstance(false);
    return box && box->isVisible();
}

}  // namespace

iPhoneSetting::iPhoneSetting(QWidget* parent) : QWidget(parent) {
    resize(kWidth, kHeight);
    m_pQRCode = new QPushButton(this);
    SetButtonStyle(m_pQRCode, 20, 3, QStringLiteral("btn_qr_code.png"), QStringLiteral("btn_qr_code_over.png"),
                   QStringLiteral("btn_qr_code_click.png"), QString(), QString());
    m_pQRCode->setFocusPolicy(Qt::NoFocus);
    m_pQRCode->hide();
    connect(m_pQRCode, &QPushButton::clicked, this, &iPhoneSetting::On_QRCodeClick);
}

iPhoneSetting::~iPhoneSetting() = default;

void iPhoneSetting::refreshItems(int /*iUnused*/) { ++m_iRefreshCount; }

bool iPhoneSetting::IsPromptVisible() const { return MsgBoxVisible(); }

void iPhoneSetting::ClosePinPrompt() {
    TAVIMsgBox* box = TAVIMsgBox::GetInstance(false);
    if (box && box->isVisible()) box->hide();
}

void iPhoneSetting::On_QRCodeClick() {
    if (!m_pQRCode->isVisible() || MsgBoxVisible()) return;
    TAVIMsgBox* box = TAVIMsgBox::GetInstance(false);
    if (!box) return;
    MsgBoxInfo info;
    info.iStyle = MBS_QRCODE | MBS_OK;
    info.alignment = Qt::AlignLeft | Qt::AlignVCenter;
    info.iMode = 1;
    info.bAutoClose = false;
    info.bQueue = true;
    box->ShowMsg(info);
}
