/*
 * Runs one updater session behind a dialog that stays hidden. Start-up reads folders, settings and
 * command line, then puts the UpdateWorker on a thread of its own; after that two timers on the
 * dialog's side carry the control. The tick timer shows pending prompts and chooses between
 * another run, starting a program and ending, while the prompt timer asks the cancel question and
 * notices that the thread has finished. Dialog and worker share the FreshetContext, with its flags
 * and a prompt request guarded by a lock. OnInitDialog has to be called to set all this going.
 */
#include <updater/freshetdlg.h>

#include <updater/context.h>
#include <updater/fileops.h>
#include <updater/launcher.h>
#include <updater/noticebox.h>
#include <updater/progressdlg.h>
#include <updater/worker.h>

#include <tavi/core/pathutil.h>

#include <QFileInfo>
#include <QMutexLocker>
#include <QTimer>
#include <QtDebug>

#include <chrono>
#include <exception>

// ---------------------------------------------------------------------------
// WorkerThread

WorkerThread::~WorkerThread() {
    if (Held()) Join(0);
}

// Returns false, with nothing started, while an earlier thread is still held or when the system
// gives no thread. body must not let an exception out: on a std::thread that ends the process.
bool WorkerThread::Start(std::function<void()> body) {
    if (Held()) return false;
    // The thread and this object share Done, so a thread that Join has detached can still set its
    // end mark after the WorkerThread is gone.
    auto done = std::make_shared<Done>();
    try {
        m_Thread = std::thread([done, body = std::move(body)]() {
            body();
            std::lock_guard<std::mutex> guard(done->m_Lock);
            done->m_bEnded = true;
            done->m_Ended.notify_all();
        });
    } catch (const std::exception& e) {
        qWarning().noquote().nospace() << "WorkerThread::Start , " << e.what();
        return false;
    }
    m_pDone = std::move(done);
    return true;
}

// Waits for the end mark because std::thread::join has no time limit. Once the mark is set the
// thread has only to leave its lambda, so the join below is short. The thread is given up either
// way: false means that it was detached and may still be running.
bool WorkerThread::Join(int waitMs) {
    if (!Held()) return true;
    std::shared_ptr<Done> done = std::move(m_pDone);
    bool ended = false;
    {
        std::unique_lock<std::mutex> lk(done->m_Lock);
        ended = done->m_Ended.wait_for(lk, std::chrono::milliseconds(std::max(waitMs, 0)),
                                       [&] { return done->m_bEnded; });
    }
    if (ended && m_Thread.get_id() != std::this_thread::get_id()) {
        m_Thread.join();
        return true;
    }
    qWarning().noquote() << "WorkerThread::Join , the run did not end in time; left to end on its own";
    m_Thread.detach();
    return false;
}

// ---------------------------------------------------------------------------
// CFreshetDlg

CFreshetDlg::CFreshetDlg(std::shared_ptr<FreshetContext> ctx, std::shared_ptr<UpdateWorker> worker,
                         ProgramLauncher& launcher, const QString& programFolder,
                         const QStringList& arguments, QWidget* parent)
    : QDialog(parent),
      m_pContext(std::move(ctx)),
      m_pWorker(std::move(worker)),
      m_Launcher(launcher),
      m_ProgramFolder(programFolder),
      m_Arguments(arguments) {
    m_ProgramFolder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!m_ProgramFolder.endsWith(QLatin1Char('/'))) m_ProgramFolder += QLatin1Char('/');
    m_pProgressDlg = new CProgressDlg(m_pContext, this);
    m_pTickTimer = new QTimer(this);
    m_pTickTimer->setSingleShot(true);
    m_pTickTimer->setInterval(kTickMs);
    connect(m_pTickTimer, &QTimer::timeout, this, &CFreshetDlg::OnTimer);
    m_pPromptTimer = new QTimer(this);
    m_pPromptTimer->setInterval(kPromptTimerMs);
    connect(m_pPromptTimer, &QTimer::timeout, this, &CFreshetDlg::OnPromptTimer);
    m_pContext->m_Dialog.Attach(this);
}

