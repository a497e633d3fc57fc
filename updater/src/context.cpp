/*
 * Holds the state an update run shares between threads: a link that posts calls to a dialog, the
 * settings behind one mutex, and the single pending notice request. Settings start from defaults;
 * LoadConfigFiles rebuilds them from four scrambled configuration files and swaps them in whole.
 * ReadCommandLine stores its host apart from them, and each load puts that host over the
 * configured server, so it must run before the load that is to use it. RequestNoticeBox fills the
 * notice under the lock that Snapshot takes, so a reader gets one complete request.
 */
#include <updater/context.h>

#include <updater/textfile.h>

#include <tavi/core/coreconstants.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/scrambler.h>

#include <QMetaObject>
#include <QMutexLocker>
#include <QObject>
#include <QtDebug>

namespace {

// A configuration file and the keys it may set. The same table supplies the key set of the
// defaults, so a key added here is both read and given an empty default.
struct ConfigFile {
    const char* name;
    QStringList keys;
};

const QList<ConfigFile>& ConfigFiles() {
    static const QList<ConfigFile> files = {
        {"Setting.cfg",
         {kSetAppVersion, kSetUpdateServer, kSetUpdateRootPath, kSetCacheServer, kSetUpdatePublicKey}},
        {"OEM.cfg", {kSetOemCode, kSetOemVersion}},
        {"Lang.cfg", {kSetLanguage, kSetLangVersion}},
        {"Module.cfg", {kSetModule, kSetModVersion}},
    };
    return files;
}

// Upper case one unit at a time, so positions in the copy are positions in
// the original ("ß" would otherwise grow to "SS").
QString UpperSameLength(const QString& s) {
    QString out = s;
    for (QChar& c : out) c = c.toUpper();
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// GuiLink

void GuiLink::Attach(QObject* target) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Target = target;
}

// Takes the lock Post holds while it queues, so once this returns no Post is still using the old
// target. Call it before the target is destroyed.
void GuiLink::Detach() {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Target = nullptr;
}

// True means the call was queued, not that it has run; fn runs later in the target's thread. False
// means no target is attached or Qt refused the call.
bool GuiLink::Post(std::function<void(QObject*)> fn) const {
    std::lock_guard<std::mutex> guard(m_Lock);
    if (!m_Target) return false;
    // Posted while the lock keeps the target alive; Qt drops the call when
    // the target is deleted before it runs.
    QObject* target = m_Target;
    return QMetaObject::invokeMethod(
        target, [target, fn = std::move(fn)]() { fn(target); }, Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------
// Settings

UpdaterSettings::UpdaterSettings() : m_Values(Defaults()) {}

QMap<QString, QString> UpdaterSettings::Defaults() {
    QMap<QString, QString> values;
    for (const ConfigFile& file : ConfigFiles())
        for (const QString& key : file.keys) values.insert(key, QString());
    values.insert(kSetModule, IsWow64() ? QStringLiteral("x64") : QStringLiteral("x86"));
    values.insert(kSetModVersion, QStringLiteral("000"));
    return values;
}

// An unknown name and an unset key both give an empty text.
QString UpdaterSettings::Value(const QString& name) const {
    QMutexLocker guard(&m_Lock);
    return m_Values.value(name);
}

void UpdaterSettings::SetValue(const QString& name, const QString& value) {
    QMutexLocker guard(&m_Lock);
    m_Values.insert(name, value);
}

QMap<QString, QString> UpdaterSettings::Values() const {
    QMutexLocker guard(&m_Lock);
    return m_Values;
}

// Replace takes the lock itself, so nothing here may hold it already.
void UpdaterSettings::ResetToDefaults() { Replace(Defaults()); }

void UpdaterSettings::Replace(const QMap<QString, QString>& values) {
    QMutexLocker guard(&m_Lock);
    m_Values = values;
}

QString UpdaterSettings::CommandLineHost() const {
    QMutexLocker guard(&m_Lock);
    return m_CommandLineHost;
}

void UpdaterSettings::SetCommandLineHost(const QString& host) {
    QMutexLocker guard(&m_Lock);
    m_CommandLineHost = host;
}

QString UpdaterSettings::BatchFile() const {
    QMutexLocker guard(&m_Lock);
    return m_BatchFile;
}

void UpdaterSettings::SetBatchFile(const QString& file) {
    QMutexLocker guard(&m_Lock);
    m_BatchFile = file;
}

QString UpdaterSettings::ReferenceDate() const {
    QMutexLocker guard(&m_Lock);
    return m_ReferenceDate;
}

void UpdaterSettings::SetReferenceDate(const QString& date) {
    QMutexLocker guard(&m_Lock);
    m_ReferenceDate = date;
}

PromptSnapshot PromptRequest::Snapshot() const {
    QMutexLocker guard(&m_Lock);
    PromptSnapshot s;
    s.m_Caption = m_Caption;
    s.m_Text = m_Text;
    s.m_Buttons = m_Buttons;
    s.m_AutoClose = m_AutoClose;
    s.m_Style = m_Style;
    s.m_Kind = m_Kind.load();
    s.m_RequestCount = m_RequestCount.load();
    return s;
}

// ---------------------------------------------------------------------------
// Configuration files and command line

void LoadConfigFiles(FreshetContext& ctx) {
    // Starting from the defaults rather than the current values lets a key that has gone from its
    // file fall back instead of keeping its old value.
    QMap<QString, QString> values = UpdaterSettings::Defaults();
    for (const ConfigFile& file : ConfigFiles()) {
        // The names are joined without a separator, so the program folder must end in "/".
        const QString path = ctx.m_Folders.m_ProgramFolder + QLatin1String(file.name);
        QString text = ReadScrambledFile(tavi::kScrambleKey, path);
        const qsizetype nul = text.indexOf(QChar(u'\0'));
        if (nul >= 0) text.truncate(nul);
        QStringList lines;
        SplitText(text, QStringLiteral("\r\n"), lines);
        for (const QString& line : lines) {
            QStringList fields;
            SplitText(line, QStringLiteral("\t"), fields);
            // SplitText adds no empty piece after a final separator, so "KEY<tab>" yields one
            // field and leaves the default in place. With "KEY<tab>a<tab>b" the value is "a".
            if (fields.size() < 2) continue;
            const QString key = fields[0].toUpper();
            // A key counts only in its own file: a language version in OEM.cfg is ignored. Within
            // a file, a later line with the same key wins.
            if (!file.keys.contains(key)) continue;
            values.insert(key, fields[1]);
        }
    }
    const QString host = ctx.m_Settings.CommandLineHost();
    if (!host.isEmpty()) values.insert(kSetUpdateServer, host);
    // One swap under the lock, so other threads see either the old set or the new one, never a
    // half-loaded mix.
    ctx.m_Settings.Replace(values);

    QString summary;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        summary += QStringLiteral(" , ") + it.key() + QStringLiteral(" = ") + it.value();
    qInfo().noquote().nospace() << "LoadConfigFiles" << summary;
}

bool ReadCommandLine(FreshetContext& ctx, const QStringList& arguments) {
    // The program's own path is not searched: a folder named like a word
    // ("/home/ghost/...", ".../noshow/...") would count or swallow the real
    // arguments. The leading blank keeps every argument past position 0.
    const QString original = QLatin1Char(' ') + arguments.mid(1).join(QLatin1Char(' '));
    const QString upper = UpperSameLength(original);

    const qsizetype quiet = upper.indexOf(QStringLiteral("NOSHOW"));
    if (quiet > 0) ctx.m_Flags.m_Quiet = true;

    const QString hostWord = QStringLiteral("HOST");
    const qsizetype host = upper.indexOf(hostWord);
    // The host is everything after the word up to the end of the line, in upper case, so other
    // arguments written after it become part of it.
    if (host > 0) {
        // An empty rest names no server: the configured one stays.
        const QString value = upper.mid(host + hostWord.size()).trimmed();
        if (!value.isEmpty()) ctx.m_Settings.SetCommandLineHost(value);
    }

    const QString batchWord = QStringLiteral("-RUNBAT");
    const qsizetype batch = upper.indexOf(batchWord);
    // Positions found in the upper-case copy are used on the original, which keeps the path's
    // case. For "-noshow -runbat /tmp/a.sh" the word is found at 9, and the text from 9 + 7 = 16,
    // trimmed, is "/tmp/a.sh".
    if (batch > 0) ctx.m_Settings.SetBatchFile(original.mid(batch + batchWord.size()).trimmed());

    qInfo().noquote().nospace() << "ReadCommandLine , quiet = " << (ctx.m_Flags.m_Quiet ? 1 : 0)
                                << " , host = " << ctx.m_Settings.CommandLineHost()
                                << " , batch = " << (batch > 0 ? 1 : 0);
    return batch > 0;
}

// ---------------------------------------------------------------------------
// Notice requests

void RequestNoticeBox(FreshetContext& ctx, const QString& text, int extraSeconds, int kind) {
    if (kind != kNoticeInformation && kind != kNoticeWarning) {
        qWarning().noquote().nospace() << "RequestNoticeBox , unknown kind " << kind;
        return;
    }
    PromptRequest& r = ctx.m_Prompt;
    QMutexLocker guard(&r.m_Lock);
    const bool open = r.m_BoxOpen.load();
    // Information never displaces an open box of another kind, but it does replace open
    // information; a warning replaces either.
    if (kind == kNoticeInformation && open && r.m_Kind.load() != kNoticeInformation) {
        qInfo().noquote() << "RequestNoticeBox , information dropped: another box is open";
        return;
    }
    if (open) {
        // Only queued, so the lock held here is not kept while the box closes. The inner call is
        // direct because it already runs in the dialog's thread.
        ctx.m_Dialog.Post(
            [](QObject* dialog) { QMetaObject::invokeMethod(dialog, "CloseOpenBox", Qt::DirectConnection); });
    }
    // Whoever sees the new count and then takes a Snapshot waits at the lock until the fields
    // below are filled.
    r.m_RequestCount.fetch_add(1);
    r.m_Caption = ctx.m_Texts.GetUiText(QStringLiteral("BTN_UPDATE"));
    r.m_Buttons = ctx.m_Texts.GetUiText(QStringLiteral("BTN_OK"));
    if (kind == kNoticeInformation) {
        r.m_AutoClose = kInformationAutoCloseSeconds;
        r.m_Style = kMbTopmost | kMbIconInformation;
    } else {
        r.m_AutoClose = 0;
        r.m_Style = kMbTopmost | kMbIconExclamation;
    }
    // Replaces the kind's own time rather than adding to it: a warning with 5 closes after 5
    // seconds, with 0 it has no countdown.
    if (extraSeconds != 0) r.m_AutoClose = extraSeconds;
    r.m_Text = text;
    r.m_Kind.store(kind);
}
