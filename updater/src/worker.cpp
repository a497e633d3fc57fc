/*
 * Carries out one update run: it fetches the version list, picks the patch that is due, downloads
 * and verifies its archive, unpacks it, ends the main program and copies the files into the
 * program folder. Run prepares flags and default paths, RunSteps does the work with early returns
 * on failure or cancel, and EndRun then cleans up and chooses the notice. They share a RunState,
 * while settings, flags and progress live in the context. A stop request cuts waits and retries
 * short until EnterNoReturn marks the point after which waits run their full length.
 */
#include <updater/worker.h>

#include <updater/context.h>
#include <updater/download.h>
#include <updater/fileops.h>
#include <updater/installscript.h>
#include <updater/processes.h>
#include <updater/signature.h>
#include <updater/versionlist.h>

#include <tavi/core/pathutil.h>

#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#include <chrono>
#include <thread>

#include <signal.h>

namespace {

// The kinds of patch, in the order they are fetched and unpacked.
enum Kind { kProgram = 0, kPartner = 1, kLanguage = 2, kModule = 3, kKinds = 4 };

// Indexed by Kind, like kDefaultArchive below, so both must keep the order of the enum.
const char* const kKindNames[kKinds] = {"program", "partner pack", "language pack", "module pack"};
// Local names of the kinds without a patch (deleted at the end of a run).
const char* const kDefaultArchive[kKinds] = {"App.zip", "OEM.zip", "Lang.zip", "Module.zip"};

const QString kVersionListName = QStringLiteral("VersionLog.txt");
const QString kMainProgram = QStringLiteral("Tavi");
// Start value of RunState::earliest: a first dated entry is taken only if it lies fewer days than
// this after the reference date.
constexpr int kNoEarliest = 999999;

// The name to ask the server for, also used as the local name. For kLanguage, a language setting
// of "EN" and version "1.6" give "TAVIPatchLang_EN.1.6.zip"; kModule is handled by the default
// branch.
QString ArchiveName(const FreshetContext& ctx, int kind, const QString& version) {
    const UpdaterSettings& s = ctx.m_Settings;
    switch (kind) {
    case kProgram: return QStringLiteral("TAVIPatch") + version + QStringLiteral(".zip");
    case kPartner:
        return QStringLiteral("TAVIPatchOEM_") + s.Value(kSetOemCode) + QLatin1Char('.') + version +
               QStringLiteral(".zip");
    case kLanguage:
        return QStringLiteral("TAVIPatchLang_") + s.Value(kSetLanguage) + QLatin1Char('.') + version +
               QStringLiteral(".zip");
    default:
        return QStringLiteral("TAVIPatchMod_") + s.Value(kSetModule) + QLatin1Char('.') + version +
               QStringLiteral(".zip");
    }
}

// The archive name becomes a file name in the temp folder: the version
// comes from the server and the codes from files, so neither may lead
// elsewhere.
bool IsSafeFileName(const QString& name) {
    // The two dot names hold no separator but stand for folders, so the character test below would
    // let them through.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
    for (const QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    return true;
}

QString WithSlash(QString folder) {
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder;
}

}  // namespace

// Lives for one Run. An empty entry in versions means that kind has no patch to fetch. The paths
// in archives start as default names and are replaced once the real name is known, so EndRun can
// delete them all without knowing how far the run got.
struct UpdateWorker::RunState {
    QString versionList;
    QString versions[kKinds];
    QString archives[kKinds];
    int earliest = kNoEarliest;
};

UpdateWorker::UpdateWorker(UpdateTimings timings) : m_Timings(timings) {}

// The flag is set under the lock that Wait holds while testing it, so the wake-up cannot get lost
// between that test and the sleep.
void UpdateWorker::RequestStop() {
    std::lock_guard<std::mutex> guard(m_StopLock);
    m_bStopAsked = true;
    m_StopWake.notify_all();
}

bool UpdateWorker::StopRequested() const {
    std::lock_guard<std::mutex> guard(m_StopLock);
    return m_bStopAsked;
}

// Tests for a stop and marks the point under one lock, so a request cannot slip in between the
// two. On false nothing was marked, and the caller must not start the step that cannot be undone.
bool UpdateWorker::EnterNoReturn() {
    std::lock_guard<std::mutex> guard(m_StopLock);
    if (m_bStopAsked) return false;
    m_bNoReturn = true;
    return true;
}

// True when the full time has passed, false when a stop was asked, even before the call. Past the
// point of no return it ignores stops and returns true, so loops built on it run to their end. A
// negative time counts as zero.
bool UpdateWorker::Wait(int ms) {
    const auto d = std::chrono::milliseconds(std::max(ms, 0));
    if (m_bNoReturn) {
        std::this_thread::sleep_for(d);
        return true;
    }
    std::unique_lock<std::mutex> lk(m_StopLock);
    // wait_for returns the value of the predicate, so a wake-up without a stop request does not
    // end the wait early.
    return !m_StopWake.wait_for(lk, d, [this] { return m_bStopAsked; });
}

// The leading :: selects the free function; without it the method would call itself.
void UpdateWorker::RunInstallScript(FreshetContext& ctx) { ::RunInstallScript(ctx); }

// Makes one try per entry in tryTimeoutMs, each with its own timeout, and returns the code of the
// last try made. If a stop comes before the first try, or the list is empty, the result is
// kResultRequestFailed.
int UpdateWorker::DownloadWithRetries(FreshetContext& ctx, const QString& name, const QString& localPath) {
    DownloadOptions options;
    options.bodyIdleMs = m_Timings.bodyIdleMs;
    options.stopped = [this] { return StopRequested(); };
    int code = kResultRequestFailed;
    for (size_t i = 0; i < m_Timings.tryTimeoutMs.size(); ++i) {
        if (StopRequested()) break;
        code = DownloadFile(ctx, name, localPath, m_Timings.tryTimeoutMs[i], options);
        if (code == kDownloadOk) break;
    }
    return code;
}

// Puts the question into m_PromptState and polls the same variable for the answer, at most
// askMaxPolls times. No answer counts as no, so the run goes on. The flag is rewritten to the
// outcome: 1 for yes or a stop request, otherwise 0.
bool UpdateWorker::ConfirmCancel(FreshetContext& ctx, int& cancelFlag) {
    if (cancelFlag == 0) return false;
    ctx.m_PromptState = kPromptAskCancel;
    int state = kPromptAskCancel;
    for (int i = 0; i < m_Timings.askMaxPolls; ++i) {
        state = ctx.m_PromptState.load();
        if (state == kPromptYes || state == kPromptNo) break;
        if (!Wait(m_Timings.askPollMs)) break;
    }
    // A program that ends while it asks ends the run too.
    cancelFlag = state == kPromptYes || StopRequested() ? 1 : 0;
    qInfo().noquote().nospace() << "UpdateWorker::ConfirmCancel , " << (cancelFlag ? "stop" : "go on");
    return cancelFlag != 0;
}

// A stop request cancels without a question; a flag from the progress display has to be confirmed
// first.
bool UpdateWorker::CheckCancel(FreshetContext& ctx, int cancelFlag) {
    if (StopRequested()) return true;
    // A copy, because ConfirmCancel writes its outcome into the variable it is given.
    int flag = cancelFlag;
    return ConfirmCancel(ctx, flag);
}

// True only once no process of the program is found any more. False covers two cases, a stop
// request and a program that did not end, which RunSteps tells apart afterwards.
bool UpdateWorker::EndMainProgram(const QString& programFolder) {
    const QString program = WithSlash(programFolder) + kMainProgram;
    HeldProcess asked;
    if (const pid_t pid = FindProcess(program)) {
        qInfo().noquote().nospace() << "UpdateWorker , ending " << program << " (" << pid << ")";
        if (!Wait(m_Timings.endWaitMs)) return false;
        // Taken after the wait, as the process may have ended by itself meanwhile. If it is not
        // held, no signal is sent and the run can still be cancelled.
        asked = HeldProcess(pid, program);
        if (asked.IsHeld()) {
            // From the signal on, the run no longer stops half-way.
            if (!EnterNoReturn()) return false;
            asked.Signal(SIGTERM);
        }
    }
    // Each look waits first, so even when no process was found above, one lookWaitMs passes before
    // success is reported. The program gets up to looks times lookWaitMs to close by itself.
    for (int look = 0; look < m_Timings.looks; ++look) {
        if (!Wait(m_Timings.lookWaitMs)) return false;
        if (FindProcess(program) == 0) return true;
    }
    // Still there after every look: the one asked is hung. Any other Tavi
    // was started since, by someone who wants it, and is not ours to end.
    if (asked.Running()) {
        // SIGKILL goes only to the process that was sent SIGTERM. The search is repeated
        // afterwards because another instance may be running from the same path, and then the copy
        // must not start.
        asked.Signal(SIGKILL);
        asked.WaitEnd(m_Timings.killWaitMs);
        if (FindProcess(program) == 0) return true;
    }
    qWarning().noquote().nospace() << "UpdateWorker , " << program << " did not end";
    return false;
}

// With dates it fills st.versions so that at most one kind stays set. Without dates it leaves
// st.versions alone and only raises m_RunAgain when some kind still has a patch.
void UpdateWorker::LookUpVersions(FreshetContext& ctx, RunState& st, bool useDates) {
    const UpdaterSettings& s = ctx.m_Settings;
    QString reference = s.ReferenceDate();
    if (reference.isEmpty()) reference = kReferenceDate;
    const QString language = s.Value(kSetLanguage);
    const QString oem = s.Value(kSetOemCode);
    // Every call passes the same st.earliest, which makes the kinds compete: each dated hit must
    // lie before the hits found so far.
    auto find = [&](const QString& key, const QString& current, const QString& f1, const QString& f2) {
        return FindVersionEntry(st.versionList, key, current, reference, useDates, f1, f2, st.earliest);
    };
    const QString appKey = QStringLiteral("APP");
    const QString langKey = QStringLiteral("LANG_") + language;
    const QString oemKey = QStringLiteral("OEM_") + oem;
    const QString modKey = QStringLiteral("MOD_") + s.Value(kSetModule);
    if (useDates) {
        // A kind found later replaces the kinds found before it.
        st.versions[kProgram] = find(appKey, s.Value(kSetAppVersion), QString(), QString());
        // If the program patch lies 9 days after the reference date, earliest is 9 here. A
        // language patch at 5 days is returned and clears the program entry; one at 9 or 12 days
        // comes back empty and the program patch stays.
        st.versions[kLanguage] = find(langKey, s.Value(kSetLangVersion), QString(), oem);
        if (!st.versions[kLanguage].isEmpty()) st.versions[kProgram].clear();
        st.versions[kPartner] = find(oemKey, s.Value(kSetOemVersion), language, QString());
        if (!st.versions[kPartner].isEmpty()) {
            st.versions[kProgram].clear();
            st.versions[kLanguage].clear();
        }
        st.versions[kModule] = find(modKey, s.Value(kSetModVersion), QString(), QString());
        if (!st.versions[kModule].isEmpty()) {
            st.versions[kProgram].clear();
            st.versions[kLanguage].clear();
            st.versions[kPartner].clear();
        }
        return;
    }
    // The first hit is enough, so the order of the keys does not matter here. Nothing is cleared
    // on a miss, as Run has already reset m_RunAgain.
    const bool due = !find(oemKey, s.Value(kSetOemVersion), language, QString()).isEmpty() ||
                     !find(langKey, s.Value(kSetLangVersion), QString(), oem).isEmpty() ||
                     !find(modKey, s.Value(kSetModVersion), QString(), QString()).isEmpty() ||
                     !find(appKey, s.Value(kSetAppVersion), QString(), QString()).isEmpty();
    if (due) ctx.m_Flags.m_RunAgain = true;
}

// EndRun follows RunSteps whatever the result, so an early return in RunSteps needs no clean-up of
// its own.
int UpdateWorker::Run(FreshetContext& ctx) {
    ctx.m_Flags.m_WorkerBusy = true;
    ctx.m_Flags.m_RunAgain = false;
    ctx.m_Flags.m_Restart = false;
    m_bNoReturn = false;
    RunState st;
    const QString temp = ctx.m_Folders.m_TempFolder;
    st.versionList = temp + QLatin1Char('/') + kVersionListName;
    // Every slot gets a path up front, since EndRun removes all of them, including those of kinds
    // that were never fetched.
    for (int k = 0; k < kKinds; ++k)
        st.archives[k] = temp + QLatin1Char('/') + QLatin1String(kDefaultArchive[k]);
    const int result = RunSteps(ctx, st);
    EndRun(ctx, st, result);
    return result;
}

int UpdateWorker::RunSteps(FreshetContext& ctx, RunState& st) {
    UpdaterSettings& s = ctx.m_Settings;
    const UiTextTable& texts = ctx.m_Texts;
    ProgressLink& progress = ctx.m_Progress;
    const QString programFolder = WithSlash(ctx.m_Folders.m_ProgramFolder);
    const QString updateFolder = ctx.m_Folders.m_UpdateFolder;
    auto fail = [](int code, const QString& why) {
        qWarning().noquote().nospace() << "UpdateWorker , " << why;
        return code;
    };

    // The configuration must be complete.
    LoadConfigFiles(ctx);
    if (s.Value(kSetAppVersion).isEmpty()) return fail(kResultInstallFailed, QStringLiteral("no APPVERSION"));
    if (s.Value(kSetLanguage).isEmpty() || s.Value(kSetLangVersion).isEmpty())
        return fail(kResultInstallFailed, QStringLiteral("no LANGUAGE or LANGVERSION"));
    if (s.Value(kSetOemCode).isEmpty() || s.Value(kSetOemVersion).isEmpty())
        return fail(kResultInstallFailed, QStringLiteral("no OEMCODE or OEMVERSION"));
    // Unlike the other versions this one may be missing. "001" is a single part with the number 1,
    // so it fits only lines whose starting version also has one part; "1.0" differs in the number
    // of parts and is passed over.
    if (s.Value(kSetModVersion).isEmpty()) s.SetValue(kSetModVersion, QStringLiteral("001"));
    if (!QFileInfo::exists(programFolder + kMainProgram))
        return fail(kResultInstallFailed,
                    kMainProgram + QStringLiteral(" is missing from the program folder"));

    const QString title = texts.GetUiText(QStringLiteral("BTN_UPDATE"));
    const QString stepText = texts.GetUiText(QStringLiteral("BTN_DownloadUpdate"));
    // A quiet run stays hidden while it only checks. Once a patch is due m_Quiet is cleared, so
    // EndRun reports the outcome of an installation even if the run began quietly.
    const bool quiet = ctx.m_Flags.m_Quiet;
    if (quiet) progress.Hide();
    progress.BeginProgress(title, quiet, 4);
    if (CheckCancel(ctx, progress.NextStep(title, 1))) return kResultCancelled;

    // The version list.
    MakeDirIfMissing(ctx.m_Folders.m_TempFolder);
    // An old list must be gone first; otherwise the existence test after the download could pass
    // on it.
    QFile::remove(st.versionList);
    progress.StepText(texts.GetUiText(QStringLiteral("MSG_CheckingUpdate")));
    int code = DownloadWithRetries(ctx, kVersionListName, st.versionList);
    if (code != kDownloadOk) return code;
    if (!QFileInfo::exists(st.versionList))
        return fail(kResultDownloadFailed, QStringLiteral("the version list is missing"));

    DeleteFolderTree(updateFolder);
    MakeDirIfMissing(updateFolder);
    if (CheckCancel(ctx, progress.NextStep(stepText, 1))) return kResultCancelled;

    // The one patch that is due.
    LookUpVersions(ctx, st, true);
    // LookUpVersions leaves at most one entry set, so this finds that one, and the loops over the
    // kinds below handle a single archive.
    int due = -1;
    for (int k = 0; k < kKinds; ++k)
        if (!st.versions[k].isEmpty()) due = k;
    if (due < 0) {
        qInfo().noquote() << "UpdateWorker , nothing is due";
        return kResultUpToDate;
    }
    qInfo().noquote().nospace() << "UpdateWorker , due: " << kKindNames[due] << " " << st.versions[due];

    progress.Hide();
    if (CheckCancel(ctx, progress.NextStep(stepText, 1))) return kResultCancelled;

    // The archive and its signature. Nothing is unpacked and the main
    // program keeps running unless the signature holds.
    ctx.m_Flags.m_Quiet = false;
    progress.BeginProgress(title, true, 5);
    // From here the cancel flags are only gathered and are looked at once, after the downloads,
    // without the question that CheckCancel asks. A stop request still ends the retries in
    // between.
    int cancelled = progress.NextStep(stepText, 2);
    cancelled |= progress.StepText(texts.GetUiText(QStringLiteral("MSG_DownloadingUpdate")));
    // Tested before the first archive is fetched: without a usable key no signature could be
    // verified, so the download would be in vain.
    const QString publicKey = s.Value(kSetUpdatePublicKey);
    if (DecodePublicKey(publicKey).isEmpty())
        return fail(kResultDownloadFailed,
                    QStringLiteral("no public key in UPDATEPUBLICKEY: nothing is installed"));
    bool first = true;
    for (int k = 0; k < kKinds; ++k) {
        if (st.versions[k].isEmpty()) continue;
        if (!first) {
            cancelled |= progress.NextStep(stepText, 2);
            cancelled |= progress.StepText(texts.GetUiText(QStringLiteral("MSG_DownloadingUpdate")));
        }
        first = false;
        const QString name = ArchiveName(ctx, k, st.versions[k]);
        if (!IsSafeFileName(name))
            return fail(kResultInstallFailed, QStringLiteral("the archive name is not a file name"));
        // Replaces the default path, so that EndRun deletes the archive and signature under their
        // real names.
        st.archives[k] = ctx.m_Folders.m_TempFolder + QLatin1Char('/') + name;
        const QString signature = st.archives[k] + QLatin1String(kSignatureSuffix);
        DeleteFolderTree(st.archives[k]);
        code = DownloadWithRetries(ctx, name, st.archives[k]);
        if (code != kDownloadOk) return code;
        QFile::remove(signature);
        // Any failure to get the signature is reported as kResultDownloadFailed, whereas a failed
        // archive download above returns its own code.
        if (DownloadWithRetries(ctx, name + QLatin1String(kSignatureSuffix), signature) != kDownloadOk)
            return fail(kResultDownloadFailed, name + QStringLiteral(": no signature, nothing is installed"));
        // Checked under the name asked for, so an archive signed for another
        // version fails here.
        const SignatureCheck check = VerifyArchiveSignature(st.archives[k], name, signature, publicKey);
        if (check != SignatureCheck::Valid)
            return fail(kResultDownloadFailed, name + QStringLiteral(": ") +
                                                   QLatin1String(SignatureCheckText(check)) +
                                                   QStringLiteral(", nothing is installed"));
        qInfo().noquote().nospace() << "UpdateWorker , " << name << " : signature valid";
    }
    cancelled |= progress.NextStep(stepText, 9);
    cancelled |= progress.StepText(QString());
    if (cancelled || StopRequested())
        return fail(kResultCancelled, QStringLiteral("cancelled after the downloads"));

    // Unpacked into the update folder, stopping at the first failure.
    DeleteFolderTree(updateFolder);
    // The folder starts empty again because everything in it is later copied into the program
    // folder, not just what this archive holds.
    MakeDirIfMissing(updateFolder);
    progress.StepText(QString());
    for (int k = 0; k < kKinds; ++k) {
        if (st.versions[k].isEmpty() || !QFileInfo::exists(st.archives[k])) continue;
        if (!UnzipToFolder(st.archives[k], updateFolder))
            return fail(kResultUnzipFailed, st.archives[k] + QStringLiteral(" cannot be unpacked"));
        progress.StepText(QString());
    }

    // The main program ends; from here on the run finishes what it began.
    if (StopRequested()) return kResultCancelled;
    if (!EndMainProgram(programFolder)) {
        // Before the point of no return a stop request explains the false result and counts as a
        // cancel. After it, the same false is an installation failure.
        if (!m_bNoReturn && StopRequested()) return kResultCancelled;
        return fail(kResultInstallFailed, QStringLiteral("the main program did not end"));
    }
    if (!EnterNoReturn()) return kResultCancelled;
    progress.StepText(QString());
    ::RunInstallScript(ctx);
    progress.StepText(QString());
    // Comes after the signature check, the unpacking and the end of the main program, so a failure
    // in any of those leaves the program folder untouched by this copy.
    if (!CopyFolderTree(updateFolder, programFolder))
        return fail(kResultInstallFailed, QStringLiteral("the copy into the program folder failed"));
    qInfo().noquote().nospace() << "UpdateWorker , installed " << kKindNames[due] << " " << st.versions[due];

    // The patch may have brought configuration files with new versions.
    Wait(m_Timings.afterCopyMs);
    // The versions in memory are still those from before the patch. Without reading them again,
    // the look-up below would compare against the old version and could find the patch just
    // installed.
    LoadConfigFiles(ctx);
    if (s.Value(kSetModVersion).isEmpty()) s.SetValue(kSetModVersion, QStringLiteral("001"));
    // Dates must be off here: st.earliest still holds the days of the installed patch. With 9
    // stored, a follow-up patch at 14 days would be turned down and m_RunAgain would stay false.
    LookUpVersions(ctx, st, false);
    return kResultUpToDate;
}

// Clears the temporary files for every result, then sets the restart flag and asks for at most one
// notice. When m_RunAgain is set there is neither notice nor restart, as another run is due first.
void UpdateWorker::EndRun(FreshetContext& ctx, RunState& st, int result) {
    QFile::remove(st.versionList);
    for (const QString& archive : st.archives) {
        QFile::remove(archive);
        QFile::remove(archive + QLatin1String(kSignatureSuffix));
    }
    DeleteFolderTree(ctx.m_Folders.m_UpdateFolder);
    ctx.m_Progress.Hide();

    QString notice;
    // Still set only if the run ended before a patch was found due, so a quiet check that fails or
    // finds nothing shows no message.
    if (ctx.m_Flags.m_Quiet) {
        ctx.m_Flags.m_Restart = false;
    } else if (!ctx.m_Flags.m_RunAgain) {
        switch (result) {
        case kResultUpToDate:
            // Reached both when nothing was due and after an installation, since RunSteps returns
            // kResultUpToDate for either.
            ctx.m_Flags.m_Restart = true;
            notice = QStringLiteral("MSG_UpdateToDate");
            RequestNoticeBox(ctx, ctx.m_Texts.GetUiText(notice, ctx.m_Settings.Value(kSetAppVersion)), 0,
                             kNoticeInformation);
            break;
        case kResultCancelled: break;
        case kResultUnzipFailed: notice = QStringLiteral("ERR_UnzipFail"); break;
        case kResultRequestFailed: notice = QStringLiteral("ERR_HTTPConnect"); break;
        case kResultDownloadFailed: notice = QStringLiteral("ERR_HTTPDownload"); break;
        default: notice = QStringLiteral("ERR_APPFAIL"); break;
        }
        // The notice for kResultUpToDate was already requested above with the version in its text,
        // and a cancelled run leaves the name empty, so only failures get the warning.
        if (result != kResultUpToDate && !notice.isEmpty())
            RequestNoticeBox(ctx, ctx.m_Texts.GetUiText(notice), 0, kNoticeWarning);
    }
    m_bNoReturn = false;
    qInfo().noquote().nospace() << "UpdateWorker , result " << result << " , notice "
                                << (notice.isEmpty() ? QStringLiteral("none") : notice) << " , run again "
                                << (ctx.m_Flags.m_RunAgain ? 1 : 0) << " , restart "
                                << (ctx.m_Flags.m_Restart ? 1 : 0);
}
