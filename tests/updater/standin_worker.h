// The stand-in update run of the tests: the updater's main dialog and the
// program's start-up driven by a script instead of a real run.
#pragma once

#include <updater/worker.h>

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

struct FreshetContext;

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
// The stand-in build of Freshet (freshet_standin) uses it, so that the
// start-up of the program as a process can be driven step by step:
// FRESHET_STANDIN_SCRIPT may name a script file (read whole, at most 64 KiB);
// without it the run only reads the configuration.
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
