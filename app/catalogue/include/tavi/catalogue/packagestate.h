// A game package's way from download to installed, as one table: for each
// event and stored state, the state that follows and what else the event
// sets off. PackageInstaller looks a row up and carries it out (ApplyRow);
// nothing else writes a game's DownloadStatus.
#pragma once

namespace tavi::catalogue {

// The stored codes (GameItem::DownloadStatus, a column of the catalogue
// file). The update states are the plain ones plus 16. A value read from a
// file that is none of these is kept as it is.
enum class PackageState : int {
    None = 0,
    Started = 1,               // the server answered with the package's size
    Transferring = 4,          // bytes arrive (and, later, while it unpacks)
    Installed = 8,             // unpacked whole and its program found
    UpdateStarted = 17,
    UpdateTransferring = 20,
    Deleted = 0x10000000,      // removed by the user: not fetched again unasked
};

constexpr int Code(PackageState state) { return static_cast<int>(state); }

// Status 1, 4, 17 or 20.
constexpr bool IsDownloadingCode(int code) {
    return code == Code(PackageState::Started) || code == Code(PackageState::Transferring) ||
           code == Code(PackageState::UpdateStarted) || code == Code(PackageState::UpdateTransferring);
}

// Status 17 or 20.
constexpr bool IsUpdateCode(int code) {
    return code == Code(PackageState::UpdateStarted) || code == Code(PackageState::UpdateTransferring);
}

// A code that names a PackageState.
constexpr bool IsPackageStateCode(int code) {
    return code == Code(PackageState::None) || code == Code(PackageState::Installed) ||
           code == Code(PackageState::Deleted) || IsDownloadingCode(code);
}

enum class PackageEvent : int {
    TransferStarted,        // the server answered a game package (kinds 1 and 2)
    UpdateTransferStarted,  // ... an update package (kind 3)
    BytesArrived,
    UserDownload,           // the detail panel's Download (or Update)
    Installed,              // every item unpacked and the program found
    InstallFailed,          // the package is kept for Continue or Download
    WriteRefused,           // the package file cannot be written in the games folder
    Cancelled,              // the download page's cancel, without deletion
    RemoveStarted,          // the download page's remove, before anything is deleted
    Removed,                // the download page's remove (deletes the game)
    ProgramMissing,         // Play found no program of a game with a package
};

// Extra conditions a row may ask for.
enum class PackageGuard : int {
    None,
    Installed,       // GameItem::IsAppInstalled
    HasPackageLink,  // DownloadStdLink is not empty
};

// What a row sets off besides the state.
enum PackageAction : unsigned {
    PA_NONE = 0,
    PA_SAVE = 1u << 0,              // the catalogue is saved after the change
    PA_TAKE_TOTAL = 1u << 1,        // CurrentTotalSize := the package size
    PA_TAKE_BYTES = 1u << 2,        // CurrentDownloadSize := the bytes so far
    PA_CLEAR_SIZES = 1u << 3,       // CurrentTotalSize and CurrentDownloadSize := 0
    PA_LOG_UPDATE_RUNS = 1u << 4,   // "DNStatus == DOWNLOAD_GAME_PROCESSING_UPG"
    PA_SAVE_IF_CHANGED = 1u << 5,   // saved only when the state changed
};

// The stored state a row matches; kAnyPackageState matches what earlier
// rows of the same event left over.
inline constexpr int kAnyPackageState = -100;
// The row leaves the stored state as it is.
inline constexpr int kPackageStateUnchanged = -101;
// The row stores the state the event names (the detail panel's request:
// the state its copy of the game holds, 1 or 4; any other is taken as 4).
inline constexpr int kPackageStateRequested = -102;

struct PackageRow {
    PackageEvent event;
    int stored;
    PackageGuard guard;
    int next;  // a PackageState code, or kPackageStateUnchanged
    unsigned actions;
};

struct PackageFacts {
    bool installed = false;
    bool hasPackageLink = false;
};

// The first row of event that matches the stored state and whose guard
// holds; every event ends with a row for any state, so there is always one.
const PackageRow& LookupPackageRow(PackageEvent event, int stored, const PackageFacts& facts);

}  // namespace tavi::catalogue
