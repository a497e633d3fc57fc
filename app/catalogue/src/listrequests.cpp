/*
 * Keeps at most one list request running and one waiting: Ask returns true only if its request
 * becomes the running one at once, and Next moves the waiting one up.
 */
#include <tavi/catalogue/listrequests.h>

namespace tavi::catalogue {

bool ListRequests::Ask(const ListRequest& request) {
    if (!m_Running) {
        m_Running = request;
        return true;
    }
    if (!m_Waiting && request.SameList(*m_Running)) {
        m_Running->showLatest = m_Running->showLatest || request.showLatest;
        return false;
    }
    // The newer request replaces the waiting one but inherits its showLatest.
    const bool showLatest = request.showLatest || (m_Waiting && m_Waiting->showLatest);
    m_Waiting = request;
    m_Waiting->showLatest = showLatest;
    return false;
}

std::optional<ListRequest> ListRequests::Next() {
    m_Running = m_Waiting;
    m_Waiting.reset();
    return m_Running;
}

}  // namespace tavi::catalogue
