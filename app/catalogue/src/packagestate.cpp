#include <tavi/catalogue/packagestate.h>

namespace tavi::catalogue {

namespace {

using E = PackageEvent;
using G = PackageGuard;
using S = PackageState;

constexpr int kAny = kAnyPackageState;
constexpr int kKeep = kPackageStateUnchanged;

constexpr PackageRow kTable[] = {
    // A resumed download keeps 1; saved, so that a start after a kill
    // resumes what was under way.
    {E::TransferStarted, Code(S::Started), G::None, kKeep, PA_NONE},
    {E::TransferStarted, kAny, G::None, Code(S::Started), PA_SAVE_IF_CHANGED},
    {E::UpdateTransferStarted, Code(S::Started), G::None, kKeep, PA_NONE},
    {E::UpdateTransferStarted, kAny, G::None, Code(S::UpdateStarted), PA_TAKE_TOTAL | PA_SAVE_IF_CHANGED},

    {E::BytesArrived, Code(S::UpdateStarted), G::None, Code(S::UpdateTransferring), PA_TAKE_BYTES},
    {E::BytesArrived, Code(S::UpdateTransferring), G::None, kKeep, PA_TAKE_BYTES | PA_LOG_UPDATE_RUNS},
    {E::BytesArrived, kAny, G::None, Code(S::Transferring), PA_TAKE_BYTES},

    {E::UserDownload, kAny, G::None, kPackageStateRequested, PA_SAVE},

    {E::Installed, kAny, G::None, Code(S::Installed), PA_CLEAR_SIZES | PA_SAVE},
    // An update that did not go in leaves the installed game as it was and
    // its update on its way, so that the row's Update and Cancel act on the
    // update: its kept package is unpacked again, or dropped alone.
    {E::InstallFailed, Code(S::UpdateStarted), G::Installed, kKeep, PA_SAVE},
    {E::InstallFailed, Code(S::UpdateTransferring), G::Installed, kKeep, PA_SAVE},
    // A game whose older install is still whole stays installed. Otherwise
    // the kept package waits as its download left it: the next start or
    // Continue unpacks it without fetching it again.
    {E::InstallFailed, kAny, G::Installed, Code(S::Installed), PA_SAVE},
    {E::InstallFailed, kAny, G::None, kKeep, PA_SAVE},
    // Nothing can be written: not on its way any more, so that no start
    // tries it again unasked.
    {E::WriteRefused, kAny, G::Installed, Code(S::Installed), PA_CLEAR_SIZES | PA_SAVE},
    {E::WriteRefused, kAny, G::None, Code(S::None), PA_CLEAR_SIZES | PA_SAVE},

    {E::Cancelled, kAny, G::Installed, Code(S::Installed), PA_CLEAR_SIZES | PA_SAVE},
    {E::Cancelled, kAny, G::None, kKeep, PA_CLEAR_SIZES | PA_SAVE},
    // Stored before the files go, whatever is still on disk then.
    {E::RemoveStarted, kAny, G::HasPackageLink, Code(S::Deleted), PA_CLEAR_SIZES | PA_SAVE},
    {E::RemoveStarted, kAny, G::None, Code(S::None), PA_CLEAR_SIZES | PA_SAVE},
    // After them: a game whose files stayed is installed after all.
    {E::Removed, kAny, G::Installed, Code(S::Installed), PA_CLEAR_SIZES | PA_SAVE},
    {E::Removed, kAny, G::HasPackageLink, Code(S::Deleted), PA_CLEAR_SIZES | PA_SAVE},
    {E::Removed, kAny, G::None, Code(S::None), PA_CLEAR_SIZES | PA_SAVE},

    {E::ProgramMissing, kAny, G::None, Code(S::None), PA_SAVE},
};

bool GuardHolds(PackageGuard guard, const PackageFacts& facts) {
    switch (guard) {
    case G::None: return true;
    case G::Installed: return facts.installed;
    case G::HasPackageLink: return facts.hasPackageLink;
    }
    return false;
}

}  // namespace

const PackageRow& LookupPackageRow(PackageEvent event, int stored, const PackageFacts& facts) {
    for (const PackageRow& row : kTable) {
        if (row.event != event) continue;
        if (row.stored != kAny && row.stored != stored) continue;
        if (!GuardHolds(row.guard, facts)) continue;
        return row;
    }
    // Unreachable: every event ends with an any-state row without guard.
    static const PackageRow kNothing{event, kAny, G::None, kKeep, PA_NONE};
    return kNothing;
}

}  // namespace tavi::catalogue
