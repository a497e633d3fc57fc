#include <tavi/catalogue/gameitemset.h>
#include "logtext.h"

#include <tavi/catalogue/cataloguefile.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/coreconstants.h>
#include <tavi/core/dataprotect.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/scrambler.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QThread>
#include <QtDebug>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kMinRowCells = 10;
constexpr int kRenameTries = 10;
constexpr unsigned long kRenameRetryMs = 300;
// A game ID in a log line.
constexpr qsizetype kMaxLoggedGameId = 64;

enum class Cell { Text, Escaped, Flag, Number };

// One column of the game table: its name in the header and the field it
// holds. Exactly one of the member pointers is set, by kind.
struct Column {
    const char* name;
    Cell kind;
    QString GameItem::*text = nullptr;
    bool GameItem::*flag = nullptr;
    int GameItem::*number = nullptr;
};

constexpr Column T(const char* n, QString GameItem::*m) { return {n, Cell::Text, m, nullptr, nullptr}; }
constexpr Column E(const char* n, QString GameItem::*m) { return {n, Cell::Escaped, m, nullptr, nullptr}; }
constexpr Column F(const char* n, bool GameItem::*m) { return {n, Cell::Flag, nullptr, m, nullptr}; }
constexpr Column N(const char* n, int GameItem::*m) { return {n, Cell::Number, nullptr, nullptr, m}; }

// The columns in the order the writer puts them.
const std::array<Column, 37> kColumns = {{
    T("GameID", &GameItem::GameID),
    T("GameType", &GameItem::GameType),
    E("GameName", &GameItem::GameName),
    E("GameTitle", &GameItem::GameTitle),
    E("GameDescription", &GameItem::GameDescription),
    T("GameDate", &GameItem::GameDate),
    T("UpdateTime", &GameItem::UpdateTime),
    T("MyUpdateTime", &GameItem::MyUpdateTime),
    N("Star", &GameItem::Star),
    N("HotCount", &GameItem::HotCount),
    T("ExeName", &GameItem::ExeName),
    T("ExePath", &GameItem::ExePath),
    T("ExeURL", &GameItem::ExeURL),
    F("IsSupportASR", &GameItem::IsSupportASR),
    F("IsSupportIPhone", &GameItem::IsSupportIPhone),
    F("IsSupportAndroid", &GameItem::IsSupportAndroid),
    F("IsSupportKeybord", &GameItem::IsSupportKeybord),
    F("IsSupportMouse", &GameItem::IsSupportMouse),
    F("IsSupportJoystick", &GameItem::IsSupportJoystick),
    F("IsSupport2P", &GameItem::IsSupport2P),
    T("PlayGameType", &GameItem::PlayGameType),
    F("IsTestGame", &GameItem::IsTestGame),
    T("OP_CODE", &GameItem::OP_CODE),
    E("GameTitle0", &GameItem::GameTitle0),
    E("GameDescription0", &GameItem::GameDescription0),
    E("CheckSumOfGameModule", &GameItem::CheckSumOfGameModule),
    E("PreviousCheckSum", &GameItem::PreviousCheckSum),
    F("IsMyGame", &GameItem::IsMyGame),
    F("IsUpdated", &GameItem::IsUpdated),
    N("PlayCount", &GameItem::PlayCount),
    E("URLOFVIDEO01", &GameItem::URLOFVIDEO01),
    E("DownloadStdLink", &GameItem::DownloadStdLink),
    N("DownloadStatus", &GameItem::DownloadStatus),
    E("PurchaseGameID", &GameItem::PurchaseGameID),
    F("UserPauseTAVIGameUpdate", &GameItem::UserPauseTAVIGameUpdate),
    N("CurrentTotalSize", &GameItem::CurrentTotalSize),
    N("CurrentDownloadSize", &GameItem::CurrentDownloadSize),
}};

