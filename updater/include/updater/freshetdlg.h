// CFreshetDlg: the updater's hidden main dialog, the supervisor of the
// update runs. It is never shown. Its 100 ms tick shows the notice boxes a
// run asks for, notices the end of a run, starts the next one or the main
// program, and ends the updater once the progress window has stayed hidden
// for more than 100 ticks while no run is busy. A 1 s prompt timer asks the
// run's cancel question and notices that a run's thread has finished.
#pragma once

#include <updater/noticebox.h>

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class CProgressDlg;
class ProgramLauncher;
class QTimer;
class UpdateWorker;
struct FreshetContext;

// One worker thread whose join is bounded: a thread that does not end in
// time is left to end on its own (it holds what it uses by shared
// ownership).
class WorkerThread {
public:
    WorkerThread() = default;
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;
    ~WorkerThread();

    bool Held() const { return m_Thread.joinable(); }
    // False when the thread could not be started.
    bool Start(std::function<void()> body);
    // True when the thread ended within waitMs and was joined.
    bool Join(int waitMs);

private:
    struct Done {
        std::mutex m_Lock;
        std::condition_variable m_Ended;
        bool m_bEnded = false;
    };
    std::thread m_Thread;
    std::shared_ptr<Done> m_pDone;
};

class CFreshetDlg : public QDialog {
    Q_OBJECT

public:
    static constexpr int kTickMs = 100;
    static constexpr int kPromptTimerMs = 1000;
    static constexpr int kHiddenTickLimit = 100;
    static constexpr int kWrapWidth = 300;
    static constexpr int kWorkerJoinMs = 2000;       // a run that has cleared its busy flag
    static constexpr int kWorkerStopWaitMs = 10000;  // a run asked to stop at the end
    // A run past the point of no return (the main program is being ended or
    // the program folder written) is waited for longer: it does not stop
    // half-way, and the process must not end under it.
    static constexpr int kWorkerFinishWaitMs = 120000;
    static constexpr int kIdOk = 1;
    static constexpr int kIdCancel = 2;

    // programFolder: the updater's own folder (trailing "/" added when
    // missing). arguments: the command line, program first.
    CFreshetDlg(std::shared_ptr<FreshetContext> ctx, std::shared_ptr<UpdateWorker> worker,
                ProgramLauncher& launcher, const QString& programFolder, const QStringList& arguments,
                QWidget* parent = nullptr);
    // Stops and joins (bounded) a run still under way.
    ~CFreshetDlg() override;

    // Start-up: InitUpdater, the first run (unless "-RUNBAT" was handled) and
    // the tick. Always true.
    bool OnInitDialog();
    // Folders, install script left behind, configuration, text table,
    // command line, prompt timer.
    void InitUpdater();
    // Starts a run unless one is busy; the busy flag is set before the
    // thread starts. Always 0.
    int StartUpdateWorker();
    // False when "Update" exists in the program folder, else run-again.
    bool NeedAnotherRun() const;
    // Starts "Tavi", or "Spate" when "Update" exists in the program folder
    // (which also sets the restart flag), when the restart flag is set.
    void LaunchAfterUpdate();
    // Shows the pending request's box modally (text wrapped to 300 pixels);
    // the box's result. The request stays pending when a newer one came in.
    int ShowPromptBox();
    // The question: 1 when the first custom button ("BTN_YES") closed it,
    // else 2 (also when a newer request closed it).
    int AskYesNo(const QString& text, const QString& caption);
    // Ends the dialog: timers stopped, an open box closed, the progress
    // window hidden, DialogEnded emitted. Later calls do nothing.
    void EndDialog(int code);

    bool IsEnded() const { return m_bEnded; }
    int EndCode() const { return m_EndCode; }
    int HiddenTicks() const { return m_HiddenTicks; }
    int TickNumber() const { return m_TickNumber; }
    bool IsWorkerHeld() const { return m_Worker.Held(); }
    CProgressDlg* ProgressDlg() const { return m_pProgressDlg; }
    NoticeBox* OpenBox() const { return m_pOpenBox; }
    const QString& ProgramFolder() const { return m_ProgramFolder; }

public slots:
    // Timer 1: one tick of the supervisor.
    void OnTimer();
    // Timer 100: the cancel question and the end of a run's thread.
    void OnPromptTimer();
    // A box is on screen.
    void OnBoxCreated(QWidget* box);
    // Closes the open box, if any, with the "closed by request" result.
    void CloseOpenBox();

signals:
    void DialogEnded(int code);

private:
    std::shared_ptr<FreshetContext> m_pContext;
    std::shared_ptr<UpdateWorker> m_pWorker;
    ProgramLauncher& m_Launcher;
    QString m_ProgramFolder;
    QStringList m_Arguments;

    CProgressDlg* m_pProgressDlg = nullptr;
    QPointer<NoticeBox> m_pOpenBox;
    QTimer* m_pTickTimer = nullptr;
    QTimer* m_pPromptTimer = nullptr;
    WorkerThread m_Worker;
    int m_HiddenTicks = 0;
    int m_TickNumber = 0;
    bool m_bEnded = false;
    int m_EndCode = 0;
};
