// The update worker: one update run on a thread of its own, started by the
// main dialog. The main dialog sets the busy flag before it starts the
// thread and clears it when Run has returned; the run talks to the user-
// interface thread only through the context (flags, notice requests, the
// question handshake, the progress link) and never touches a widget.
#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

struct FreshetContext;

class UpdateWorker {
public:
    virtual ~UpdateWorker() = default;
    // One run; its result code.
    virtual int Run(FreshetContext& ctx) = 0;
    // Runs an install script that an earlier run left behind (start-up).
    virtual void RunInstallScript(FreshetContext& ctx) { (void)ctx; }
    // Asks a run under way to end at its next way out (the program ends).
    virtual void RequestStop() {}
};

// A stand-in for the real run: it reads the configuration, as every run
// does, then carries out a script, one step a line, words separated by
// blanks:
//   again N            set run-again in the first N runs of this process
//   restart            set the restart flag
//   quietoff           clear the quiet flag
//   notice K S TEXT    RequestNoticeBox(TEXT, S extra seconds, kind K)
//   progress SHOW N    BeginProgress(text of "BTN_UPDATE", SHOW != 0, N steps)
//   step UNITS KEY     NextStep(text of KEY, UNITS)
//   text KEY           StepText(text of KEY)
//   hide               hide the progress window
//   sleep MS           wait (ends early on RequestStop)
//   ask                ask for a cancel confirmation and wait for the answer
// Unknown steps are logged and skipped.
//
// The program uses it until the real run is in place: FRESHET_STANDIN_SCRIPT
// may name a script file (read whole, at most 64 KiB); without it the run
// only reads the configuration.
class ScriptedUpdateWorker : public UpdateWorker {
public:
    explicit ScriptedUpdateWorker(QStringList script = {});
    static std::shared_ptr<ScriptedUpdateWorker> FromEnvironment();

    int Run(FreshetContext& ctx) override;
    void RequestStop() override;

    int Runs() const { return m_Runs.load(); }
    // "yes" or "no" per "ask" step, in order.
    QStringList Answers() const;

private:
    // Waits ms or until stopped; false when stopped.
    bool Wait(int ms);

    const QStringList m_Script;
    std::atomic<int> m_Runs{0};
    mutable std::mutex m_Lock;
    std::condition_variable m_Wake;
    bool m_bStop = false;
    QStringList m_Answers;
};

inline constexpr char kStandInScriptVariable[] = "FRESHET_STANDIN_SCRIPT";
