/*
 * Shows the progress of a run in a small window at the bottom right of the screen and carries the
 * user's cancel request back. ProgressLink passes each call on to the attached window as a posted
 * DoBeginProgress, DoNextStep, DoStepText or EndProgress, while the dialog's methods of the same
 * names call the Do functions directly. Both sides share the cancel flag in the context: OnCancel
 * sets it, and the next reporting call returns and clears it. BeginProgress has to come first,
 * since steps are ignored until it has set the units. Between calls a timer advances the bars
 * through Refresh.
 */
#include <updater/progressdlg.h>

#include <updater/context.h>
#include <updater/label.h>

#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int kEdgeGap = 3;
constexpr int kCancelHeightPx = 26;

// Size and controls in dialog units (x, y, width, height).
constexpr int kWindowW = 156, kWindowH = 64;
constexpr int kOverallBar[] = {7, 21, 146, 10};
constexpr int kStepBar[] = {10, 47, 146, 10};
constexpr int kCancel[] = {109, 49, 44, 13};
constexpr int kUpperLabel[] = {10, 7, 146, 13};
constexpr int kLowerLabel[] = {7, 37, 146, 13};

// Limits the value while it is still 64 bits wide, so the narrowing to int cannot change it.
int Clamp(qint64 v, int lo, int hi) { return static_cast<int>(std::clamp<qint64>(v, lo, hi)); }

}  // namespace

void PlaceBottomRight(QWidget* window) {
    if (!window) return;
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QRect frame = window->frameGeometry();
    // With an available area of 1920 x 1040 at (0, 0) and a frame of 300 x 160, the window goes to
    // x = 1920 - 3 - 300 = 1617 and y = 1040 - 3 - 160 = 877. The frame size counts the title bar
    // and borders, which the widget's own size leaves out.
    window->move(area.x() + area.width() - kEdgeGap - frame.width(),
                 area.y() + area.height() - kEdgeGap - frame.height());
}

// ---------------------------------------------------------------------------
// ProgressLink: the worker's side

void ProgressLink::Attach(CProgressDlg* window) { m_Window.Attach(window); }

void ProgressLink::Detach() { m_Window.Detach(); }

int ProgressLink::BeginProgress(const QString& title, bool show, int steps) {
    // Reading and clearing are one atomic step, so a click that lands between them cannot be lost.
    // Each request is reported to one caller, which must act on the returned value.
    const int cancel = m_CancelFlag.exchange(0);
    // The title is captured by value, so the lambda does not depend on the caller's string.
    m_Window.Post([title, show, steps](QObject* w) {
        static_cast<CProgressDlg*>(w)->DoBeginProgress(title, show, steps);
    });
    return cancel;
}

int ProgressLink::NextStep(const QString& text, int units) {
    const int cancel = m_CancelFlag.exchange(0);
    m_Window.Post([text, units](QObject* w) { static_cast<CProgressDlg*>(w)->DoNextStep(text, units); });
    return cancel;
}

int ProgressLink::StepText(const QString& text) {
    const int cancel = m_CancelFlag.exchange(0);
    m_Window.Post([text](QObject* w) { static_cast<CProgressDlg*>(w)->DoStepText(text); });
    return cancel;
}

void ProgressLink::Hide() {
    m_Window.Post([](QObject* w) { static_cast<CProgressDlg*>(w)->EndProgress(); });
}

// ---------------------------------------------------------------------------
// CProgressDlg