// What the user and the installs change in a game: the columns a save
// writes while the rest of the catalogue may not be brought up to date.
const char* const kOwnColumns[] = {"DownloadStatus",      "ExeName",  "ExePath",     "CurrentTotalSize",
                                   "CurrentDownloadSize", "IsMyGame", "MyUpdateTime"};

// Upper-case header name -> column.
const QHash<QString, const Column*>& ColumnsByName() {
    static const QHash<QString, const Column*> map = [] {
        QHash<QString, const Column*> m;
        for (const Column& c : kColumns) m.insert(QString::fromLatin1(c.name).toUpper(), &c);
        return m;
    }();
    return map;
}

QString Escape(QString text) {
    text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    text.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    return text;
}

QString Unescape(QString text) {
    text.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    text.replace(QStringLiteral("\\t"), QStringLiteral("\t"));
    return text;
}

// A number cell: decimal, 0 when it is no number or does not fit in 32 bits.
int ReadNumber(const QString& cell) {
    bool ok = false;
    const int v = cell.toInt(&ok, 10);
    return ok ? v : 0;
}

// White space off both ends of a table line, tabs excepted: they separate
// cells, and an empty first or last cell must keep its place.
QString TrimRow(const QString& line) {
    auto blank = [](QChar c) { return c != QLatin1Char('\t') && c.isSpace(); };
    qsizetype b = 0;
    qsizetype e = line.size();
    while (b < e && blank(line.at(b))) ++b;
    while (e > b && blank(line.at(e - 1))) --e;
    return line.mid(b, e - b);
}

// A cell as the writer puts it.
QString CellText(const GameItem& item, const Column& c) {
    switch (c.kind) {
    case Cell::Text: return item.*c.text;
    case Cell::Escaped: return Escape(item.*c.text);
    case Cell::Flag: return item.*c.flag ? QStringLiteral("1") : QStringLiteral("0");
    case Cell::Number: return QString::number(item.*c.number);
    }
    return QString();
}

QString ExpandProgramFiles(QString cell) {
    if (cell.toLower().contains(QLatin1String("%programfiles%")))
        cell.replace(QLatin1String("%ProgramFiles%"), GetProgramFilesFolder(), Qt::CaseInsensitive);
    return cell;
}

void ApplyCell(GameItem& item, const Column& column, const QString& raw, size_t index) {
    if (column.kind == Cell::Flag) {
        item.*column.flag = raw == QLatin1String("1");
        return;
    }
    if (column.kind == Cell::Number) {
        item.*column.number = ReadNumber(raw);
        return;
    }
    QString cell = column.kind == Cell::Escaped ? Unescape(raw) : raw;
    if (column.text == &GameItem::ExeName) {
        cell = ExpandProgramFiles(cell);
        if (cell.contains(QLatin1String("%AppData%")))
            cell.replace(QLatin1String("%AppData%"), GetAppDataPath(), Qt::CaseSensitive);
    } else if (column.text == &GameItem::ExePath) {
        cell = ExpandProgramFiles(cell);
        if (cell.contains(QLatin1String("%AppData%"), Qt::CaseInsensitive))
            cell.replace(QLatin1String("%AppData%"), GetAppDataPath(), Qt::CaseInsensitive);
    } else if (column.text == &GameItem::CheckSumOfGameModule) {
        qDebug().noquote().nospace() << "GameItemSet::Open , CheckSum is " << cell << "Index = " << index;
    } else if (column.text == &GameItem::PreviousCheckSum) {
        qDebug().noquote().nospace() << "GameItemSet::Open , PreviousCheckSum is " << cell
                                     << "Index = " << index;
    }
    item.*column.text = cell;
}

}  // namespace

QString GameItemSet::ProtectStoredPassword(const QString& password) {
    const QString sealed = tavi::ProtectText(password);
    if (sealed.isEmpty()) qWarning("GameItemSet: the stored password cannot be protected; it is not stored");
    return sealed;
}

