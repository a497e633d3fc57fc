// The fault drivers' small disks are mounts of their own: a driver runs
// again, once, in a private mount namespace (as root, or the namespace
// wrapper's mapped root).
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <unistd.h>

#include <cstdio>
#include <vector>

namespace e2e {

// Returns true inside the namespace; otherwise runs this program again in
// one and returns false only when unshare could not be started.
inline bool EnterPrivateMountNamespace(int argc, char** argv) {
    constexpr char kEnvInMountNs[] = "E2E_IN_MOUNT_NAMESPACE";
    if (!qEnvironmentVariableIsEmpty(kEnvInMountNs)) return true;
    qputenv(kEnvInMountNs, "1");
    std::vector<char*> args{const_cast<char*>("unshare"), const_cast<char*>("--mount"),
                            const_cast<char*>("--propagation"), const_cast<char*>("private")};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execvp("unshare", args.data());
    std::perror("unshare");
    return false;
}

}  // namespace e2e
