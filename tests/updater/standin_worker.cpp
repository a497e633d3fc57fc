/*
 * Plays a list of text lines against a FreshetContext: the first word of each line picks a flag to
 * change, a notice to request, a progress call or a wait. FromEnvironment reads the lines once,
 * and Run walks them from the start on each call, counting its calls so that a script can act
 * differently from run to run. RequestStop may come from another thread; it shares a mutex and a
 * condition variable with the waits, and its flag stays set once raised.
 */
#include "standin_worker.h"

#include <updater/context.h>
#include <updater/textfile.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtDebug>

#include <algorithm>
#include <chrono>

namespace {

constexpr qint64 kMaxScriptBytes = 64 * 1024;
constexpr int kAskPollMs = 200;
// With 200 ms a poll, an unanswered question is given up after about 33 minutes and counts as
// "no".
constexpr int kAskMaxPolls = 9999;
constexpr int kMaxSleepMs = 10 * 60 * 1000;

// A missing or unreadable number gives the fallback. A bare "again" thus yields 0 and never sets
// run-again, as runs count from 1.
int ToInt(const QStringList& words, int index, int fallback = 0) {
    if (index >= words.size()) return fallback;
    bool ok = false;
    const int v = words[index].toInt(&ok);
    return ok ? v : fallback;
}

QString RestFrom(const QStringList& words, int index) { return words.mid(index).join(QLatin1Char(' ')); }

}  // namespace

ScriptedUpdateWorker::ScriptedUpdateWorker(QStringList script) : m_Script(std::move(script)) {}

std::shared_ptr<ScriptedUpdateWorker> ScriptedUpdateWorker::FromEnvironment() {
    const QString path = qEnvironmentVariable(kStandInScriptVariable);
    QStringList script;
    if (!path.isEmpty()) {
        QFile file(path);
        // isFile turns away folders and missing paths; a file of exactly 65536 bytes is still
        // read.
        if (QFileInfo(file).isFile() && file.size() <= kMaxScriptBytes && file.open(QIODevice::ReadOnly)) {
            const QString text = QString::fromUtf8(file.read(kMaxScriptBytes));
            script = text.split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts);
        } else {
            qWarning().noquote().nospace() << "ScriptedUpdateWorker , script not read: " << path;
        }
    }
    return std::make_shared<ScriptedUpdateWorker>(script);
}

void ScriptedUpdateWorker::RequestStop() {
    std::lock_guard<std::mutex> guard(m_Lock);
    // Set under the lock, so a waiter that has just tested the flag cannot miss the wake-up.
    m_bStop = true;
    m_Wake.notify_all();
}

bool ScriptedUpdateWorker::Wait(int ms) {
    std::unique_lock<std::mutex> lk(m_Lock);
    // wait_for returns the flag's value, hence the negation. A negative time becomes 0 but still
    // reports an earlier stop.
    return !m_Wake.wait_for(lk, std::chrono::milliseconds(std::clamp(ms, 0, kMaxSleepMs)),
                            [this] { return m_bStop; });
}

QStringList ScriptedUpdateWorker::Answers() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Answers;
}

int ScriptedUpdateWorker::Run(FreshetContext& ctx) {
    // fetch_add returns the old count, so the first run is 1: "again 2" sets the flag in runs 1
    // and 2, not in run 3.
    const int run = m_Runs.fetch_add(1) + 1;
    qInfo().noquote().nospace() << "ScriptedUpdateWorker::Run , run " << run;
    ctx.m_Flags.m_RunAgain = false;
    ctx.m_Flags.m_Restart = false;
    LoadConfigFiles(ctx);
    for (const QString& line : m_Script) {
        QStringList words;
        SplitText(line.trimmed(), QStringLiteral(" "), words);
        if (words.isEmpty()) continue;
        const QString verb = words[0].toLower();
        if (verb == QLatin1String("again")) {
            if (run <= ToInt(words, 1)) ctx.m_Flags.m_RunAgain = true;
        } else if (verb == QLatin1String("restart")) {
            ctx.m_Flags.m_Restart = true;
        } else if (verb == QLatin1String("quietoff")) {
            ctx.m_Flags.m_Quiet = false;
        } else if (verb == QLatin1String("notice")) {
            RequestNoticeBox(ctx, RestFrom(words, 3), ToInt(words, 2), ToInt(words, 1));
        } else if (verb == QLatin1String("progress")) {
            ctx.m_Progress.BeginProgress(ctx.m_Texts.GetUiText(QStringLiteral("BTN_UPDATE")),
                                         ToInt(words, 1) != 0, ToInt(words, 2));
        } else if (verb == QLatin1String("step")) {
            ctx.m_Progress.NextStep(ctx.m_Texts.GetUiText(RestFrom(words, 2)), ToInt(words, 1));
        } else if (verb == QLatin1String("text")) {
            ctx.m_Progress.StepText(ctx.m_Texts.GetUiText(RestFrom(words, 1)));
        } else if (verb == QLatin1String("hide")) {
            ctx.m_Progress.Hide();
        } else if (verb == QLatin1String("sleep")) {
            // A stop ends the whole script here, yet Run still returns 0.
            if (!Wait(ToInt(words, 1))) break;
        } else if (verb == QLatin1String("ask")) {
            ctx.m_PromptState = kPromptAskCancel;
            int state = kPromptAskCancel;
            for (int i = 0; i < kAskMaxPolls; ++i) {
                state = ctx.m_PromptState.load();
                if (state == kPromptYes || state == kPromptNo) break;
                // This leaves only the polling: a stop is recorded as "no" and the script goes on
                // with its next line.
                if (!Wait(kAskPollMs)) break;
            }
            const QString answer = state == kPromptYes ? QStringLiteral("yes") : QStringLiteral("no");
            {
                std::lock_guard<std::mutex> guard(m_Lock);
                m_Answers.append(answer);
            }
            qInfo().noquote().nospace() << "ScriptedUpdateWorker::Run , answer " << answer;
        } else {
            qWarning().noquote().nospace() << "ScriptedUpdateWorker::Run , unknown step: " << line.left(80);
        }
    }
    return 0;
}