// Detaching comes first, so the context no longer points to a dialog being torn down. A busy run
// is asked to stop; the longer wait applies once the worker is past its point of no return. A run
// that outlasts the wait goes on detached.
CFreshetDlg::~CFreshetDlg() {
    m_pContext->m_Dialog.Detach();
    m_pTickTimer->stop();
    m_pPromptTimer->stop();
    if (m_Worker.Held()) {
        if (m_pContext->m_Flags.m_WorkerBusy) m_pWorker->RequestStop();
        m_Worker.Join(m_pWorker->IsPastNoReturn() ? kWorkerFinishWaitMs : kWorkerStopWaitMs);
    }
}

bool CFreshetDlg::OnInitDialog() {
    hide();
    m_HiddenTicks = 0;
    InitUpdater();
    // After a batch file there is no work for a thread, but the tick timer must still start,
    // because OnTimer is what ends the dialog.
    if (!m_pContext->m_Flags.m_BatchDone) StartUpdateWorker();
    m_pTickTimer->start();
    return true;
}

void CFreshetDlg::InitUpdater() {
    FreshetContext& ctx = *m_pContext;
    ctx.m_Flags.m_Quiet = false;
    ctx.m_Flags.m_WorkerEnded = false;
    ctx.m_Flags.m_WorkerBusy = false;
    ctx.m_Flags.m_BatchDone = false;
    ctx.m_Flags.m_RunAgain = false;
    ctx.m_PromptState = kPromptIdle;

    const QString appData = GetAppDataPath();
    ctx.m_Folders.m_TempFolder =
        appData.isEmpty() ? QStringLiteral("TAVI") : JoinPath(appData, QStringLiteral("TAVI"));
    ctx.m_Folders.m_ProgramFolder = m_ProgramFolder;
    ctx.m_Folders.m_UpdateFolder = ctx.m_Folders.m_TempFolder + QStringLiteral("/update/");

    // A run killed while it copied leaves the files it replaced set aside.
    SweepInterruptedCopy(m_ProgramFolder);
    m_pWorker->RunInstallScript(ctx);
    // Read after the sweep and the install script, since both may have changed files in the
    // program folder.
    LoadConfigFiles(ctx);

    const bool haveLanguage = !ctx.m_Settings.Value(kSetLanguage).isEmpty();
    bool batch = false;
    if (haveLanguage) {
        ctx.m_Texts.LoadUiTexts(m_ProgramFolder);
        batch = ReadCommandLine(ctx, m_Arguments);
        if (batch) {
            const QString file = ctx.m_Settings.BatchFile();
            if (!m_Launcher.OpenDocument(file))
                qInfo().noquote().nospace() << "InitUpdater , the batch file did not open: " << file;
            ctx.m_Flags.m_BatchDone = true;
        } else {
            ctx.m_Settings.SetReferenceDate(kReferenceDate);
            m_pPromptTimer->start();
        }
        // The command-line host replaces the server just read, as it does
        // after every later reading.
        if (!ctx.m_Settings.CommandLineHost().isEmpty())
            ctx.m_Settings.SetValue(kSetUpdateServer, ctx.m_Settings.CommandLineHost());
    }
    qInfo().noquote().nospace() << "InitUpdater , program folder = " << m_ProgramFolder
                                << " , temp folder = " << ctx.m_Folders.m_TempFolder
                                << " , language = " << (haveLanguage ? 1 : 0)
                                << " , quiet = " << (ctx.m_Flags.m_Quiet ? 1 : 0)
                                << " , update server = " << ctx.m_Settings.Value(kSetUpdateServer)
                                << " , batch = " << (batch ? 1 : 0);
}

