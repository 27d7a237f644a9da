#pragma once
// Helpers of the entry's tests: unique temporary folders, environment
// overrides, and running a program as a child process.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quill::testing_support {

namespace fs = std::filesystem;

// A fresh folder, removed with everything in it at the end.
using TempDir = quill::testing::TempFolder;

inline void write_file(const fs::path& path, std::string_view content) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using ScopedEnv = quill::testing::ScopedEnv;

struct RunResult {
    int exit_code = -1;  // -1 when ended by a signal
    int signal = 0;
    bool timed_out = false;  // killed after RunOptions::timeout
    std::string out;
    std::string err;
};

struct RunOptions {
    fs::path cwd;                                                           // empty: unchanged
    std::vector<std::pair<std::string, std::optional<std::string>>> env;   // nothing = unset
    std::chrono::seconds timeout{60};  // a child still running then is killed
    bool closed_stdout = false;        // standard output is a pipe nobody reads
};

// Runs `program` with `args` (argv[0] is the program), waits for it, and
// gives its exit status and both streams.
inline RunResult run_program(const fs::path& program, const std::vector<std::string>& args,
                             const RunOptions& options = {}) {
    TempDir streams("quill-run");
    const fs::path out_file = streams.path() / "out", err_file = streams.path() / "err";
    pid_t child = ::fork();
    if (child == 0) {
        int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int in = ::open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        int gone[2];
        if (options.closed_stdout) {
            if (::pipe(gone) != 0) ::_exit(126);
            ::close(gone[0]);
            ::dup2(gone[1], 1);
        }
        ::dup2(err, 2);
        if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
        for (const auto& [name, value] : options.env) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    if (child < 0) throw std::runtime_error("couldn't run the program");
    RunResult result;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    for (;;) {
        pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) break;
        if (done < 0) throw std::runtime_error("couldn't wait for the program");
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            result.timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    result.out = read_file(out_file);
    result.err = read_file(err_file);
    return result;
}

}  // namespace quill::testing_support