CProgressDlg::CProgressDlg(std::shared_ptr<FreshetContext> ctx, QWidget* parent)
    : QDialog(parent), m_pContext(std::move(ctx)) {
    setWindowTitle(QStringLiteral("Info"));
    QFont f = font();
    f.setFamilies({QStringLiteral("Arial")});
    f.setPointSize(9);
    // The font must be set before the first Dlu call, because the window and control sizes are
    // measured from it.
    setFont(f);
    setFixedSize(Dlu(kWindowW, true), Dlu(kWindowH, false));

    auto place = [this](QWidget* w, const int(&r)[4]) {
        w->setGeometry(Dlu(r[0], true), Dlu(r[1], false), Dlu(r[2], true), Dlu(r[3], false));
    };
    m_pOverallBar = new QProgressBar(this);
    m_pOverallBar->setTextVisible(false);
    place(m_pOverallBar, kOverallBar);
    m_pStepBar = new QProgressBar(this);
    m_pStepBar->setTextVisible(false);
    place(m_pStepBar, kStepBar);
    m_pStepBar->setVisible(false);
    m_pCancel = new QPushButton(this);
    place(m_pCancel, kCancel);
    // Replaces the height from the dialog units by a fixed number of pixels; position and width
    // still follow the font.
    m_pCancel->resize(m_pCancel->width(), kCancelHeightPx);
    m_pUpper = new CLabel(this);
    place(m_pUpper, kUpperLabel);
    m_pLower = new CLabel(this);
    place(m_pLower, kLowerLabel);
    connect(m_pCancel, &QPushButton::clicked, this, &CProgressDlg::OnCancel);

    m_pTimer = new QTimer(this);
    m_pTimer->setInterval(kTickMs);
    connect(m_pTimer, &QTimer::timeout, this, &CProgressDlg::OnTimer);

    setWindowTitle(m_pContext->m_Texts.GetUiText(QStringLiteral("DLG_PROGRESS")));
    m_pCancel->setText(m_pContext->m_Texts.GetUiText(QStringLiteral("BTN_CANCEL")));
    m_pOverallBar->setRange(0, m_OverallRange);
    m_pStepBar->setRange(0, m_StepRange);
    // Needs both bars to exist, and leaves the step unit at 0, which marks that no run has begun.
    ResetAll();
    // Comes last, so the controls exist before the link can hand this window any call that uses
    // them.
    m_pContext->m_Progress.Attach(this);
}

// The link lives in the shared context and can outlast the dialog, so it must let go of the window
// here.
CProgressDlg::~CProgressDlg() { m_pContext->m_Progress.Detach(); }

int CProgressDlg::Dlu(int units, bool horizontal) const {
    // Dialog units from the font: a quarter of the average character width
    // across, an eighth of the character height down.
    const QFontMetrics metrics(font());
    static const QString kAlphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // The 52 letters divided by 26 give twice the average width, and (n + 1) / 2 rounds the half.
    // An advance of 364 gives 14, then 15 / 2 = 7, so 156 units across become 156 * 7 / 4 = 273
    // pixels.
    const int base = horizontal ? (metrics.horizontalAdvance(kAlphabet) / 26 + 1) / 2 : metrics.height();
    return horizontal ? units * base / 4 : units * base / 8;
}

void CProgressDlg::ResetAll() {
    m_UnitsPerStep = 0;
    m_UnitsPerSubStep = kUnitsPerSubStep;
    m_StepIndex = -1;
    m_SubStep = 0;
    m_TickCount = 0;
    m_StatusText.clear();
    m_pContext->m_Progress.m_CancelFlag = 0;
    m_pOverallBar->setValue(0);
    m_pStepBar->setValue(0);
}

int CProgressDlg::BeginProgress(const QString& title, bool show, int steps) {
    const int cancel = m_pContext->m_Progress.m_CancelFlag.exchange(0);
    DoBeginProgress(title, show, steps);
    return cancel;
}

int CProgressDlg::NextStep(const QString& text, int units) {
    const int cancel = m_pContext->m_Progress.m_CancelFlag.exchange(0);
    DoNextStep(text, units);
    return cancel;
}

int CProgressDlg::StepText(const QString& text) {
    const int cancel = m_pContext->m_Progress.m_CancelFlag.exchange(0);
    DoStepText(text);
    return cancel;
}

// Unlike closing the window, this also stops the ticking.
void CProgressDlg::EndProgress() {
    m_pTimer->stop();
    hide();
}

// Puts the counters and both bars back to the start and starts the timer, even when the window is
// not shown. It leaves the cancel flag alone: the public callers have already taken it, and a
// click made since then must survive until the next report.
void CProgressDlg::DoBeginProgress(const QString& title, bool show, int steps) {
    setWindowTitle(m_pContext->m_Texts.GetUiText(QStringLiteral("DLG_PROGRESS")));
    m_pCancel->setText(m_pContext->m_Texts.GetUiText(QStringLiteral("BTN_CANCEL")));
    // The first DoNextStep raises this to 0, so step n begins at n whole step units on the overall
    // bar.
    m_StepIndex = -1;
    m_UnitsPerStep = kUnitsPerStep;
    m_UnitsPerSubStep = kUnitsPerSubStep;
    // Zero or negative counts are treated as one step. The product is formed in 64 bits and then
    // limited, since a large count would overflow an int.
    m_OverallRange = Clamp(qint64(std::max(steps, 1)) * kUnitsPerStep, 1, std::numeric_limits<int>::max());
    m_StepRange = 1;
    m_SubStep = 0;
    m_TickCount = 0;
    m_pOverallBar->setRange(0, m_OverallRange);
    m_pStepBar->setRange(0, m_StepRange);
    m_pOverallBar->setValue(0);
    m_pStepBar->setValue(0);
    m_pUpper->SetText(QString());
    m_pLower->SetText(QString());
    setWindowTitle(title);
    if (show) this->show();
    m_pTimer->start();
}

