// Player 1's input device as the catalogue's pages see it. The phone
// connection sits in a higher layer, so the pages' owner hands them a
// function that answers from the phone proxy's current device.
#pragma once

#include <functional>

namespace tavi::catalogue {

// Device kinds: none, or DeviceRecord's kinds.
enum PlayerDeviceKind : int {
    Player_NoDevice = -1,
    Player_Phone = 0,
    Player_Controller = 1,  // the USB (Zeb) controller
    Player_Android = 2,
};

// Asked each time a page needs the answer; an empty function means no
// device.
using DeviceKindQuery = std::function<int()>;

// The query's answer, Player_NoDevice for an empty query.
inline int AskDeviceKind(const DeviceKindQuery& query) { return query ? query() : Player_NoDevice; }

}  // namespace tavi::catalogue
