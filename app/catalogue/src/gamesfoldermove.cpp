/*
 * Moves the installed games to a new folder in stages: measure them, copy them one at a time, save
 * the new paths, then delete the old folders. Copying and deleting run on workers whose ends
 * return as queued calls, so the game list and catalogue are changed on the object's own thread. A
 * record on disk follows each stage, and old folders go only after the catalogue with the new
 * paths is saved. Until that save, a failure undoes the copies; a too long path instead ends the
 * move early and keeps the finished ones.
 */
#include <tavi/catalogue/gamesfoldermove.h>

#include "foldercopy.h"
#include "gamesmoverecord.h"

#include <tavi/catalogue/gamefolders.h>
#include <tavi/catalogue/gameitemset.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/appoptions.h>
#include <tavi/core/pathutil.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#include <atomic>
#include <thread>

#include <unistd.h>

namespace tavi::catalogue {

namespace {

constexpr int kMaxPathLength = 260;

// The size check keeps a lone "/" from becoming an empty path.
QString WithoutTrailingSeparator(QString path) {
    while (path.size() > 1 && (path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\')))) path.chop(1);
    return path;
}

bool IsInside(const QString& path, const QString& folder) {
    const QString p = QDir::cleanPath(path);
    const QString f = QDir::cleanPath(folder);
    // The separator is added before comparing so that "/g/ab" does not count as inside "/g/a".
    // Equal paths do count as inside.
    return p == f || p.startsWith(f.endsWith(QLatin1Char('/')) ? f : f + QLatin1Char('/'));
}

}  // namespace

// State of one game during a move. "made" collects what the copy created or replaced, which is
// what an undo works from. "copied" comes first and "applied" follows once the catalogue item
// holds the new paths; only applied games have their old folder deleted.
struct GamesFolderMove::Game {
    QString id;
    QString src;     // the old folder
    QString dst;     // the new folder
    QString newExe;  // the program's new path, once set
    CopyEntries made;
    bool copied = false;
    bool applied = false;
};

// The deletion of the old folders on its worker.
struct GamesFolderMove::Removal {
    std::thread thread;
    std::atomic<bool> stop{false};
    // Set after the worker has gone through the whole list; a stopped worker leaves it false.
    std::atomic<bool> done{false};
    // Each folder that could not be deleted, with the reason; read once the
    // worker has been joined.
    QStringList left;
};

GamesFolderMove::GamesFolderMove(GameItemSet& items, AppInfo& info, FreeSpaceReader freeSpace, QString recordPath,
                                 QObject* parent)
    : QObject(parent),
      m_Items(items),
      m_Info(info),
      m_FreeSpace(std::move(freeSpace)),
      m_Record(std::make_unique<GamesMoveRecord>(std::move(recordPath))) {}

GamesFolderMove::~GamesFolderMove() {
    if (m_Copy) {
        m_Copy->Stop();
        m_Copy->Wait();
        if (m_Next < m_Games.size()) {
            // The interrupted copy's entries join the game's own list, otherwise the undo below
            // would miss the partly copied files.
            const CopyEntries made = m_Copy->Entries();
            m_Games[m_Next].made.insert(m_Games[m_Next].made.end(), made.begin(), made.end());
        }
        m_Copy.reset();
    }
    if (m_Phase == Phase::Copying) {
        UndoCopies();
        m_Record->Remove();
        qDebug("GamesFolderMove: stopped; the copies made so far were removed");
    }
    if (m_Removal) {
        // The folders not deleted yet stay listed for the next start.
        m_Removal->stop = true;
        if (m_Removal->thread.joinable()) m_Removal->thread.join();
        // The queued call to Deleted() can no longer arrive here, so a deletion that completed
        // cleanly has its record removed at this point.
        if (m_Removal->done && m_Removal->left.isEmpty()) m_Record->Remove();
    }
}

QString GamesFolderMove::RecordPath(const AppInfo& info) {
    return JoinPath(info.m_AppDataPath, QStringLiteral("TAVI/GamesFolderMove.txt"));
}

void GamesFolderMove::SetStartGate(StartGate gate) { m_Gate = std::move(gate); }

// A request held back by the gate counts as busy too, so a second request cannot replace its
// folder.
bool GamesFolderMove::IsBusy() const { return m_bWaiting || m_Phase != Phase::Idle; }

void GamesFolderMove::Request(const QString& newFolder) {
    if (IsBusy()) {
        qWarning().noquote() << QStringLiteral("GamesFolderMove: a move is under way; not moving to ") + newFolder;
        return;
    }
    m_bWaiting = true;
    m_WaitingFolder = newFolder;
    Resume();
}

void GamesFolderMove::Resume() {
    if (!m_bWaiting || m_Phase != Phase::Idle) return;
    // A closed gate leaves the request pending, and nothing here retries it: Resume() has to be
    // called again once the gate may open. Without a gate the move starts at once.
    if (m_Gate && !m_Gate()) {
        qDebug().noquote() << QStringLiteral("GamesFolderMove: the move to ") + m_WaitingFolder +
                                  QStringLiteral(" waits");
        return;
    }
    // Cleared before Begin(), which can finish right away; a slot on Finished then finds the
    // object idle.
    m_bWaiting = false;
    Begin(m_WaitingFolder);
}

QString GamesFolderMove::NewPathOf(const QString& path) const {
    QString text = path;
    // With old form "/a/games" and new folder "/b", "/a/games/x/run" becomes "/b/x/run".
    for (const QString& form : m_OldForms) text.replace(form, m_NewShort);
    return text;
}

void GamesFolderMove::Begin(const QString& newFolder) {
    const QString oldFolder = m_Info.m_GamesFolder;
    const QString def = JoinPath(m_Info.m_AppDataPath, QStringLiteral("TAVI") + QStringLiteral("\\game\\games"));
    m_NewFolder = newFolder;
    m_NewShort = GetShortPath(newFolder);
    if (m_NewShort.isEmpty()) m_NewShort = QDir::fromNativeSeparators(newFolder);
    m_OldForms.clear();
    // Stored paths may use the full or the short spelling, so both are kept. The default folder is
    // included because games can still lie there after the setting was changed without moving
    // them.
    for (const QString& form : {oldFolder, GetShortPath(oldFolder), def, GetShortPath(def)})
        if (!form.isEmpty()) m_OldForms.append(form);

    m_Games.clear();
    m_Next = 0;
    qint64 total = 0;
    for (const GameItem& item : m_Items.GameItems) {
        if (item.DownloadStdLink.isEmpty()) continue;
        bool starts = false;
        for (const QString& form : m_OldForms) starts = starts || item.ExeName.startsWith(form);
        if (!starts || OwnGameFolder(item, {oldFolder, def}).isEmpty()) continue;
        qint64 size = 0;
        // Games whose folder cannot be measured or is empty are left out of the move.
        if (!GetFolderSize(item.ExePath, true, false, &size) || size <= 0) continue;
        total += size;
        Game game;
        game.id = item.GameID;
        game.src = WithoutTrailingSeparator(item.ExePath);
        m_Games.push_back(std::move(game));
    }

    qint64 freeBytes = 0;
    // A folder that is no absolute path has no free space to read either.
    if (newFolder.trimmed().isEmpty() || QDir::isRelativePath(m_NewShort) || !m_FreeSpace ||
        !m_FreeSpace(newFolder, freeBytes)) {
        qWarning().noquote() << QStringLiteral("GamesFolderMove: cannot read the free space of ") + newFolder;
        Finish(Outcome::SpaceUnknown, QString());
        return;
    }
    // Equality is already too little: 100 bytes needed with 100 free stops here. The setting still
    // changes to the new folder, while the existing games stay where they are.
    if (freeBytes <= total) {
        m_Games.clear();
        m_Info.m_GamesFolder = m_NewFolder;
        SaveAppSettings(m_Info);
        qDebug().noquote() << QStringLiteral("Default Path changed to ") + m_NewFolder;
        m_Items.Save(QString());
        Finish(Outcome::NoSpace, QStringLiteral("%1 bytes needed, %2 free").arg(total).arg(freeBytes));
        return;
    }
    m_Items.Save(QString());
    // The record must exist before the first copy, because the journal appends each entry to it.
    if (!m_Record->Write(GamesMoveRecord::Phase::Copy, QDir::cleanPath(m_NewShort), {})) {
        m_Games.clear();
        Finish(Outcome::Failed, QStringLiteral("the record of the move cannot be written"));
        return;
    }
    m_Phase = Phase::Copying;
    CopyNext();
}

void GamesFolderMove::CopyNext() {
    GamesMoveRecord* record = m_Record.get();
    const FolderCopy::Journal journal = [record](const CopyEntry& entry) { record->Append(entry); };
    while (m_Next < m_Games.size()) {
        Game& game = m_Games[m_Next];
        game.dst = WithoutTrailingSeparator(NewPathOf(game.src));
        // A game already in place is passed over with "copied" still false, so neither its paths
        // nor its folder are touched later.
        if (QDir::cleanPath(game.dst) == QDir::cleanPath(game.src)) {
            ++m_Next;
            continue;
        }
        // Copying into the source would place the copy in the very folder that is deleted
        // afterwards.
        if (IsInside(game.dst, game.src)) {
            Fail(QStringLiteral("the new folder lies inside the folder of ") + game.id);
            return;
        }
        if (!QFileInfo::exists(game.dst)) {
            if (game.dst.size() > kMaxPathLength) {
                StopAtLongPath(game.dst);
                return;
            }
            // The folders created here go into the game's list as well, so an undo covers them
            // along with the files.
            if (!FolderCopy::MakePath(game.dst, game.made, journal)) {
                Fail(QStringLiteral("cannot create ") + game.dst);
                return;
            }
        }
        m_bCopying = true;
        // Emitted for each game copied, whereas the matching false comes once at the end: three
        // games give true three times and false once.
        emit CopyingChanged(true);
        qDebug().noquote() << QStringLiteral("GamesFolderMove: copying ") + game.src + QStringLiteral(" to ") + game.dst;
        m_Copy = std::make_unique<FolderCopy>(game.src, game.dst, journal);
        // The worker's end comes back to this thread as a queued call.
        m_Copy->Start([this] { QMetaObject::invokeMethod(this, [this] { CopyEnded(); }, Qt::QueuedConnection); });
        return;
    }
    AllCopied();
}

void GamesFolderMove::CopyEnded() {
    if (!m_Copy || m_Next >= m_Games.size()) return;
    // The worker is waited for before its entries and result are read.
    m_Copy->Wait();
    const CopyEntries made = m_Copy->Entries();
    const bool ok = m_Copy->Succeeded();
    const QString error = m_Copy->Error();
    m_Copy.reset();
    const size_t index = m_Next;
    m_Games[index].made.insert(m_Games[index].made.end(), made.begin(), made.end());
    if (!ok) {
        qWarning().noquote() << QStringLiteral("GamesFolderMove: copy failed: ") + error;
        Fail(error);
        return;
    }
    m_Games[index].copied = true;
    ++m_Next;
    // The position counts skipped games too: if the first of three was passed over, the next one
    // reports 2 of 3.
    emit GameCopied(m_Games[index].id, static_cast<int>(index + 1), static_cast<int>(m_Games.size()));
    CopyNext();
}

int GamesFolderMove::ApplyNewPaths() {
    int applied = 0;
    for (Game& game : m_Games) {
        if (!game.copied) continue;
        // Looked up by id each time, since the catalogue may have been reloaded during the copy
        // and an earlier pointer would be stale.
        GameItem* item = m_Items.GetGameItem(game.id);
        if (!item) {
            // The catalogue was reloaded without this game: its copy goes.
            FolderCopy::Undo(game.made);
            game.made.clear();
            game.copied = false;
            continue;
        }
        // Worked out once per game, as a second pass over an already changed path could replace
        // text in it again.
        if (!game.applied) game.newExe = NewPathOf(item->ExeName);
        item->ExeName = game.newExe;
        item->ExePath = game.dst;
        game.applied = true;
        ++applied;
    }
    return applied;
}

void GamesFolderMove::AllCopied() {
    // From here until the saves are done both folders are whole: a record
    // left over in this phase keeps both.
    std::vector<GamesMoveRecord::Line> lines;
    for (const Game& game : m_Games)
        for (const CopyEntry& entry : game.made) lines.push_back(GamesMoveRecord::FromEntry(entry));
    if (!m_Record->Write(GamesMoveRecord::Phase::Saving, QDir::cleanPath(m_NewShort), lines)) {
        Fail(QStringLiteral("the record of the move cannot be written"));
        return;
    }
    ApplyNewPaths();
    // The new paths are saved before any old folder goes.
    if (!m_Items.Save(QString())) {
        Fail(QStringLiteral("the catalogue cannot be saved"));
        return;
    }
    m_Info.m_GamesFolder = m_NewFolder;
    SaveAppSettings(m_Info);
    qDebug().noquote() << QStringLiteral("Default Path changed to ") + m_NewFolder;

    QStringList folders;
    std::vector<std::string> backups;
    lines.clear();
    for (const Game& game : m_Games) {
        if (!game.applied) continue;
        folders.append(game.src);
        // The '-' lines name old folders to delete, the 'x' lines the backups of replaced files.
        // Backups are kept until now because an undo would have needed them.
        lines.push_back({'-', QFile::encodeName(QDir::cleanPath(game.src)).toStdString(), {}});
        for (const CopyEntry& entry : game.made) {
            if (entry.kind != CopyEntry::Replaced) continue;
            backups.push_back(entry.backup);
            lines.push_back({'x', entry.backup, {}});
        }
    }
    // Should this fail, the record left says "saving", which keeps both.
    m_Record->Write(GamesMoveRecord::Phase::Delete, QDir::cleanPath(m_NewShort), lines);
    EndCopying();

    m_Phase = Phase::Deleting;
    m_Removal = std::make_shared<Removal>();
    // The worker gets its own copies of both lists and shares the Removal, while the destructor
    // joins it before the object goes.
    m_Removal->thread = std::thread([this, removal = m_Removal, folders, backups] {
        for (const QString& folder : folders) {
            // Checked between folders only, so a deletion already begun runs to its end. Stopping
            // also skips the backups.
            if (removal->stop) return;
            QString why;
            if (!GamesMoveRecord::DeleteOldFolder(folder, &why))
                removal->left.append(folder + QStringLiteral(": ") + why);
        }
        for (const std::string& backup : backups) ::unlink(backup.c_str());
        removal->done = true;
        QMetaObject::invokeMethod(this, [this] { Deleted(); }, Qt::QueuedConnection);
    });
}

void GamesFolderMove::Deleted() {
    if (!m_Removal) return;
    if (m_Removal->thread.joinable()) m_Removal->thread.join();
    const QStringList left = m_Removal->left;
    m_Removal.reset();
    m_Games.clear();
    if (left.isEmpty()) {
        m_Record->Remove();
        Finish(Outcome::Moved, QString());
        return;
    }
    // The record stays: the next start tries these folders once more.
    Finish(Outcome::OldFolderLeft, left.join(QLatin1Char('\n')));
}

// Taken by value: the caller passes a string held in m_Games, which is cleared before the string
// goes out with Finished.
void GamesFolderMove::StopAtLongPath(QString dst) {
    qWarning().noquote() << QStringLiteral("GamesFolderMove: path too long: ") + dst;
    // The games copied before keep their new paths, in memory only.
    ApplyNewPaths();
    for (const Game& game : m_Games)
        if (game.applied) FolderCopy::DropBackups(game.made);
    m_Record->Remove();
    m_Games.clear();
    EndCopying();
    Finish(Outcome::PathTooLong, dst);
}

void GamesFolderMove::Fail(const QString& reason) {
    EndCopying();
    // Rereads the catalogue to drop new paths that may already be set in memory, which would point
    // at copies about to be undone.
    m_Items.Open(QString());
    UndoCopies();
    // Removed only after the undo, so an interruption in between still leaves the record of the
    // copies.
    m_Record->Remove();
    m_Games.clear();
    qDebug() << "Move Game to New Path failed.";
    Finish(Outcome::Failed, reason);
}

void GamesFolderMove::UndoCopies() {
    // Newest first, so a folder created for an early game is reached after whatever later games
    // put into it.
    for (auto it = m_Games.rbegin(); it != m_Games.rend(); ++it) FolderCopy::Undo(it->made);
}

void GamesFolderMove::EndCopying() {
    if (!m_bCopying) return;
    m_bCopying = false;
    emit CopyingChanged(false);
}

void GamesFolderMove::Finish(Outcome outcome, const QString& detail) {
    // Idle is set before the signal, so a slot may request the next move directly.
    m_Phase = Phase::Idle;
    emit Finished(outcome, detail);
}

}  // namespace tavi::catalogue