QString GameItemSet::UnprotectStoredPassword(const QString& stored) {
    return tavi::catalogue::UnprotectStoredPassword(stored);
}

QString GameItemSet::GetCatalogueFilePath() const {
    return tavi::catalogue::CatalogueFilePath(m_Info.m_GamesPath, m_sLanguage);
}

QString GameItemSet::GetHomeListLocalPath() const {
    if (m_sLanguage.trimmed().isEmpty()) return QString();
    return JoinPath(m_Info.m_DownloadPath, QStringLiteral("Home_") + m_sLanguage + QStringLiteral(".txt"));
}

QString GameItemSet::GetHomeListServerPath() {
    const AppInfo* info = &m_Info;
    if (m_sLanguage.trimmed().isEmpty())
        m_sLanguage = info->m_Language.isEmpty() ? QStringLiteral("enu") : info->m_Language;
    return JoinPath(info->m_ServerFolder, QStringLiteral("Home_") + m_sLanguage + QStringLiteral(".txt"));
}

QString GameItemSet::GetServerListPath() const {
    const QString folder = GetProgramFolder();
    QString path = JoinPath(folder, QStringLiteral("Serverlist_") + m_sLanguage + QStringLiteral(".txt"));
    if (!QFileInfo::exists(path)) {
        path = JoinPath(folder, QStringLiteral("Serverlist.txt"));
        if (!QFileInfo::exists(path)) path.clear();
    }
    qDebug().noquote() << QStringLiteral("Get ServerList = ") + path;
    return path;
}

// ---- Save ---------------------------------------------------------------------

QString GameItemSet::BuildText() const {
    const AppInfo* info = &m_Info;
    const bool autoLogin = info->m_AutoLogin;
    const QLatin1Char lf('\n');

    QString out;
    out.reserve(4096 + static_cast<qsizetype>(GameItems.size()) * 512);
    out += QStringLiteral("[CONFIG]\n");
    out += QStringLiteral("UpdateTime=") + m_UpdateTime + lf;
    out += QStringLiteral("UpdateURL=") + info->m_UpdateURL + lf;
    out += autoLogin ? QStringLiteral("AutoLogin=1\n") : QStringLiteral("AutoLogin=0\n");
    out += QStringLiteral("LoginUserID=") + (autoLogin ? m_LoginUserID : QString()) + lf;
    out += QStringLiteral("LoginPassword=") +
           (autoLogin && !m_LoginPassword.isEmpty() ? ProtectStoredPassword(m_LoginPassword) : QString()) +
           lf;
    out += QStringLiteral("LoginFirstName=") + (autoLogin ? m_LoginFirstName : QString()) + lf;
    out += QStringLiteral("LoginLastName=") + (autoLogin ? m_LoginLastName : QString()) + lf;
    out += QStringLiteral("[DATA]\n");

    for (size_t i = 0; i < kColumns.size(); ++i) {
        if (i) out += QLatin1Char('\t');
        out += QLatin1String(kColumns[i].name);
    }
    out += lf;

    for (const GameItem& item : GameItems) {
        for (size_t i = 0; i < kColumns.size(); ++i) {
            if (i) out += QLatin1Char('\t');
            out += CellText(item, kColumns[i]);
        }
        out += lf;
    }
    return out;
}

