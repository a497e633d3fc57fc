// What a start of the program leaves for the next one, as that start finds
// it on disk (the stored catalogue's entry of a game, an installed folder
// against its package, the program's own left-overs), and the steps of the
// roads that cut the program short (the boxes put aside, a move of the
// games folder asked for).
#pragma once

#include "road_steps.h"

#include <tavi/catalogue/downloadmanager.h>
#include <tavi/core/coreconstants.h>
#include <tavi/core/scrambler.h>

#include <QDirIterator>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <unzip.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

// ---- The files of a start as the next one finds them ------------------------------------

struct Item {
    std::string name;
    std::uint64_t size = 0;
    unsigned long crc = 0;
};

// The package's files, as its central directory declares them.
inline std::vector<Item> PackageItems(const QString& package) {
    std::vector<Item> items;
    unzFile uf = unzOpen64(QFile::encodeName(package).constData());
    if (!uf) return items;
    for (int r = unzGoToFirstFile(uf); r == UNZ_OK; r = unzGoToNextFile(uf)) {
        unz_file_info64 info{};
        char name[1024] = {};
        unsigned char extra[256] = {};
        if (unzGetCurrentFileInfo64(uf, &info, name, sizeof name, extra, sizeof extra, nullptr, 0) != UNZ_OK) break;
        Item item{name, info.uncompressed_size, info.crc};
        // Zip64 sizes (minizip 1.1 does not apply them on 64-bit systems).
        if (info.uncompressed_size == 0xFFFFFFFFu)
            for (size_t at = 0; at + 4 <= info.size_file_extra && at + 4 <= sizeof extra;) {
                const unsigned id = extra[at] | (extra[at + 1] << 8);
                const unsigned size = extra[at + 2] | (extra[at + 3] << 8);
                if (id == 1 && at + 12 <= sizeof extra) {
                    item.size = 0;
                    for (int b = 7; b >= 0; --b) item.size = (item.size << 8) | extra[at + 4 + b];
                }
                at += 4 + size;
            }
        if (!item.name.empty() && item.name.back() != '/') items.push_back(item);
    }
    unzClose(uf);
    return items;
}

inline unsigned long FileCrc(const QString& path, std::uint64_t* size) {
    QFile f(path);
    uLong crc = crc32(0L, Z_NULL, 0);
    *size = 0;
    if (!f.open(QIODevice::ReadOnly)) return crc;
    QByteArray chunk;
    while (!(chunk = f.read(1 << 20)).isEmpty()) {
        crc = crc32(crc, reinterpret_cast<const Bytef*>(chunk.constData()), static_cast<uInt>(chunk.size()));
        *size += static_cast<std::uint64_t>(chunk.size());
    }
    return crc;
}

// What differs between the installed folder and the package; empty when
// every file of the package is there as it holds it.
inline QString Whole(const QString& bin, const QString& package) {
    const std::vector<Item> items = PackageItems(package);
    if (items.empty()) return QStringLiteral("the package lists no files");
    for (const Item& item : items) {
        const QString path = bin + QLatin1Char('/') + QString::fromStdString(item.name);
        std::uint64_t size = 0;
        const unsigned long crc = FileCrc(path, &size);
        if (!QFileInfo::exists(path)) return path + QStringLiteral(" is missing");
        if (size != item.size || crc != item.crc) return path + QStringLiteral(" differs from the package");
    }
    return QString();
}

// The stored catalogue's entry of a game, as the next start reads it.
inline GameItem Stored(const QString& data, const QString& gameId) {
    const QString text = ReadScrambledFile(tavi::kScrambleKey, data + QStringLiteral("/TAVI/game/games/MyGame_enu.txt"));
    GameItem found;
    const QStringList lines = text.split(QLatin1Char('\n'));
    const qsizetype table = lines.indexOf(QStringLiteral("[DATA]"));
    if (table < 0 || table + 1 >= lines.size()) return found;
    const QStringList header = lines[table + 1].trimmed().split(QLatin1Char('\t'));
    for (qsizetype i = table + 2; i < lines.size(); ++i) {
        const QStringList cells = lines[i].split(QLatin1Char('\t'));
        auto cell = [&](const char* column) {
            const qsizetype at = header.indexOf(QLatin1String(column));
            return at >= 0 && at < cells.size() ? cells[at].trimmed() : QString();
        };
        if (cell("GameID") != gameId) continue;
        found.GameID = gameId;
        found.DownloadStatus = cell("DownloadStatus").toInt();
        found.ExeName = cell("ExeName");
        found.ExePath = cell("ExePath");
        return found;
    }
    return found;
}

