/*
 * Collects the descriptors for a port and decides which backend will present them. The environment
 * supplies only the mode; OpenBackend turns that into an unplugged backend object, which the
 * device wrapper then plugs with the result of ForPort.
 */
#include "hid_backend.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <padway/descriptors.h>
#include <padway/simhost_wire.h>

#include "log.h"
#include "sim_bus.h"
#include "uhid.h"

namespace padway::forge {

using platform::log::Level;

DeviceDescriptors DeviceDescriptors::ForPort(int port) {
    DeviceDescriptors d;
    d.port = port;
    const auto device = usb::DeviceDescriptor();
    const auto configuration = usb::ConfigurationDescriptor();
    d.device.assign(device.begin(), device.end());
    d.configuration.assign(configuration.begin(), configuration.end());
    d.report.assign(usb::kReportDescriptor.begin(), usb::kReportDescriptor.end());
    // Pushed in index order, so strings[i] is string index i, which UhidDevice::EncodeCreate
    // relies on. Only index 3 depends on the port: port 3 gives "3".
    for (int i = 0; i < usb::kStringCount; ++i) d.strings.push_back(usb::StringText(i, port));
    return d;
}

BackendChoice BackendChoice::FromEnvironment() {
    BackendChoice c;
    if (const char* mode = std::getenv("TAVI_PADFORGE_BACKEND")) c.mode = mode;
    return c;
}

HRESULT OpenBackend(const BackendChoice& choice, const std::string& runtimeDir,
                    std::unique_ptr<HidBackend>* out) {
    if (choice.mode != "sim") {
        const int fd = ::open(choice.uhidPath.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
        // From here the UhidDevice owns fd and closes it. A failed open is an error only in mode
        // "uhid"; otherwise control falls through to the simulated bus.
        if (fd >= 0) {
            Log().Write(Level::Debug, "Padforge: kernel device through %s\n", choice.uhidPath.c_str());
            *out = std::make_unique<UhidDevice>(fd);
            return S_OK;
        }
        if (choice.mode == "uhid") {
            Log().Write(Level::Error, "Opening %s failed: %s\n", choice.uhidPath.c_str(),
                        std::strerror(errno));
            return E_FAIL;
        }
    }
    *out = std::make_unique<SimBusDevice>(runtimeDir + "/" + simhost::kHostSocketName);
    return S_OK;
}

}  // namespace padway::forge
