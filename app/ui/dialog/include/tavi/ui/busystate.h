// BusyState: a page is busy while one of its modal boxes or dialogs is up.
//
// The page owns one; those that show boxes for it (its launcher, its update
// offers, its phone notices) are handed it. Each box counts as one hold, so
// a box shown while another is up does not end the page's busy time when it
// goes. A hold is taken by a Scope around a modal call; the update offer,
// which stays busy between its ticks until answered or dropped, takes one
// with Hold and gives it back with Release.
// GUI thread only.
#pragma once

namespace tavi::ui {

class BusyState {
public:
    bool IsBusy() const { return m_iHolds > 0; }
    void Hold() { ++m_iHolds; }
    void Release() {
        if (m_iHolds > 0) --m_iHolds;
    }

    class Scope {
    public:
        explicit Scope(BusyState& state) : m_State(state) { m_State.Hold(); }
        ~Scope() { m_State.Release(); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        BusyState& m_State;
    };

private:
    int m_iHolds = 0;
};

}  // namespace tavi::ui
