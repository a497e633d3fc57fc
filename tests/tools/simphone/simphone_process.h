// tavi_simphone run as a child process: its commands go to its standard
// input, its status lines are collected from its standard output, and its
// standard error is kept for the refusal tests.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

// Every wait below takes this many times its limit: a limit only ends a test
// that has already gone wrong, and a sanitized program on a loaded machine
// can take seconds to start.
inline constexpr int kSimphoneLoadSlack = 4;

namespace testsimphone {

inline constexpr const char* kPrefix = "tavi_simphone: ";

class Process {
public:
    explicit Process(const std::vector<std::string>& args) {
        int in[2], out[2], err[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(TAVI_SIMPHONE));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, TAVI_SIMPHONE, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        close(err[1]);
        in_ = in[1];
        reader_ = std::thread([this, o = out[0], e = err[0]] { Read(o, e); });
    }
    ~Process() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            Wait(5000);
        }
        if (in_ >= 0) close(in_);
        if (reader_.joinable()) reader_.join();
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }

    void Send(const std::string& line) {
        const std::string l = line + "\n";
        ssize_t n = write(in_, l.data(), l.size());
        (void)n;
    }
    void CloseInput() {
        if (in_ >= 0) close(in_);
        in_ = -1;
    }

    // Waits for a status line that starts with `start` (prefix left out),
    // counting from line `from`; its index, or -1.
    int WaitLine(const std::string& start, int timeoutMs = 5000, size_t from = 0) {
        std::unique_lock<std::mutex> lock(mu_);
        int found = -1;
        cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs) * kSimphoneLoadSlack, [&] {
            for (size_t i = from; i < lines_.size(); ++i)
                if (lines_[i].rfind(start, 0) == 0) {
                    found = static_cast<int>(i);
                    return true;
                }
            return false;
        });
        return found;
    }
    std::vector<std::string> Lines() const {
        std::lock_guard<std::mutex> g(mu_);
        return lines_;
    }
    size_t LineCount() const {
        std::lock_guard<std::mutex> g(mu_);
        return lines_.size();
    }
    std::string Errors() const {
        std::lock_guard<std::mutex> g(mu_);
        return errors_;
    }
    // Output lines that do not carry the status prefix.
    std::vector<std::string> Unprefixed() const {
        std::lock_guard<std::mutex> g(mu_);
        return unprefixed_;
    }

    // The exit status once the process has ended, -1 on a timeout, -2 when
    // a signal ended it.
    int Wait(int timeoutMs) {
        const auto end =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs) * kSimphoneLoadSlack;
        while (!exited_) {
            int status = 0;
            const pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                exited_ = true;
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
                break;
            }
            if (std::chrono::steady_clock::now() > end) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return status_;
    }

private:
    void Read(int out, int err) {
        std::string partial;
        pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
        int open = 2;
        while (open > 0) {
            if (poll(fds, 2, -1) < 0) continue;
            for (int k = 0; k < 2; ++k) {
                if (fds[k].fd < 0 || !fds[k].revents) continue;
                char buf[4096];
                const ssize_t n = read(fds[k].fd, buf, sizeof buf);
                if (n <= 0) {
                    close(fds[k].fd);
                    fds[k].fd = -1;
                    --open;
                    continue;
                }
                std::lock_guard<std::mutex> g(mu_);
                if (k == 1) {
                    errors_.append(buf, static_cast<size_t>(n));
                    continue;
                }
                partial.append(buf, static_cast<size_t>(n));
                for (size_t eol; (eol = partial.find('\n')) != std::string::npos;) {
                    std::string line = partial.substr(0, eol);
                    partial.erase(0, eol + 1);
                    if (line.rfind(kPrefix, 0) == 0)
                        lines_.push_back(line.substr(std::char_traits<char>::length(kPrefix)));
                    else
                        unprefixed_.push_back(line);
                }
                cv_.notify_all();
            }
        }
        std::lock_guard<std::mutex> g(mu_);
        eof_ = true;
        cv_.notify_all();
    }

    pid_t pid_ = -1;
    int in_ = -1;
    bool exited_ = false;
    int status_ = -1;
    std::thread reader_;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::vector<std::string> lines_;
    std::vector<std::string> unprefixed_;
    std::string errors_;
    bool eof_ = false;
};

}  // namespace testsimphone