// The program's own left-overs below folder: temporary files of an unpack
// or a save, an unpack's staging folder, a copy's backups.
inline QStringList Leftovers(const QString& folder) {
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QFileInfo(path).fileName();
        if (name.startsWith(QLatin1String(".tavi-unzip-")) || name.startsWith(QLatin1String(".tavi-unpack-")) ||
            name.endsWith(QLatin1String("___.bak")) || name.endsWith(QLatin1String(".tavi-replaced")))
            found << path;
    }
    return found;
}

// ---- Steps of a start ---------------------------------------------------------------------

// Answers the boxes a person meets on the way (the request to connect a
// phone, which only its Cancel puts aside, and notices), never the update
// offer; closes the set-up wizard.
inline void PutAsideWhatComes() {
    const std::optional<QString> text = BoxText();
    if (text && IsConnectRequest(*text))
        AnswerBox({&TAVIMsgBox::m_pCancel});
    else if (text && !text->contains(QLatin1String("version"), Qt::CaseInsensitive))
        AnswerBox({&TAVIMsgBox::m_pOK, &TAVIMsgBox::m_pExit, &TAVIMsgBox::m_pNo});
    if (WizardDlg* wizard = FindVisible<WizardDlg>()) wizard->close();
}

// Whether the home page's list holds the game as installed. GUI thread only.
inline bool Installed(const QString& gameId) {
    const GameItem* item = Home()->ItemSet().GetGameItem(gameId);
    return item && item->DownloadStatus == tavi::catalogue::Code(tavi::catalogue::PackageState::Installed);
}

// The download page's change of folder, to folder (its folder dialog
// answered with it); the program then moves the games there.
inline void AskForAMove(const QString& folder) {
    Say("a move of the games folder is asked for");
    ASSERT_TRUE(OnGui([folder] {
                    DownloadManager* page = Home()->DownloadPage();
                    page->SetFolderPicker([folder](QWidget*, const QString&, const QString&) { return folder; });
                    return true;
                }).value_or(false));
    Until(
        [] {
            PutAsideWhatComes();
            if (Home()->DownloadPage()->isVisible()) return true;
            Click(MainWindow()->TabButton(4));
            return false;
        },
        10000, 200);
    // The page drops a change asked while a row still downloads or another
    // box shows, without a word: it is asked again until the page holds the
    // new folder (the update offer, left open, does not stop it). A
    // "TAVIGame" there from the move before: the page asks before it empties
    // it, and the person agrees.
    const QString target = QDir(folder).filePath(QStringLiteral("TAVIGame"));
    auto asked = Clock::now() - std::chrono::hours(1);
    QString seen;  // what the page showed at the last look, for a failure
    ASSERT_TRUE(Until(
        [&] {
            const std::optional<QString> text = BoxText();
            if (text && text->contains(QLatin1String("will be delete"))) {
                AnswerBox({&TAVIMsgBox::m_pYes});
                return false;
            }
            DownloadManager* page = Home()->DownloadPage();
            const QString saved = QFileInfo(page->SavePath()).canonicalFilePath();
            if (!saved.isEmpty() && saved == QFileInfo(target).canonicalFilePath()) return true;
            seen = QStringLiteral("folder %1, a row downloading: %2, page shown: %3, box: %4")
                       .arg(page->SavePath())
                       .arg(page->IsItemDownloading())
                       .arg(page->isVisible())
                       .arg(text.value_or(QStringLiteral("none")));
            PutAsideWhatComes();
            if (Clock::now() - asked > std::chrono::seconds(3)) {
                Click(page->ChangeButton());
                asked = Clock::now();
            }
            return false;
        },
        60000, 100))
        << "the download page did not take the new folder: " << seen.toStdString();
}

}  // namespace e2e
