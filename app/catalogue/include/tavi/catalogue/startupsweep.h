// StartupSweep: removes at start what an earlier run of the program left
// behind when it was killed, once, before the catalogue is opened and only
// after the single-instance check (another running copy may be mid-way):
//  - the temporary files of an unpacking (".tavi-unzip-<pid>-<n>") in the
//    games' folders, of processes that no longer run;
//  - the catalogue's temporary file of a save ("MyGame_<language>.txt___.bak");
//  - a game folder a removal had moved aside (".tavi-remove-<pid>") to
//    delete, of a process that no longer runs: the removal is finished;
//  - a games-folder move cut short, from its own record only: a copy under
//    way is undone (what it made removed, files it replaced put back), old
//    folders still to delete after the new paths were saved are deleted.
// Nothing else is touched: no file is removed by its name or place alone
// unless it has one of the program's own temporary names.
#pragma once

#include <QString>

class AppInfo;

namespace tavi::catalogue {

class StartupSweep {
public:
    struct Places {
        QString ownGames;     // the data folder's games folder: catalogue files, pictures, default games
        QString gamesFolder;  // the games folder option: <game>/bin_S
        QString moveRecord;   // the games-folder move's record
    };

    // The program's places for info.
    static Places ProgramPlaces(const AppInfo& info);

    explicit StartupSweep(Places places);

    // Sweeps; the number of files and folders removed or put back.
    int Run();

private:
    int SweepUnpackTemps(const QString& folder, int depth) const;
    int SweepCatalogueTemps() const;
    // Staging folders of unpacks, and folders of removals, of processes
    // that no longer run.
    int SweepStaging(const QString& gameFolder) const;
    int FinishMove() const;

    const Places m_Places;
};

}  // namespace tavi::catalogue
