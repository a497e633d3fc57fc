// The update worker: one update run on a thread of its own, started by the
// main dialog. The main dialog sets the busy flag before it starts the
// thread and clears it when Run has returned; the run talks to the user-
// interface thread only through the context (flags, notice requests, the
// question handshake, the progress link) and never touches a widget.
//
// A run: the configuration is read and checked; the version list
// "VersionLog.txt" is fetched; the one patch that is due (program, partner,
// language or module pack) is chosen; its archive and the archive's
// signature "<archive>.sig" are fetched and the signature is checked with
// UPDATEPUBLICKEY; the archive is unpacked into the update folder; the main
// program "Tavi" of the program folder is ended; the patch's install script
// runs; the update folder is copied over the program folder; the
// configuration is read again to learn whether another run is due.
#pragma once

#include <QString>

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>

struct FreshetContext;

// Run result codes.
enum UpdateResult {
    kResultCancelled = 11,
    kResultUnzipFailed = 13,
    kResultUpToDate = 16,
    kResultRequestFailed = 21,
    kResultDownloadFailed = 23,
    kResultInstallFailed = 24,
};

// The fixed waits and time-outs of a run (tests shorten them).
struct UpdateTimings {
    // Time-out of each try of a download (connection and answer's head).
    std::array<int, 3> tryTimeoutMs{3000, 6000, 9000};
    // Longest silence while a body is read.
    int bodyIdleMs = 30000;
    // Before the main program is asked to end, and between the looks at it.
    int endWaitMs = 2000;
    int lookWaitMs = 1000;
    int looks = 10;
    // After the last look, the longest wait for a killed main program to go.
    int killWaitMs = 1000;
    // After the copy into the program folder.
    int afterCopyMs = 1000;
    // The cancel question: polls of the answer.
    int askPollMs = 200;
    int askMaxPolls = 9999;
};

class UpdateWorker {
public:
    explicit UpdateWorker(UpdateTimings timings = {});
    virtual ~UpdateWorker() = default;
    UpdateWorker(const UpdateWorker&) = delete;
    UpdateWorker& operator=(const UpdateWorker&) = delete;

    // One run; its result code. Its end always cleans up, asks for the
    // run's notice and sets the restart flag (see the codes above).
    virtual int Run(FreshetContext& ctx);
    // Runs an install script that an earlier run left behind (start-up).
    virtual void RunInstallScript(FreshetContext& ctx);
    // Asks a run under way to end at its next way out (the program ends).
    // Once the main program has been asked to end, the run goes on to its
    // end instead: a half-installed program folder is worse than a late end.
    virtual void RequestStop();
    // True from the moment the main program is asked to end until the run
    // has finished.
    virtual bool IsPastNoReturn() const { return m_bNoReturn.load(); }

    // Up to three tries of DownloadFile with the growing time-outs; the
    // first success ends them. The last try's code.
    int DownloadWithRetries(FreshetContext& ctx, const QString& name, const QString& localPath);
    // With cancelFlag set: asks the user (through the prompt timer) and
    // waits for the answer. cancelFlag becomes whether the run is to stop,
    // which is returned.
    bool ConfirmCancel(FreshetContext& ctx, int& cancelFlag);
    // Ends the program folder's "Tavi": a wait, one SIGTERM, then up to
    // `looks` looks lookWaitMs apart until none runs. The process asked to
    // end has every look to save and go: only when that same process (held
    // by its identity) is still there after the last look is it killed. A
    // Tavi started since is left alone. False when a Tavi is still there.
    bool EndMainProgram(const QString& programFolder);

    const UpdateTimings& Timings() const { return m_Timings; }

protected:
    // Waits ms; false when a stop was asked before the point of no return.
    bool Wait(int ms);
    bool StopRequested() const;
    // Marks the point of no return; false (and not marked) when a stop was
    // asked first. Under the stop lock, so that whoever asks to stop knows
    // afterwards whether the run will still finish.
    bool EnterNoReturn();

private:
    struct RunState;
    int RunSteps(FreshetContext& ctx, RunState& st);
    void EndRun(FreshetContext& ctx, RunState& st, int result);
    bool CheckCancel(FreshetContext& ctx, int cancelFlag);
    // The four lookups of the version list; the results in st.
    void LookUpVersions(FreshetContext& ctx, RunState& st, bool useDates);

    const UpdateTimings m_Timings;
    mutable std::mutex m_StopLock;
    std::condition_variable m_StopWake;
    bool m_bStopAsked = false;
    std::atomic<bool> m_bNoReturn{false};
};