int CFreshetDlg::StartUpdateWorker() {
    FreshetContext& ctx = *m_pContext;
    ctx.m_Flags.m_WorkerEnded = false;
    // Busy from before the thread exists, so the prompt timer never takes a
    // run that has just been started for one that has ended.
    if (ctx.m_Flags.m_WorkerBusy.exchange(true)) return 0;
    // The last run has cleared m_WorkerBusy, so its thread is at its end. It must be given up
    // first, because Start refuses while a thread is held.
    if (m_Worker.Held()) m_Worker.Join(kWorkerJoinMs);
    // The lambda takes these copies and not this, so a detached run keeps context and worker alive
    // after the dialog is deleted.
    std::shared_ptr<FreshetContext> shared = m_pContext;
    std::shared_ptr<UpdateWorker> worker = m_pWorker;
    const bool started = m_Worker.Start([shared, worker]() {
        // Catching everything keeps an exception from ending the process and lets m_WorkerBusy be
        // cleared below, which OnPromptTimer waits for.
        try {
            worker->Run(*shared);
        } catch (...) {
            qWarning().noquote() << "UpdateWorker , the run ended with an exception";
        }
        shared->m_Flags.m_WorkerBusy = false;
    });
    if (!started) ctx.m_Flags.m_WorkerBusy = false;
    return 0;
}

// An entry named Update in the program folder outranks m_RunAgain: the session then ends, and
// LaunchAfterUpdate, testing the same path, starts Spate.
bool CFreshetDlg::NeedAnotherRun() const {
    if (QFileInfo::exists(m_ProgramFolder + QStringLiteral("Update"))) return false;
    return m_pContext->m_Flags.m_RunAgain;
}

void CFreshetDlg::LaunchAfterUpdate() {
    QString name = QStringLiteral("Tavi");
    if (QFileInfo::exists(m_ProgramFolder + QStringLiteral("Update"))) {
        m_pContext->m_Flags.m_Restart = true;
        name = QStringLiteral("Spate");
    }
    if (!m_pContext->m_Flags.m_Restart) return;
    // The main program reads its configuration files by bare name: it starts
    // in its program folder.
    const QString program = m_ProgramFolder + name;
    if (!m_Launcher.StartProgram(program, QStringList(), m_ProgramFolder))
        qInfo().noquote().nospace() << "LaunchAfterUpdate , " << program << " did not start";
}

// The timer is single-shot and armed again only on the last line, so the event loop inside a
// prompt box cannot start a second tick. Paths that end the dialog return before that.
void CFreshetDlg::OnTimer() {
    m_pTickTimer->stop();
    if (m_bEnded) return;
    ++m_TickNumber;
    FreshetContext& ctx = *m_pContext;
    if (isVisible()) hide();
    if (ctx.m_Flags.m_BatchDone) {
        EndDialog(kIdOk);
        return;
    }
    if (ctx.m_Prompt.m_Kind.load() != kNoticeNone && !ctx.m_Prompt.m_BoxOpen.load()) {
        ShowPromptBox();
        if (m_bEnded) return;
    }
    if (ctx.m_Flags.m_WorkerEnded) {
        if (NeedAnotherRun()) {
            StartUpdateWorker();
        } else {
            LaunchAfterUpdate();
            EndDialog(kIdOk);
            return;
        }
    }
    // Counts only while no run is busy: a run between ending the main
    // program and finishing its copy must never be cut short.
    if (m_pProgressDlg->isVisible() || ctx.m_Flags.m_WorkerBusy) {
        m_HiddenTicks = 0;
    } else if (++m_HiddenTicks > kHiddenTickLimit) {
        // Reached after kHiddenTickLimit + 1 idle ticks in a row: with a limit of 10, ten ticks
        // pass and the eleventh ends the dialog.
        m_HiddenTicks = 0;
        EndDialog(kIdOk);
        return;
    }
    m_pTickTimer->start();
}

