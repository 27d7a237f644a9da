#pragma once
// Servers for the FTP tests, each started by a script of tests/servers on a
// free loopback port and stopped with the test: the scripted fake and real
// daemons. Also a question handler that answers from a list and keeps the
// questions, and the byte sink and source of the transfer tests.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fsys/remote/mod/remote_fs.hpp"
#include "fsys/remote/mod/secrets.hpp"
#include "support/memory_keychain.hpp"
#include "support/temp_folder.hpp"

extern char** environ;

namespace quill::testing {

inline std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_text(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Runs a program to its end; its exit status.
inline int run_program(const std::vector<std::string>& argv) {
    std::vector<char*> raw;
    for (const std::string& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
    raw.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, raw[0], nullptr, nullptr, raw.data(), environ) != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A server process in a process group of its own, ended with the object.
class ServerProcess {
public:
    // Starts argv, then waits up to 15 s for `port_file` to name a port.
    ServerProcess(const std::vector<std::string>& argv, std::filesystem::path port_file) {
        std::vector<char*> raw;
        for (const std::string& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
        raw.push_back(nullptr);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
        if (posix_spawnp(&pid_, raw[0], nullptr, &attr, raw.data(), environ) != 0) pid_ = -1;
        posix_spawnattr_destroy(&attr);
        for (int i = 0; i < 300 && pid_ > 0; ++i) {
            const std::string text = read_text(port_file);
            if (!text.empty()) {
                port_ = static_cast<std::uint16_t>(std::stoi(text));
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // A server started by a script that leaves its process id in a file.
    static void stop_pid_file(const std::filesystem::path& pid_file) {
        const std::string text = read_text(pid_file);
        if (!text.empty()) ::kill(std::stoi(text), SIGTERM);
    }
    ~ServerProcess() {
        if (pid_ > 0) {
            ::kill(-pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    std::uint16_t port() const { return port_; }
    bool started() const { return port_ != 0; }

private:
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

// The scripted FTP server over a folder of the test, with its command log.
class FakeFtp {
public:
    explicit FakeFtp(const std::string& config_json = "{}") {
        std::filesystem::create_directories(root());
        write_text(dir_.path() / "config.json", config_json);
        server_ = std::make_unique<ServerProcess>(
            std::vector<std::string>{"python3", std::string(QUILL_SOURCE_DIR) + "/tests/servers/ftp_fake.py", "--root",
                                     root().string(), "--port-file", (dir_.path() / "port").string(), "--log",
                                     (dir_.path() / "log").string(), "--config",
                                     (dir_.path() / "config.json").string()},
            dir_.path() / "port");
    }
    std::filesystem::path root() const { return dir_.path() / "root"; }
    std::uint16_t port() const { return server_->port(); }
    // "{connection} {command line}", one per command received.
    std::vector<std::string> log() const {
        std::vector<std::string> lines;
        std::istringstream in(read_text(dir_.path() / "log"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // The command lines alone, in the order they came.
    std::vector<std::string> commands() const {
        std::vector<std::string> out;
        for (const std::string& l : log()) out.push_back(l.substr(l.find(' ') + 1));
        return out;
    }
    // How many connections signed in (sent USER).
    int sign_ins() const {
        int n = 0;
        for (const std::string& c : commands()) n += c.starts_with("USER ");
        return n;
    }

private:
    TempFolder dir_{"quill-ftp-fake"};
    std::unique_ptr<ServerProcess> server_;
};

class StringSink final : public ByteSink {
public:
    RemoteResult<void> write(std::span<const std::byte> bytes) override {
        text.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return {};
    }
    std::string text;
};

// Reads `text` (kept alive by the caller) from `from` on.
class StringSource final : public ByteSource {
public:
    explicit StringSource(std::string_view text, std::size_t from = 0) : text_(text), at_(from) {}
    RemoteResult<std::size_t> read(std::span<std::byte> buffer) override {
        const std::size_t n = std::min(buffer.size(), text_.size() - at_);
        std::memcpy(buffer.data(), text_.data() + at_, n);
        at_ += n;
        return n;
    }

private:
    std::string_view text_;
    std::size_t at_;
};

// Installs a question handler that answers from a list (Cancel once it is
// empty) and a keychain in memory; both go with the object.
class ScriptedQuestions {
public:
    ScriptedQuestions() {
        set_keychain_store(keychain_);
        set_prompt_handler(std::make_shared<PromptHandler>([this](const RemoteQuestion& q) {
            std::lock_guard g(lock_);
            asked_.push_back(q);
            if (answers_.empty()) return RemoteAnswer::cancel();
            RemoteAnswer a = answers_.front();
            answers_.pop_front();
            return a;
        }));
    }
    ~ScriptedQuestions() {
        set_prompt_handler(nullptr);
        set_keychain_store(nullptr);
    }
    void password(std::string text) {
        std::lock_guard g(lock_);
        answers_.push_back(RemoteAnswer{RemoteAnswer::Text{std::move(text), false}});
    }
    void yes() {
        std::lock_guard g(lock_);
        answers_.push_back(RemoteAnswer{RemoteAnswer::Yes{false}});
    }
    std::vector<RemoteQuestion> asked() {
        std::lock_guard g(lock_);
        return asked_;
    }

private:
    std::shared_ptr<MemoryKeychain> keychain_ = std::make_shared<MemoryKeychain>();
    std::mutex lock_;
    std::deque<RemoteAnswer> answers_;
    std::vector<RemoteQuestion> asked_;
};

}  // namespace quill::testing
