/*
 * Fills one MsgBoxInfo: the constructor sets each field, so the struct's own defaults (centred
 * text, for instance) do not show through, and each setter overwrites one field and returns the
 * same object for chaining.
 */
#include <tavi/ui/msgboxrequest.h>

namespace tavi::ui {

namespace {
constexpr Qt::Alignment kLeft = Qt::AlignLeft | Qt::AlignVCenter;
constexpr Qt::Alignment kCentered = Qt::AlignHCenter | Qt::AlignVCenter;
// Same values as MBM_MODAL and MBM_MODELESS; ShowMsg compares iMode with the latter.
constexpr int kModal = 1;
constexpr int kModeless = 2;
}  // namespace

MsgBoxRequest::MsgBoxRequest(const QString& text, int style) {
    m_Info.sText = text;
    m_Info.iStyle = style;
    m_Info.alignment = kLeft;
    m_Info.iMode = kModal;
    m_Info.bAutoClose = false;
    m_Info.bQueue = true;
    m_Info.iTimeoutMs = 0;
}

MsgBoxRequest& MsgBoxRequest::Fill(QLatin1String placeholder, const QString& outside) {
    m_Info.sText.replace(placeholder, EscapeRichText(outside));
    return *this;
}

MsgBoxRequest& MsgBoxRequest::Centered(bool centered) {
    m_Info.alignment = centered ? kCentered : kLeft;
    return *this;
}

MsgBoxRequest& MsgBoxRequest::Modeless(bool modeless) {
    m_Info.iMode = modeless ? kModeless : kModal;
    return *this;
}

MsgBoxRequest& MsgBoxRequest::AutoClose() {
    m_Info.bAutoClose = true;
    return *this;
}

MsgBoxRequest& MsgBoxRequest::Unqueued() {
    m_Info.bQueue = false;
    return *this;
}

// Zero or less means no limit: ShowMsg and Enqueue test for a value above 0.
MsgBoxRequest& MsgBoxRequest::TimeLimit(int ms) {
    m_Info.iTimeoutMs = ms;
    return *this;
}

}  // namespace tavi::ui
