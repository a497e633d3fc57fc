// The version-list downloads of one update check, one at a time on the
// check's own HTTP worker.
//
// A check asked for while another is under way (the server test changing
// the update host during the start-up check, say) must not cancel it: both
// use one local file, and the end of the cancelled download deletes the copy
// that the new one is writing, which is then read as an empty list. So a
// request that finds one under way joins it when it asks for the same list
// from the same host into the same file, and otherwise waits until the one
// under way has been read; of several waiting requests the newest is kept.
// A showLatest wish is never lost on the way: a request that joins or
// replaces another keeps its wish too.
#pragma once

#include <QString>

#include <optional>

namespace tavi::catalogue {

struct ListRequest {
    QString host;
    QString remotePath;
    QString localFile;
    bool showLatest = false;

    bool SameList(const ListRequest& other) const {
        return host == other.host && remotePath == other.remotePath && localFile == other.localFile;
    }
};

class ListRequests {
public:
    // True when request is to be started now (nothing was under way); it is
    // then the one under way. False when it joined the one under way or
    // waits.
    bool Ask(const ListRequest& request);
    // The one under way has been read. The request that waited, now the one
    // under way, to be started; none when nothing waited.
    std::optional<ListRequest> Next();

    bool Busy() const { return m_Running.has_value(); }
    bool Waiting() const { return m_Waiting.has_value(); }
    // The request under way, with the wishes of those that joined it.
    const std::optional<ListRequest>& Running() const { return m_Running; }

private:
    std::optional<ListRequest> m_Running;
    std::optional<ListRequest> m_Waiting;
};

}  // namespace tavi::catalogue
