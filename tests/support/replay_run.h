// Runs the tavi_replay tool as a program, for tests that replay a sample
// file into a module: its exit status, standard output and standard error,
// and the recording backend's events (time stamps dropped).
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace replayrun {

struct Run {
    int status = -1;  // the exit status, -1 when it did not end normally
    std::string out;
    std::string err;
};

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// tool with args; its output goes to files in folder.
inline Run RunTool(const std::string& tool, const std::vector<std::string>& args, const std::string& folder) {
    const std::string outPath = folder + "/replay.stdout";
    const std::string errPath = folder + "/replay.stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> copies;
    copies.push_back(tool);
    copies.insert(copies.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    Run run;
    pid_t pid = -1;
    if (posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = ReadAll(outPath);
    run.err = ReadAll(errPath);
    return run;
}

// The events of a recording file without their time stamps.
inline std::vector<std::string> RecordedEvents(const std::string& path) {
    std::vector<std::string> out;
    for (const auto& line : Lines(ReadAll(path))) {
        const size_t space = line.find(' ');
        if (space != std::string::npos) out.push_back(line.substr(space + 1));
    }
    return out;
}

}  // namespace replayrun