void CFreshetDlg::OnPromptTimer() {
    if (m_bEnded) return;
    FreshetContext& ctx = *m_pContext;
    int expected = kPromptAskCancel;
    // The state becomes kPromptOpen before the box opens, so timer calls from the box's own event
    // loop skip this part and still reach the check for an ended worker below.
    if (ctx.m_PromptState.compare_exchange_strong(expected, kPromptOpen)) {
        const int answer = AskYesNo(ctx.m_Texts.GetUiText(QStringLiteral("MSG_CONFINTRUP")),
                                    ctx.m_Texts.GetUiText(QStringLiteral("BTN_UPDATE")));
        ctx.m_PromptState = answer == 1 ? kPromptYes : kPromptNo;
    }
    // Not busy but still held means that the run has ended and its thread is not yet collected.
    // Join gives it up, so m_WorkerEnded is set once per run.
    if (!ctx.m_Flags.m_WorkerBusy && m_Worker.Held()) {
        m_Worker.Join(kWorkerJoinMs);
        ctx.m_Flags.m_WorkerEnded = true;
    }
}

int CFreshetDlg::ShowPromptBox() {
    PromptRequest& r = m_pContext->m_Prompt;
    const PromptSnapshot s = r.Snapshot();
    const QString wrapped = WrapTextToWidth(s.m_Text, kWrapWidth);
    {
        QMutexLocker guard(&r.m_Lock);
        if (r.m_RequestCount.load() == s.m_RequestCount) r.m_Text = wrapped;
    }
    NoticeBox box(this, s.m_Caption, wrapped, s.m_Style, s.m_Buttons, s.m_AutoClose);
    connect(&box, &NoticeBox::BoxCreated, this, &CFreshetDlg::OnBoxCreated);
    const int result = box.Run();
    {
        QMutexLocker guard(&r.m_Lock);
        // AskYesNo can open a second box from within the event loop of this one, so m_pOpenBox may
        // by now name another box or none; only this box's own entry is cleared.
        if (m_pOpenBox == &box) m_pOpenBox = nullptr;
        r.m_BoxOpen = !m_pOpenBox.isNull();
        // A newer request stays pending for the next tick.
        if (r.m_RequestCount.load() == s.m_RequestCount) r.m_Kind = kNoticeNone;
    }
    qInfo().noquote().nospace() << "CFreshetDlg::ShowPromptBox , kind " << s.m_Kind << " closed with "
                                << result;
    return result;
}

// Returns 1 for the first button and 2 for anything else, including a box closed by request. An
// open box is closed first, and the raised count tells its ShowPromptBox that the request is no
// longer its own.
int CFreshetDlg::AskYesNo(const QString& text, const QString& caption) {
    CloseOpenBox();
    PromptRequest& r = m_pContext->m_Prompt;
    {
        QMutexLocker guard(&r.m_Lock);
        r.m_RequestCount.fetch_add(1);
        r.m_Kind = kNoticeNone;
        r.m_AutoClose = 0;
        r.m_Caption = caption;
        r.m_Text = text;
        r.m_Style = kMbTopmost | kMbIconQuestion | kMbOkCancel;
        r.m_Buttons = m_pContext->m_Texts.GetUiText(QStringLiteral("BTN_YES")) + QLatin1Char('\n') +
                      m_pContext->m_Texts.GetUiText(QStringLiteral("BTN_NO"));
    }
    return ShowPromptBox() == NoticeBox::kFirstCustomButton ? 1 : 2;
}

void CFreshetDlg::OnBoxCreated(QWidget* box) {
    PromptRequest& r = m_pContext->m_Prompt;
    QMutexLocker guard(&r.m_Lock);
    m_pOpenBox = qobject_cast<NoticeBox*>(box);
    r.m_BoxOpen = !m_pOpenBox.isNull();
}

void CFreshetDlg::CloseOpenBox() {
    if (m_pOpenBox) m_pOpenBox->CloseByRequest();
}

// Takes effect once: m_bEnded is set before the box is closed and the signal sent, so a call
// coming back in from there returns at once.
void CFreshetDlg::EndDialog(int code) {
    if (m_bEnded) return;
    m_bEnded = true;
    m_EndCode = code;
    m_pTickTimer->stop();
    m_pPromptTimer->stop();
    CloseOpenBox();
    m_pProgressDlg->EndProgress();
    qInfo().noquote().nospace() << "CFreshetDlg::EndDialog , code " << code << " at tick " << m_TickNumber;
    emit DialogEnded(code);
}
