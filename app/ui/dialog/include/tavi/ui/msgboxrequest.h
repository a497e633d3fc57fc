// MsgBoxRequest: the set-up of one TAVIMsgBox request, written once.
//
// A request starts as most are: its text left-aligned, a modal box, kept in
// the queue while the box is busy, not hidden by HideIfAutoClose, no time
// limit. Each setter changes one of these, so a call site names only how
// its box differs:
//
//     box->ShowMsg(MsgBoxRequest(tr("%1 is connected."), MBS_WARNING | MBS_OK)
//                      .Arg(phone.name)
//                      .Modeless());
//
// The text given to the constructor is the program's own and may carry
// markup. Text from outside (phone, user and game names, server texts, file
// names) goes in only through Arg or Fill, which escape it: the box renders
// rich text and links.
#pragma once

#include <tavi/ui/richtext.h>
#include <tavi/ui/tavimsgbox.h>

#include <QString>

namespace tavi::ui {

class MsgBoxRequest {
public:
    // text: the program's own text; style: MsgBoxStyle bits.
    MsgBoxRequest(const QString& text, int style);

    // Fills the lowest-numbered %n placeholders of the text, one per
    // argument in one pass (as QString::arg with several texts), with
    // outside text, escaped.
    template <typename... Outside>
    MsgBoxRequest& Arg(const Outside&... outside) {
        static_assert(sizeof...(Outside) > 0, "Arg needs a text");
        m_Info.sText = m_Info.sText.arg(EscapeRichText(outside)...);
        return *this;
    }
    // Puts outside text, escaped, in place of every placeholder.
    MsgBoxRequest& Fill(QLatin1String placeholder, const QString& outside);

    // The text centred instead of left-aligned.
    MsgBoxRequest& Centered(bool centered = true);
    // ShowMsg returns at once; the answer comes by TAVIMsgBox::OnClicked.
    MsgBoxRequest& Modeless(bool modeless = true);
    // HideIfAutoClose may take the box down.
    MsgBoxRequest& AutoClose();
    // Refused while the box is busy, the request is dropped instead of
    // queued (a question answered later would be answered to nobody).
    MsgBoxRequest& Unqueued();
    // Unanswered after ms, the box takes itself down; waiting longer in the
    // queue, it is not shown at all.
    MsgBoxRequest& TimeLimit(int ms);

    const MsgBoxInfo& Info() const { return m_Info; }
    // So that a request goes straight into ShowMsg or QueueMsg.
    operator MsgBoxInfo() const { return m_Info; }

private:
    MsgBoxInfo m_Info;
};

}  // namespace tavi::ui
