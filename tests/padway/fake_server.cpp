// A pipe server that misbehaves as PADWAY_FAKE_MODE says, for the client's
// failure paths. It writes its pid to $XDG_RUNTIME_DIR/fake.pid first.
//   never         never opens the pipe (sleeps until ended)
//   nohandshake   opens the pipe and exits
//   badhandshake  opens the pipe, writes "FAILURE\0", waits for the close
//   fds           writes its open descriptors to PADWAY_FAKE_OUT and exits
#include <dirent.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    const char* mode = std::getenv("PADWAY_FAKE_MODE");
    if (dir == nullptr || mode == nullptr || argc != 2) return 2;
    std::ofstream(std::string(dir) + "/fake.pid") << getpid() << "\n";
    const std::string m = mode;

    if (m == "fds") {
        std::string list;
        DIR* d = ::opendir("/proc/self/fd");
        const int own = ::dirfd(d);
        while (dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.' || std::atoi(e->d_name) == own) continue;
            list += std::string(e->d_name) + "\n";
        }
        ::closedir(d);
        std::ofstream(std::getenv("PADWAY_FAKE_OUT")) << list;
        return 0;
    }
    if (m == "never") {
        ::sleep(60);
        return 0;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const std::string path = std::string(dir) + "/Tavi_PADWAY_" + argv[1];
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return 3;
    if (m == "badhandshake") {
        (void)!::write(fd, "FAILURE", 8);
        char c;
        while (::read(fd, &c, 1) > 0) {
        }
    }
    return 0;
}