QString GameItemSet::BuildOwnChangesText(const QString& stored) const {
    QStringList lines = stored.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    const qsizetype dataLine = tavi::catalogue::ReadCatalogueHead(lines).dataLine;
    if (dataLine < 0) return QString();
    const qsizetype headerLine = dataLine + 1;
    if (headerLine >= lines.size()) return QString();

    // The stored header as the reader matches it; a column it lacks is
    // added at its end.
    QStringList header = TrimRow(lines.at(headerLine)).split(QLatin1Char('\t'), Qt::KeepEmptyParts);
    const QStringList names = TrimRow(lines.at(headerLine)).toUpper().split(QLatin1Char('\t'));
    const qsizetype storedColumns = header.size();
    // The reader keeps the last cell of a column named twice.
    const qsizetype idColumn = names.lastIndexOf(QStringLiteral("GAMEID"));
    if (idColumn < 0) return QString();
    const auto& byName = ColumnsByName();
    QList<std::pair<qsizetype, const Column*>> own;
    for (const char* name : kOwnColumns) {
        const QString key = QString::fromLatin1(name).toUpper();
        const Column* column = byName.value(key);
        bool found = false;
        for (qsizetype i = 0; i < storedColumns; ++i) {
            if (names.at(i) != key) continue;
            own.append({i, column});
            found = true;
        }
        if (!found) {
            own.append({header.size(), column});
            header.append(QLatin1String(column->name));
        }
    }
    const bool added = header.size() > storedColumns;

    QHash<QString, const GameItem*> games;
    for (const GameItem& item : GameItems)
        if (!games.contains(item.GameID)) games.insert(item.GameID, &item);

    bool changed = false;
    for (qsizetype i = headerLine + 1; i < lines.size(); ++i) {
        QStringList cells = TrimRow(lines.at(i)).split(QLatin1Char('\t'), Qt::KeepEmptyParts);
        if (cells.size() < kMinRowCells || idColumn >= cells.size()) continue;
        const GameItem* item = games.value(cells.at(idColumn));
        bool rowChanged = false;
        // Cells past the stored header were never read; an added column
        // must not take one of them as its value.
        if (added && cells.size() > storedColumns) {
            cells.resize(storedColumns);
            rowChanged = true;
        }
        for (const auto& [position, column] : item ? own : decltype(own)()) {
            const QString cell = CellText(*item, *column);
            if (cells.size() <= position) cells.resize(position + 1);
            if (cells.at(position) == cell) continue;
            cells[position] = cell;
            rowChanged = true;
            changed = true;
        }
        if (rowChanged) lines[i] = cells.join(QLatin1Char('\t'));
    }
    if (!changed) return QString();
    if (added) lines[headerLine] = header.join(QLatin1Char('\t'));
    return lines.join(QLatin1Char('\n'));
}

bool GameItemSet::Save(const QString& sPath) {
    qDebug("GameItemSet::Save, Start.");
    const QString path = sPath.isEmpty() ? GetCatalogueFilePath() : sPath;
    if (path.isEmpty()) {
        qDebug("GameItemSet::Save, no language: nothing saved");
        m_LastSaveFailure.clear();
        return false;
    }
    QString failure;
    if (SaveOnce(path, failure)) {
        m_bSaveFailing = false;
        m_LastSaveFailure.clear();
        emit Saved();
        return true;
    }
    m_LastSaveFailure = failure;
    // Told once; every later change tries again.
    if (!failure.isEmpty() && !m_bSaveFailing) {
        m_bSaveFailing = true;
        emit SaveFailed(path, failure);
    }
    return false;
}

bool GameItemSet::SaveOnce(const QString& path, QString& failure) {
    QString text;
    if (m_bAutoLoginButInternetError) {
        // The catalogue was not brought up to date and must not replace the
        // stored one; what the user and the installs changed still must not
        // be lost.
        text = BuildOwnChangesText(tavi::catalogue::ReadCatalogueText(path));
        if (text.isEmpty()) {
            qDebug("GameItemSet::Save, m_bAutoLoginButInternetError == true , so ignore Save!");
            return false;
        }
        qDebug(
            "GameItemSet::Save, m_bAutoLoginButInternetError == true , so only the games' own changes are "
            "saved");
    } else {
        text = BuildText();
    }
    const QString temp = tavi::catalogue::CatalogueTempPath(path);
    // A first save on a fresh account finds no games folder yet.
    MakeDirIfMissing(QFileInfo(path).absolutePath());
    if (!WriteScrambledFile(tavi::kScrambleKey, temp, text, &failure)) {
        if (failure.isEmpty()) failure = QStringLiteral("cannot write ") + temp;
        qWarning().noquote() << QStringLiteral("GameItemSet::Save, cannot write ") + temp +
                                    QStringLiteral(" (") + failure +
                                    QStringLiteral("): the catalogue file stays as it was");
        return false;
    }

    // rename() replaces the file in one step: at every moment the path holds
    // either the old catalogue or the new one.
    const QByteArray from = QFile::encodeName(temp);
    const QByteArray to = QFile::encodeName(path);
    for (int attempt = 1; attempt <= kRenameTries; ++attempt) {
        if (std::rename(from.constData(), to.constData()) == 0) return true;
        failure = QString::fromLocal8Bit(std::strerror(errno));
        qWarning().noquote() << QStringLiteral("GameItemSet::Save, Cannot move file from ") + temp +
                                    QStringLiteral(" to ") + path + QStringLiteral(" : ") + failure;
        if (attempt < kRenameTries) QThread::msleep(kRenameRetryMs);
    }
    return false;
}

