// LAN discovery library (libScoutnet.so): public interface.
// A TaviScoutnet object runs one thread that broadcasts probes on a UDP
// port, listens there for phone apps' announcements, keeps a table of the
// devices heard and tells registered callbacks when one is added, changed
// or removed. Results are int codes: 0 success, negative failures.
#pragma once

#include <cstdint>

#define SCOUTNET_API __attribute__((visibility("default")))

// One device as GetDevList returns it: fields in order, no gaps.
struct TaviDevInfo {
    char ip[30];            // sender address as numeric text, zero-terminated
    char port[10];          // announced service port as decimal text
    char16_t text[5][120];  // announcement texts, each zero-terminated; text[0] is the name
    int32_t flag;           // the announcement's flag, 0 or 1
};

enum TaviDevEnumCBType {
    TaviDevAdded = 0,    // a new address announced itself
    TaviDevRemoved = 1,  // a device was silent for longer than the expiry time
    TaviDevChanged = 2,  // a known device announced another name, port or flag
};

// Runs on the discovery thread with the library's lock held; the pointers
// are valid only during the call. It may call GetDevList, but must not
// register or unregister callbacks or destroy the object, and should
// return quickly.
typedef void (*TaviDevEnumCB)(TaviDevEnumCBType kind, const char16_t* text1, const char16_t* text2,
                              const char16_t* text3, const char16_t* text4, const char16_t* text5,
                              const char* ip, const char* port, int flag, void* user);

class SCOUTNET_API TaviScoutnet {
public:
    TaviScoutnet();
    // Stops discovery (when started) and lets go of the state.
    ~TaviScoutnet();
    TaviScoutnet(const TaviScoutnet&) = delete;
    // Shares the other object's state (and lets go of its own). Discovery
    // stops when the last object sharing a state is destroyed.
    TaviScoutnet& operator=(const TaviScoutnet& other);

    // Nothing to start on this platform: always 0.
    static int InitWinsock();

    // 0 registered, -1 no state, -2 this pair is registered already.
    int RegisterEvent(TaviDevEnumCB callback, void* user);
    void UnregisterEvent(TaviDevEnumCB callback, void* user);

    // Starts the discovery thread on the port text (at most 9 characters
    // are used). 0 started, -1 no state, -2 started before (an object
    // starts once), -3 no thread could be made.
    int Start(int expiryMs, int retryMs, const char* port);

    // A copy of the device table in ascending address order, or null and 0
    // before Start or when empty. Free it with FreeDevList.
    void GetDevList(TaviDevInfo** list, int* count);
    void FreeDevList(TaviDevInfo* list);

private:
    void Stop();

    struct State;
    State* state_;
};
