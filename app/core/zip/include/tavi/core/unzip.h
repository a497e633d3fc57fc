// Unpacking a zip archive into a folder, without Qt: the core that the main
// program's ZipHelper and the updater share.
//
// Archives come from the network, so nothing of an archive can write outside
// the destination folder:
//  - "\" in a stored name counts as "/"; a name that is absolute, starts
//    with a drive ("C:"), holds a ".." part or a NUL byte is refused;
//  - symbolic links (and other special files) are never created, and no
//    link already in the destination is followed: every folder on the way is
//    opened relative to the one above it without following links;
//  - a file is written under a temporary name and renamed over its target
//    only once all of it was read back with the length and CRC its header
//    declares; a damaged item leaves no partial file and the old file stays;
//  - no item is ever read past its declared size.
// Encrypted items are refused (archives are opened without a password).
// Item sizes and the CRC come from the central directory, zip64 extras
// included (minizip 1.1 misreads them on 64-bit systems), and items are
// inflated here, so an item of 2 GiB or more unpacks like any other.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavi::zip {

// What became of one item of the archive.
enum class ItemStatus {
    Extracted,    // the file was written whole, or the folder exists
    Refused,      // its name or kind is not allowed (see above)
    Damaged,      // its data could not be read back whole and correct
    WriteFailed,  // the file system refused a folder or the file
};

// What a failed item does to the rest of the archive.
enum class FailurePolicy {
    SkipItem,     // go on with the next item (the main program)
    StopArchive,  // stop at the first failure (the updater)
};

struct ItemReport {
    std::uint64_t index = 0;  // place in the archive's directory
    std::string_view name;    // the name as stored (may be any bytes)
    ItemStatus status = ItemStatus::Extracted;
    const char* reason = "";  // short text for a log line; "" when extracted
    int sysError = 0;         // errno of a WriteFailed item, when the system gave one
};

struct UnzipOptions {
    FailurePolicy onFailure = FailurePolicy::SkipItem;
    // Called once, before any item, with the number of items the archive
    // declares (0 when it cannot be opened).
    std::function<void(std::uint64_t items)> onOpened;
    // Called once per item looked at, in archive order.
    std::function<void(const ItemReport&)> onItem;
    // Set from another thread to stop: the item being written is dropped
    // (no partial file) and no further item is read.
    const std::atomic<bool>* cancel = nullptr;
};

struct UnzipResult {
    bool opened = false;      // the archive was read as a zip archive
    std::uint64_t items = 0;  // items the archive declares
    std::uint64_t extracted = 0;
    std::uint64_t failed = 0;  // items refused, damaged or not written
    bool stopped = false;      // items were left unread (policy or broken directory)
    bool cancelled = false;    // options.cancel stopped it
    std::string error;         // the first failure, for a log line
    int sysError = 0;          // errno of the first write failure, when there was one

    // True when every declared item landed.
    bool ok() const { return opened && failed == 0 && !stopped; }
};

// Unpacks the archive at zipPath under destFolder, which is created when
// missing. Paths are in the file system's encoding (bytes on Linux); stored
// names are taken as they are (UTF-8 by convention).
UnzipResult UnzipArchive(const std::string& zipPath, const std::string& destFolder,
                         const UnzipOptions& options = {});

// What the central directory declares, without unpacking anything.
struct ArchiveSummary {
    bool opened = false;
    std::uint64_t items = 0;
    std::uint64_t unpackedBytes = 0;  // sum of the declared sizes (saturates)
};
ArchiveSummary SummarizeArchive(const std::string& zipPath);

// A stored name made safe: the path parts below the destination folder.
struct ItemPath {
    std::vector<std::string> parts;  // never empty for a file; empty "." steps dropped
    bool folder = false;             // the name ended with "/" (or "\")
};

// The item-name filter. False, with *reason set, when the name is refused:
// empty, absolute, with a drive, with a ".." part or a NUL byte. "\" counts
// as "/"; empty and "." parts are dropped.
bool FilterItemName(std::string_view stored, ItemPath& out, const char** reason = nullptr);

// The temporary name a file's data is written under before its rename:
// ".tavi-unzip-<process id>-<n>". A process killed while it unpacks leaves
// such a file behind.
std::string TempFileName(long pid, unsigned n);
// Whether name has exactly that form; *pid receives the process id.
bool IsTempFileName(std::string_view name, long* pid);

}  // namespace tavi::zip