// ---- Open ---------------------------------------------------------------------

void GameItemSet::ApplyHead(const tavi::catalogue::CatalogueHead& head, bool merge) {
    if (head.updateTime) m_UpdateTime = *head.updateTime;
    if (head.updateUrl) m_Info.m_UpdateURL = *head.updateUrl;
    // A Home list is the server's, the same for every user: its login lines
    // (empty ones included) never replace the stored login.
    if (merge) return;
    if (head.autoLogin) m_bAutoLogin = *head.autoLogin;
    if (head.userId) m_LoginUserID = *head.userId;
    if (head.password) m_LoginPassword = *head.password;
    if (head.firstName) m_LoginFirstName = *head.firstName;
    if (head.lastName) m_LoginLastName = *head.lastName;
}

bool GameItemSet::Open(const QString& sPath) {
    const bool merge = !sPath.isEmpty();
    QString path = sPath;
    if (!merge) {
        // Whoever holds state of the games about to go (an unpack under
        // way) settles it first.
        emit AboutToReload();
        path = GetCatalogueFilePath();
        qDebug("GameItemSet::Open , GameItems.clear()");
        GameItems.clear();
    }

    const QString text = tavi::catalogue::ReadCatalogueText(path);
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    qDebug().noquote() << QStringLiteral("GameItemSet::Open, Start Parsing ") + path;
    const tavi::catalogue::CatalogueHead head = tavi::catalogue::ReadCatalogueHead(lines);
    ApplyHead(head, merge);

    // Where each GameID stands first, for the merge rule.
    QHash<QString, size_t> positions;
    if (merge) {
        positions.reserve(static_cast<qsizetype>(GameItems.size()));
        for (size_t i = 0; i < GameItems.size(); ++i)
            if (!positions.contains(GameItems[i].GameID)) positions.insert(GameItems[i].GameID, i);
    }

    const auto& byName = ColumnsByName();
    bool haveHeader = false;
    QList<const Column*> header;  // null for a column the reader does not know
    // The game table follows the "[DATA]" line.
    for (qsizetype row = head.dataLine < 0 ? lines.size() : head.dataLine + 1; row < lines.size(); ++row) {
        const qsizetype lineNumber = row + 1;
        const QString line = TrimRow(lines.at(row));
        if (!haveHeader) {
            haveHeader = true;
            const QStringList names = line.toUpper().split(QLatin1Char('\t'), Qt::KeepEmptyParts);
            header.reserve(names.size());
            for (const QString& name : names) header.append(byName.value(name, nullptr));
            continue;
        }
        const QStringList cells = line.split(QLatin1Char('\t'), Qt::KeepEmptyParts);
        if (cells.size() < kMinRowCells) continue;

        GameItem item;
        const qsizetype n = std::min(cells.size(), header.size());
        for (qsizetype i = 0; i < n; ++i)
            if (const Column* column = header.at(i)) ApplyCell(item, *column, cells.at(i), GameItems.size());

        if (!IsSafeGameId(item.GameID)) {
            qWarning().noquote().nospace()
                << "GameItemSet::Open , line " << lineNumber << " skipped: unusable GameID \""
                << tavi::catalogue::Printable(item.GameID, kMaxLoggedGameId) << "\"";
            continue;
        }
        if (item.DownloadStatus < 0)
            qDebug().noquote().nospace()
                << "GameItemSet::Open , negative DownloadStatus " << item.DownloadStatus << " of "
                << item.GameName << " (" << item.GameID << ")";
        if (merge)
            MergeHomeItem(item, positions);
        else
            GameItems.push_back(std::move(item));
    }

    qDebug().noquote() << QStringLiteral("GameItemSet::Open , End of parsing ") + path;
    qDebug("GameItemSet::Open , Production set");
    if (!merge) emit ItemsReloaded();
    return true;
}

