// TAVIMsgBox: the program's one message box. Every page, the phone proxy
// and the wizard tell the user something or ask a question through it:
// they describe the request in a MsgBoxInfo and read the answer from the
// result code (or, for a modeless box, in their OnClicked handler).
//
// While a message shows, another request is refused with MBR_QUEUED and,
// when it asks for it (bQueue), waits in a queue: the queue is drained one
// request per close, 3 s after each close. The progress box ("Loading...")
// lets its caller go on after 500 ms and closes itself after 25 s. These
// intervals are the box's one timing knob: a MsgBoxTimings record, set with
// SetTimings.
//
// Only its user answers a box: a button, or Escape (MBR_EXIT, or the check
// box's result when it was changed). A box that the program ends instead
// (another page hides it, its own time limit, the program's exit ends its
// modal run, ReleaseInstance), or that never reached the screen, answers
// MBR_UNANSWERED, so that no caller takes it for a choice.
//
// A request keeps the box until its caller has the answer: a modal one
// until ShowMsg has returned, a button's answer until OnClicked has gone
// out. The box is down before that and events run in between (a timer's
// tick, another page's request); a request then is busy as when the box
// shows: shown there, it would run inside the first one's modal loop and
// hand its own answer to the first caller.
//
// The box takes turns with the program's other boxes in the main window's
// BoxLine (SetBoxLine): while another box shows, it is busy as when it
// shows itself, and its queue drains once that box has gone.
//
// The text label renders rich text and links: outside text (phone, user,
// game names) goes in through EscapeRichText (<tavi/ui/richtext.h>).
// The box opens no link itself: a link clicked in the label or the text
// browser goes out as LinkToOpen, and the box's owner (the main window,
// which makes it) opens it through the shell-open layer, which only opens
// web addresses and files inside the program folder. GUI thread only.
#pragma once

#include <tavi/core/instance.h>

#include <QDeadlineTimer>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

class QCheckBox;
class QLabel;
class QMovie;
class QPushButton;
class QTextBrowser;
class TaviWebView;

namespace tavi::ui {
class BoxLine;

// The message box's waits and repeats: its timing knob (TAVIMsgBox::SetTimings).
struct MsgBoxTimings {
    int progressIntervalMs = 500;  // one tick of the progress box
    int nextMsgIntervalMs = 3000;  // from a close to the next queued request
};

}  // namespace tavi::ui

// Style bits of MsgBoxInfo::iStyle. Buttons and pictures are exclusive by
// precedence (see TAVIMsgBox::SetStyle).
enum MsgBoxStyle : int {
    MBS_OK = 0x1,
    MBS_CANCEL = 0x2,
    MBS_EXIT = 0x4,
    MBS_YESNO = 0x8,
    MBS_DEVICES = 0x10,
    MBS_DEVICES2 = 0x20,
    MBS_CONNECTREMOTE = 0x40,
    MBS_QRCODE = 0x80,
    MBS_CHECK1 = 0x100,
    MBS_CHECK2 = 0x200,
    MBS_CHECK3 = 0x400,
    MBS_TEXTBROWSER = 0x2000,
    MBS_HTML = 0x4000,
    MBS_WEB = 0x8000,
    MBS_WARNING = 0x10000,
    MBS_CAUTION = 0x20000,
    MBS_SETTINGUPDATE = 0x40000,
    MBS_PINCODE = 0x80000,
    MBS_CONNECTING = 0x100000,
    MBS_PROGRESS = 0x200000,
    MBS_RECOVERY = 0x400000,
    // Some boxes of the home page carry it; the box shows nothing for it.
    MBS_INERT = 0x800000,
};

// Result codes of TAVIMsgBox::ShowMsg and TAVIMsgBox::GetResult.
enum MsgBoxResult : int {
    MBR_NONE = -1,
    MBR_QUEUED = 1,
    MBR_EXIT = 2,
    MBR_EXIT_TICKED = 3,
    MBR_CHECK1_ON = 4,
    MBR_CHECK1_OFF = 5,
    MBR_CHECK2_ON = 6,
    MBR_CHECK2_OFF = 7,
    MBR_CHECK3_ON = 8,
    MBR_CHECK3_OFF = 9,
    MBR_OK = 10,
    MBR_CANCEL = 11,
    MBR_OK_TICKED = 12,
    MBR_CANCEL_TICKED = 13,
    MBR_DEVICES = 14,
    MBR_YES = 15,
    MBR_NO = 16,
    MBR_CONNECTREMOTE = 17,
    // Ended by the program, not by its user: no answer.
    MBR_UNANSWERED = 18,
};

// How ShowMsg runs a request (MsgBoxInfo::iMode).
enum MsgBoxMode : int {
    MBM_MODAL = 1,     // waits for the answer; any value but MBM_MODELESS does
    MBM_MODELESS = 2,  // returns at once; the answer comes as OnClicked
};

// One request to the message box; callers set every field.
struct MsgBoxInfo {
    QString sText;  // plain or rich text; HTML with MBS_HTML or MBS_WEB
    int iStyle = MBS_OK | MBS_CAUTION;
    Qt::Alignment alignment = Qt::AlignHCenter | Qt::AlignVCenter;
    int iMode = MBM_MODAL;    // a MsgBoxMode
    bool bAutoClose = false;  // HideIfAutoClose may hide it
    bool bQueue = true;       // wait when the box is busy instead of being dropped
    // > 0: unanswered after so long, the box takes it down itself; a
    // request that waits in the queue longer is not shown at all.
    int iTimeoutMs = 0;
};