void CProgressDlg::DoNextStep(const QString& text, int units) {
    // The unit is 0 after ResetAll, so a step reported before any BeginProgress changes nothing.
    if (m_UnitsPerStep == 0) return;
    ++m_StepIndex;
    m_SubStep = 0;
    m_TickCount = 0;
    m_StepRange = Clamp(qint64(std::max(units, 1)) * m_UnitsPerSubStep, 1, std::numeric_limits<int>::max());
    m_pStepBar->setRange(0, m_StepRange);
    m_StatusText.clear();
    m_pUpper->SetText(text);
    m_pLower->SetText(QString());
    Refresh();
}

void CProgressDlg::DoStepText(const QString& text) {
    if (m_UnitsPerStep == 0) return;
    m_SubStep = std::min(m_SubStep + 1, m_StepRange);
    // Ticks count from the latest report; left standing, they would be added on top of the new
    // sub-step.
    m_TickCount = 0;
    m_StatusText = text;
    m_pLower->SetText(text);
    Refresh();
}

// Computes both bars from the step index, the sub-step and the ticks. Suppose a step were 100
// units, a sub-step 10 and the step had 4 sub-steps, so a range of 40. At index 2, sub-step 1 and
// tick 5, the step bar shows 10 + 5 = 15 and the overall bar 200 + 15 * 100 / 40 = 237, the
// fraction dropped.
void CProgressDlg::Refresh() {
    double within = m_StepRange > 0 ? (double(m_SubStep) * m_UnitsPerSubStep + m_TickCount) * m_UnitsPerStep /
                                          double(m_StepRange)
                                    : -1.0;
    // Written as a negated comparison so that NaN is caught too; it and the -1.0 for an empty
    // range count as one full step.
    if (!(within >= 0.0) || !std::isfinite(within)) within = kUnitsPerStep;
    // Keeps the value well inside qint64, because converting a larger double would be undefined.
    within = std::min(within, 1e12);
    const qint64 overall =
        std::min<qint64>(m_OverallRange, static_cast<qint64>(within) + qint64(kUnitsPerStep) * m_StepIndex);
    const qint64 step =
        std::min<qint64>(m_StepRange, qint64(m_TickCount) + qint64(m_UnitsPerSubStep) * m_SubStep);
    m_pOverallBar->setValue(Clamp(overall, 0, m_OverallRange));
    m_pStepBar->setValue(Clamp(step, 0, m_StepRange));
    update();
}

void CProgressDlg::OnTimer() {
    // Stops at the largest int, since going past it would be signed overflow.
    if (m_TickCount < std::numeric_limits<int>::max()) ++m_TickCount;
    Refresh();
    // Once cancel is pending the bars stand still. The flag is just read here, because the
    // reporting call still has to collect it; DoBeginProgress starts the timer again.
    if (m_pContext->m_Progress.m_CancelFlag.load() != 0) m_pTimer->stop();
}

// Sets a request and nothing more: the window stays open and the run learns of it from its next
// reporting call.
void CProgressDlg::OnCancel() { m_pContext->m_Progress.m_CancelFlag = 1; }

int CProgressDlg::OverallValue() const { return m_pOverallBar->value(); }
int CProgressDlg::OverallMaximum() const { return m_pOverallBar->maximum(); }
int CProgressDlg::StepValue() const { return m_pStepBar->value(); }
int CProgressDlg::StepMaximum() const { return m_pStepBar->maximum(); }
QString CProgressDlg::UpperText() const { return m_pUpper->text(); }
QString CProgressDlg::LowerText() const { return m_pLower->text(); }
bool CProgressDlg::IsTicking() const { return m_pTimer->isActive(); }

void CProgressDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Placed on every show, so a window that was moved returns to the corner when it is shown
    // again.
    PlaceBottomRight(this);
}

void CProgressDlg::closeEvent(QCloseEvent* event) {
    // Closing only hides: the run goes on, and the main dialog's count of
    // hidden ticks starts.
    event->ignore();
    hide();
}

// QDialog sends Escape here. Hiding without the base call leaves the timer and the cancel flag as
// they are, so Escape does not cancel the run.
void CProgressDlg::reject() { hide(); }
