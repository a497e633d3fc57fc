// BusyScope: sets a page's busy flag for as long as it lives and clears it
// at its end, however the scope is left (a modal box or dialog is up).
#pragma once

namespace tavi::shell {

class BusyScope {
public:
    explicit BusyScope(bool& flag) : m_Flag(flag) { m_Flag = true; }
    ~BusyScope() { m_Flag = false; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    bool& m_Flag;
};

}  // namespace tavi::shell