class TAVIMsgBox : public QDialog {
    Q_OBJECT

public:
    // The one box; made (without parent) when missing and create is true.
    static TAVIMsgBox* GetInstance(bool create);
    // Closes and destroys the box with its queue. Called while the box
    // runs a modal loop (or one of its handlers), the box is closed at once
    // and deleted once that loop has returned.
    static void ReleaseInstance();

    // The line the program's boxes take turns in (the main window's).
    void SetBoxLine(tavi::ui::BoxLine* line);
    // The box's waits and repeats, read when a request starts them; tests
    // shorten them before the request.
    void SetTimings(const tavi::ui::MsgBoxTimings& timings) { m_Timings = timings; }

    // Shows a request; returns a MsgBoxResult (MBR_QUEUED when busy).
    int ShowMsg(MsgBoxInfo info);
    // Queues info when the box is busy and info.bQueue is set.
    void QueueMsg(MsgBoxInfo info);
    // A request shows or has not yet handed over its answer, or another box
    // of the line shows: a request now would be refused.
    bool IsBusy() const;
    // Hides the box when it shows a request with bAutoClose.
    void HideIfAutoClose();
    int GetResult() const { return m_iResult; }
    // True between a button's hide and its signal: the box is down, but
    // whoever asked does not know the answer yet (events run in between).
    bool IsAnswering() const { return m_bAnswering; }
    void MoveToCenter();

    static constexpr int kProgressEndTicks = 50;  // 25 s at 500 ms

    // Read by tests and by pages that adjust a modeless box.
    int CurrentStyle() const { return m_iStyle; }
    int QueuedCount() const { return static_cast<int>(m_Queue.size()); }
    QLabel* TextLabel() const { return m_pText; }
    QTextBrowser* TextBrowser() const { return m_pBrowser; }
    TaviWebView* WebView() const { return m_pWebView; }  // null until a first MBS_WEB request
    QCheckBox* CheckBox() const { return m_pCheck; }
    QLabel* Background() const { return m_pBackground; }
    QLabel* ProgressText() const { return m_pProgressText; }

    // The buttons, in their row order.
    QPushButton* m_pOK = nullptr;
    QPushButton* m_pConnect = nullptr;
    QPushButton* m_pDevices = nullptr;
    QPushButton* m_pCancel = nullptr;
    QPushButton* m_pExit = nullptr;
    QPushButton* m_pYes = nullptr;
    QPushButton* m_pNo = nullptr;
    QPushButton* m_pWideCancel = nullptr;

signals:
    void OnClicked();
    void OnCancelRecover();
    // A link the user clicked, ready for ShellOpen::OpenLink ("[%AppPath%]"
    // already replaced).
    void LinkToOpen(const QString& link);

public slots:
    void On_OKClicked();
    void On_ExitClicked();
    void On_CancelClicked();
    void On_YesClicked();
    void On_NoClicked();
    void On_ConnectRemotoClicked();
    void On_DeviceManagerPage();
    void On_CBChanged(int state);
    void On_ProgressTimeup();
    void On_NextMsg();
    void On_anchorClicked(const QUrl& url);
    void OnLinkActivated(const QString& link);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    TAVIMsgBox();
    ~TAVIMsgBox() override;

    static inline tavi::core::InstanceSlot<TAVIMsgBox> s_Instance;

    struct Waiting {
        QString sText;
        int iStyle = 0;
        Qt::Alignment alignment;
        int iMode = MBM_MODAL;
        // When a request with a time limit is out of date; never for others.
        QDeadlineTimer expires{QDeadlineTimer::Forever};
    };
    void Enqueue(const MsgBoxInfo& info);

    // Marks the box as at work for a request, in code that may re-enter the
    // event loop: the box is busy meanwhile, shown or not, and holds its
    // turn in the line; ReleaseInstance defers the delete.
    struct BusyScope {
        explicit BusyScope(TAVIMsgBox* box);
        ~BusyScope();
        QPointer<TAVIMsgBox> m_Box;
    };

    void SetStyle(int style);
    void EnsureWebView();
    void PlaceDefaults();
    bool SetBackgroundPicture(const QString& name);
    // A button's answer: result, hide, then the signal.
    void Answer(int result);
    void EmitClicked();
    void HideBox();
    void On_LineFreed();
    void On_TimedOut();
    int CheckedResult(int clear, int ticked) const;

    QLabel* m_pBackground = nullptr;
    QLabel* m_pProgressBk = nullptr;
    QLabel* m_pProgressPic = nullptr;
    QLabel* m_pProgressText = nullptr;
    QLabel* m_pText = nullptr;
    QTextBrowser* m_pBrowser = nullptr;
    TaviWebView* m_pWebView = nullptr;
    QLabel* m_pAnimation = nullptr;
    QMovie* m_pMovie = nullptr;
    QLabel* m_pQrCode = nullptr;
    QCheckBox* m_pCheck = nullptr;
    QLabel* m_pButtonRow = nullptr;

    tavi::ui::MsgBoxTimings m_Timings;
    QTimer m_ProgressTimer;
    QTimer m_NextMsgTimer;
    QTimer m_TimeoutTimer;
    QPointer<tavi::ui::BoxLine> m_Line;
    QList<Waiting> m_Queue;
    int m_iStyle = 0;
    bool m_bAutoClose = false;
    int m_iResult = MBR_EXIT;
    int m_iTick = 0;
    QString m_BrowserText;
    int m_iBusy = 0;
    bool m_bInModal = false;
    bool m_bAnswering = false;
    // The request's box reached the screen (Qt refuses a modal run nested
    // in another of the same box, and shows nothing).
    bool m_bShown = false;
    // The request showing was ended by its user (a button, Escape, the
    // window's close): any other end leaves MBR_UNANSWERED.
    bool m_bUserEnded = false;
};
