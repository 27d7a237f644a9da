#pragma once
// What the protocol tests share: text files, SHA-256, programs started and
// stopped, free loopback ports, server processes that name their port in a
// file, byte sinks and sources over memory, and a scripted user who answers
// the client's questions and keeps them.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <openssl/sha.h>

#include "fsys/remote/mod/remote_fs.hpp"
#include "fsys/remote/mod/secrets.hpp"
#include "support/memory_keychain.hpp"

extern char** environ;

namespace quill::testing {

inline std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes `text` as the whole file, making its folder first.
inline void write_text(const std::filesystem::path& p, std::string_view text) {
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

inline std::vector<std::string> text_lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

inline std::string sha256_of(std::string_view bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : digest) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

// Starts argv (looked up on PATH); -1 when it couldn't be. With
// `own_group` the program leads a process group of its own, so that
// stop_process ends whatever it started too.
inline pid_t spawn(const std::vector<std::string>& args, bool own_group = false) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (own_group) {
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
    }
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, &attr, argv.data(), environ) != 0) pid = -1;
    posix_spawnattr_destroy(&attr);
    return pid;
}

// Runs a program to its end; its exit status, -1 when it didn't exit.
inline int run_and_wait(const std::vector<std::string>& args) {
    const pid_t pid = spawn(args);
    if (pid < 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Ends a program started by spawn and waits for it; `group` ends its
// process group as well.
inline void stop_process(pid_t pid, bool group = false) {
    if (pid <= 0) return;
    ::kill(group ? -pid : pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

inline bool wait_for_file(const std::filesystem::path& p) {
    using namespace std::chrono_literals;
    for (int i = 0; i < 1000 && !std::filesystem::exists(p); ++i) std::this_thread::sleep_for(10ms);
    return std::filesystem::exists(p);
}

// 127.0.0.1:port.
inline sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

inline bool port_answers(std::uint16_t port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(port);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

// A free loopback port below the range the system hands out to outgoing
// connections, as tests/servers/ports.sh picks them: a port from bind(0)
// could be taken by any test's connection before the server binds it.
// Where that range leaves no room below it, the system picks.
inline std::uint16_t free_port() {
    int low = 32768;
    if (std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range"); range) range >> low;
    std::random_device seed;
    std::mt19937 pick(seed());
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto port = low > 11000
                              ? static_cast<std::uint16_t>(std::uniform_int_distribution<int>(10000, low - 1)(pick))
                              : std::uint16_t{0};
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = loopback(port);
        socklen_t n = sizeof a;
        const bool bound = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                           ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0;
        ::close(s);
        if (bound) return ntohs(a.sin_port);
    }
    return 0;
}

// The folder of the scripts that start the tests' servers.
inline std::string servers_dir() { return std::string(QUILL_SOURCE_DIR) + "/tests/servers"; }

// A server process in a process group of its own, ended with the object.
class ServerProcess {
public:
    // Starts argv, then waits up to 15 s for `port_file` to name a port.
    ServerProcess(const std::vector<std::string>& argv, const std::filesystem::path& port_file) {
        pid_ = spawn(argv, true);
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
    ~ServerProcess() { stop_process(pid_, true); }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    std::uint16_t port() const { return port_; }
    bool started() const { return port_ != 0; }

private:
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

struct StringSink final : ByteSink {
    std::string text;
    RemoteResult<void> write(std::span<const std::byte> bytes) override {
        text.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return {};
    }
};

// Reads its own copy of `text` from `from` on.
class StringSource final : public ByteSource {
public:
    explicit StringSource(std::string text, std::size_t from = 0) : text_(std::move(text)), at_(from) {}
    RemoteResult<std::size_t> read(std::span<std::byte> buffer) override {
        const std::size_t n = std::min(buffer.size(), text_.size() - std::min(at_, text_.size()));
        std::memcpy(buffer.data(), text_.data() + at_, n);
        at_ += n;
        return n;
    }

private:
    std::string text_;
    std::size_t at_;
};

inline const ProgressFn& keep_going() {
    static const ProgressFn f = [](std::uint64_t) { return true; };
    return f;
}

// Installs a question handler that answers from a list (Cancel once it is
// empty) and a keychain in memory; both go with the object.
class ScriptedAnswers {
public:
    ScriptedAnswers() {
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
    ~ScriptedAnswers() {
        set_prompt_handler(nullptr);
        set_keychain_store(nullptr);
    }
    ScriptedAnswers(const ScriptedAnswers&) = delete;
    ScriptedAnswers& operator=(const ScriptedAnswers&) = delete;

    void password(std::string text) {
        std::lock_guard g(lock_);
        answers_.push_back(RemoteAnswer{RemoteAnswer::Text{std::move(text), false}});
    }
    void yes() {
        std::lock_guard g(lock_);
        answers_.push_back(RemoteAnswer{RemoteAnswer::Yes{false}});
    }
    // Drops the answers no question used.
    void clear_answers() {
        std::lock_guard g(lock_);
        answers_.clear();
    }
    std::vector<RemoteQuestion> asked() {
        std::lock_guard g(lock_);
        return asked_;
    }
    // Whether each password question said the last one was refused.
    std::vector<bool> password_questions() {
        std::lock_guard g(lock_);
        std::vector<bool> out;
        for (const auto& q : asked_)
            if (const auto* p = std::get_if<RemoteQuestion::Password>(&q.value)) out.push_back(p->again);
        return out;
    }

private:
    std::shared_ptr<MemoryKeychain> keychain_ = std::make_shared<MemoryKeychain>();
    std::mutex lock_;
    std::deque<RemoteAnswer> answers_;
    std::vector<RemoteQuestion> asked_;
};

}  // namespace quill::testing
