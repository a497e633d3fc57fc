// The updater's process-wide state: the settings read from the four
// configuration files and the command line, the run flags, the folders, the
// text table, the notice-box request and the question handshake. One
// instance, shared by the user-interface thread and the update worker (held
// by shared ownership, so a worker that is abandoned at the end still finds
// it).
//
// Who writes what: the folders and the text table are written at start-up
// before any worker exists and only read afterwards; the settings are guarded
// by a lock; the flags, the question state and the request's kind, count and
// open-box mark are atomics; the request's texts are guarded by its lock.
#pragma once

#include <updater/guilink.h>
#include <updater/uitexts.h>

#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>

// Setting names (the keys of the configuration files).
inline const QString kSetAppVersion = QStringLiteral("APPVERSION");
inline const QString kSetUpdateServer = QStringLiteral("UPDATESERVER");
inline const QString kSetUpdateRootPath = QStringLiteral("UPDATEROOTPATH");
inline const QString kSetOemCode = QStringLiteral("OEMCODE");
inline const QString kSetOemVersion = QStringLiteral("OEMVERSION");
inline const QString kSetLanguage = QStringLiteral("LANGUAGE");
inline const QString kSetLangVersion = QStringLiteral("LANGVERSION");
inline const QString kSetModule = QStringLiteral("MODULE");
inline const QString kSetModVersion = QStringLiteral("MODVERSION");
// Host of the cache server that the "mgb" language region downloads from
// (port 800); empty: the host of UPDATESERVER.
inline const QString kSetCacheServer = QStringLiteral("CACHESERVER");
// The public key that every patch archive's signature is checked with: the
// 32 bytes of an Ed25519 key in base64.
inline const QString kSetUpdatePublicKey = QStringLiteral("UPDATEPUBLICKEY");

// The date against which the version list's dates are measured.
inline const QString kReferenceDate = QStringLiteral("2012/01/01");

class UpdaterSettings {
public:
    UpdaterSettings();

    QString Value(const QString& name) const;
    void SetValue(const QString& name, const QString& value);
    QMap<QString, QString> Values() const;
    // Every file setting back to its default: empty, MODULE "x64" on a
    // 64-bit system else "x86", MODVERSION "000".
    void ResetToDefaults();
    void Replace(const QMap<QString, QString>& values);

    // "HOST" of the command line: replaces UPDATESERVER after every reading
    // of the configuration files. Empty when none was given.
    QString CommandLineHost() const;
    void SetCommandLineHost(const QString& host);
    // "-RUNBAT" of the command line; empty when none.
    QString BatchFile() const;
    void SetBatchFile(const QString& file);
    QString ReferenceDate() const;
    void SetReferenceDate(const QString& date);

    static QMap<QString, QString> Defaults();

private:
    mutable QMutex m_Lock;
    QMap<QString, QString> m_Values;
    QString m_CommandLineHost;
    QString m_BatchFile;
    QString m_ReferenceDate;
};

struct UpdaterFlags {
    std::atomic<bool> m_Quiet{false};        // no final notice, no restart
    std::atomic<bool> m_BatchDone{false};    // "-RUNBAT" handled: no run
    std::atomic<bool> m_WorkerBusy{false};   // a run is in progress
    std::atomic<bool> m_WorkerEnded{false};  // the end of a run was noticed
    std::atomic<bool> m_RunAgain{false};     // another run is due
    std::atomic<bool> m_Restart{false};      // start a program at the end
};

struct UpdaterFolders {
    QString m_TempFolder;     // data folder + "/TAVI", no trailing "/"
    QString m_ProgramFolder;  // the updater's own folder, trailing "/"
    QString m_UpdateFolder;   // temp folder + "/update/"
};

// The question handshake between a run and the prompt timer.
enum PromptStateValue {
    kPromptIdle = 0,
    kPromptOpen = 1,
    kPromptAskCancel = 4,
    kPromptYes = 11,
    kPromptNo = 12,
};

// Kinds of a pending notice.
enum NoticeKind { kNoticeNone = 0, kNoticeInformation = 1, kNoticeWarning = 2 };

// Message-box style flags (the standard values).
enum BoxStyle {
    kMbOkCancel = 0x00000001,
    kMbIconStop = 0x00000010,
    kMbIconQuestion = 0x00000020,
    kMbIconExclamation = 0x00000030,
    kMbIconInformation = 0x00000040,
    kMbIconMask = 0x000000F0,
    kMbTopmost = 0x00040000,
};

// Seconds an information notice stays before it closes itself.
inline constexpr int kInformationAutoCloseSeconds = 99;

struct PromptSnapshot {
    QString m_Caption;
    QString m_Text;
    QString m_Buttons;
    int m_AutoClose = 0;
    int m_Style = 0;
    int m_Kind = kNoticeNone;
    int m_RequestCount = 0;
};

class PromptRequest {
public:
    // Fixed parameters of the box: button layout and buttons visible.
    static constexpr int kButtonLayout = 4;
    static constexpr int kButtonsVisible = 1;

    PromptSnapshot Snapshot() const;

    // Guards the texts and numbers below; the kind is written last, under
    // the lock, so a reader that sees a kind sees its texts.
    mutable QMutex m_Lock;
    QString m_Caption;
    QString m_Text;
    QString m_Buttons;  // custom button texts, separated by "\n"
    int m_AutoClose = 0;
    int m_Style = 0;

    std::atomic<int> m_Kind{kNoticeNone};
    std::atomic<int> m_RequestCount{0};
    std::atomic<bool> m_BoxOpen{false};
};

struct FreshetContext {
    UpdaterSettings m_Settings;
    UpdaterFlags m_Flags;
    UpdaterFolders m_Folders;
    UiTextTable m_Texts;
    PromptRequest m_Prompt;
    std::atomic<int> m_PromptState{kPromptIdle};
    // The main dialog (closes an open box for a newer request).
    GuiLink m_Dialog;
    ProgressLink m_Progress;
};

// Reads "Setting.cfg", "OEM.cfg", "Lang.cfg" and "Module.cfg" of the program
// folder, in this order, after setting every file setting to its default.
// Each is a scrambled file of CR LF lines "KEY<tab>value"; a line with fewer
// than two tab-separated fields is skipped; a key counts only in its own
// file; a later line replaces an earlier one. The command-line host then
// replaces UPDATESERVER. Called at start-up and by the worker, never by two
// threads at once.
void LoadConfigFiles(FreshetContext& ctx);

// Reads the command line: the arguments after the program (arguments[0],
// never searched) are joined by blanks behind one leading blank and searched
// in upper case for "NOSHOW", "HOST" and "-RUNBAT", each at its first
// position after the start. "HOST" takes the upper-cased rest of the
// line, trimmed; "-RUNBAT" takes the rest of the original line, trimmed, so
// a case-sensitive path stays whole. True when "-RUNBAT" was found.
bool ReadCommandLine(FreshetContext& ctx, const QStringList& arguments);

// Asks the main dialog for a notice (kind 1 information, 2 warning), from
// the worker thread: an information notice is dropped while a box of another
// kind is open; an open box is closed; a non-zero extraSeconds replaces the
// auto-close time (99 s for information, none for a warning).
void RequestNoticeBox(FreshetContext& ctx, const QString& text, int extraSeconds, int kind);