void GameItemSet::MergeHomeItem(const GameItem& row, QHash<QString, size_t>& positions) {
    // A status code that names no state is not taken from the list: an
    // existing entry keeps its own (UpdateFrom), a new one starts at None.
    const bool knownStatus = tavi::catalogue::IsPackageStateCode(row.DownloadStatus);
    if (!knownStatus)
        qDebug().noquote().nospace() << "GameItemSet::MergeHomeItem , DownloadStatus " << row.DownloadStatus
                                     << " of " << row.GameID << " names no state: not taken";
    const auto found = positions.constFind(row.GameID);
    if (found == positions.cend()) {
        positions.insert(row.GameID, GameItems.size());
        GameItems.push_back(row);
        if (!knownStatus) GameItems.back().DownloadStatus = Code(tavi::catalogue::PackageState::None);
        return;
    }
    GameItem& entry = GameItems[found.value()];
    if (entry.UpdateTime != row.UpdateTime) {
        qDebug().noquote().nospace() << "GameItemSet::MergeHomeItem , Updated GameID = " << row.GameID << "("
                                     << entry.GameID << "), GameName = " << row.GameName << "("
                                     << entry.GameName << ") Old Date = " << entry.UpdateTime
                                     << ", New Date = " << row.UpdateTime;
        entry.UpdateFrom(row);
    }
    entry.CheckSumOfGameModule = row.CheckSumOfGameModule;
    entry.PreviousCheckSum = row.PreviousCheckSum;
    entry.DownloadStdLink = row.DownloadStdLink;
    entry.URLOFVIDEO01 = row.URLOFVIDEO01;
    entry.PlayGameType = row.PlayGameType;
    entry.IsTestGame = row.IsTestGame;
    // An installed program keeps its place (a package's folder, or a path the
    // user chose): the row's paths are the server's defaults, and taking
    // them made an installed package read as missing after the next start,
    // and downloaded again.
    const bool webGame = !entry.ExeURL.trimmed().isEmpty();
    if (webGame || !entry.IsAppInstalled(m_Info.m_GamesFolder, m_Info.m_AppDataPath)) {
        entry.ExeName = row.ExeName;
        entry.ExePath = row.ExePath;
    }
    entry.ExeURL = row.ExeURL;
    entry.IsSupportASR = row.IsSupportASR;
    entry.IsSupportIPhone = row.IsSupportIPhone;
    entry.IsSupportAndroid = row.IsSupportAndroid;
    entry.IsSupportKeybord = row.IsSupportKeybord;
    entry.IsSupportMouse = row.IsSupportMouse;
    entry.IsSupportJoystick = row.IsSupportJoystick;
    entry.IsSupport2P = row.IsSupport2P;
    entry.GameType = row.GameType;
    entry.GameName = row.GameName;
    entry.GameTitle = row.GameTitle;
    entry.GameDescription0 = row.GameDescription0;
    entry.GameTitle0 = row.GameTitle0;
    entry.GameDate = row.GameDate;
    entry.GameDescription = row.GameDescription;
}
