#pragma once
// Real servers for the WebDAV client's tests: the scripted fake
// (tests/servers/dav_fake.py), Apache's mod_dav (tests/servers/apache_dav.sh)
// and rclone's WebDAV server, each on a free loopback port with folders of
// its own; and the scripted user who answers the client's questions.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <openssl/sha.h>

#include "fsys/dav/dav.hpp"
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

inline void write_text(const std::filesystem::path& p, std::string_view text) {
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

inline pid_t spawn(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

inline int run_and_wait(std::vector<std::string> args) {
    const pid_t pid = spawn(std::move(args));
    if (pid < 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline void stop_process(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

inline bool wait_for_file(const std::filesystem::path& p) {
    using namespace std::chrono_literals;
    for (int i = 0; i < 1000 && !std::filesystem::exists(p); ++i) std::this_thread::sleep_for(10ms);
    return std::filesystem::exists(p);
}

inline bool port_answers(std::uint16_t port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

inline std::uint16_t free_port() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(s);
    return ntohs(a.sin_port);
}

inline std::string servers_dir() { return std::string(QUILL_SOURCE_DIR) + "/tests/servers"; }

// The scripted fake: serves `root`, logs to `log`.
struct FakeDav {
    TempFolder dir{"quill-dav-fake"};
    std::filesystem::path root = dir.path() / "root";
    std::filesystem::path log = dir.path() / "requests.log";
    std::uint16_t port = 0;
    pid_t pid = -1;

    bool start(std::vector<std::string> options = {}) {
        std::filesystem::create_directories(root);
        const auto port_file = dir.path() / "port";
        std::vector<std::string> args = {"python3", servers_dir() + "/dav_fake.py", "--root", root.string(),
                                         "--log", log.string(), "--port-file", port_file.string()};
        args.insert(args.end(), options.begin(), options.end());
        pid = spawn(args);
        if (pid < 0 || !wait_for_file(port_file)) return false;
        port = static_cast<std::uint16_t>(std::stoi(read_text(port_file)));
        return true;
    }
    ~FakeDav() { stop_process(pid); }
    std::vector<std::string> requests() const { return text_lines(read_text(log)); }
    void clear_log() const { std::filesystem::remove(log); }
    ServerPath server(std::string user = "") const {
        return ServerPath{std::move(user), "127.0.0.1", port, RemoteKind::Dav, "/"};
    }
};

// Apache with mod_dav: user "tester", password "tester-pw".
struct ApacheDav {
    TempFolder dir{"quill-dav-apache"};
    std::filesystem::path www = dir.path() / "www";
    std::uint16_t port = 0, tls_port = 0, self_port = 0;
    pid_t pid = -1;

    // `fill` makes the share's first files before the server starts.
    template <class Fill>
    bool start(Fill fill) {
        std::filesystem::create_directories(www);
        fill(www);
        if (run_and_wait({servers_dir() + "/apache_dav.sh", dir.str()}) != 0) return false;
        pid = static_cast<pid_t>(std::stol(read_text(dir.path() / "pid")));
        port = static_cast<std::uint16_t>(std::stoi(read_text(dir.path() / "port")));
        tls_port = static_cast<std::uint16_t>(std::stoi(read_text(dir.path() / "tls_port")));
        self_port = static_cast<std::uint16_t>(std::stoi(read_text(dir.path() / "self_port")));
        return true;
    }
    ~ApacheDav() { stop_process(pid); }
    std::string ca_file() const { return (dir.path() / "ca.pem").string(); }
    std::vector<std::string> access_log() const { return text_lines(read_text(dir.path() / "access.log")); }
    ServerPath server(std::string user = "tester", RemoteKind kind = RemoteKind::Dav, std::uint16_t on = 0,
                      std::string host = "127.0.0.1") const {
        return ServerPath{std::move(user), std::move(host), on ? on : port, kind, "/"};
    }
};

// rclone serving a folder over WebDAV without a sign-in.
struct RcloneDav {
    std::uint16_t port = 0;
    pid_t pid = -1;
    bool start(const std::filesystem::path& root) {
        using namespace std::chrono_literals;
        port = free_port();
        pid = spawn({"rclone", "serve", "webdav", "--config", "/dev/null", "--addr",
                     "127.0.0.1:" + std::to_string(port), root.string()});
        if (pid < 0) return false;
        for (int i = 0; i < 500; ++i) {
            if (port_answers(port)) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    ~RcloneDav() { stop_process(pid); }
    ServerPath server() const { return ServerPath{"", "127.0.0.1", port, RemoteKind::Dav, "/"}; }
};

// Answers the client's questions from a script and keeps them.
struct ScriptedUser {
    std::mutex lock;
    std::deque<RemoteAnswer> answers;
    std::vector<RemoteQuestion> questions;

    void install() {
        set_keychain_store(std::make_shared<MemoryKeychain>());
        set_prompt_handler(std::make_shared<PromptHandler>([this](const RemoteQuestion& q) {
            std::lock_guard g(lock);
            questions.push_back(q);
            if (answers.empty()) return RemoteAnswer::cancel();
            RemoteAnswer a = answers.front();
            answers.pop_front();
            return a;
        }));
    }
    static void uninstall() {
        set_prompt_handler(nullptr);
        set_keychain_store(nullptr);
    }
    void say(std::string password) {
        std::lock_guard g(lock);
        answers.push_back(RemoteAnswer{RemoteAnswer::Text{std::move(password), false}});
    }
    void say_yes() {
        std::lock_guard g(lock);
        answers.push_back(RemoteAnswer{RemoteAnswer::Yes{}});
    }
    // Whether each password question said the last one was refused.
    std::vector<bool> password_questions() {
        std::lock_guard g(lock);
        std::vector<bool> out;
        for (const auto& q : questions)
            if (const auto* p = std::get_if<RemoteQuestion::Password>(&q.value)) out.push_back(p->again);
        return out;
    }
};

// Sinks and sources over memory.
struct StringSink : ByteSink {
    std::string bytes;
    RemoteResult<void> write(std::span<const std::byte> b) override {
        bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
        return {};
    }
};

struct StringSource : ByteSource {
    std::string bytes;
    std::size_t at = 0;
    explicit StringSource(std::string b) : bytes(std::move(b)) {}
    RemoteResult<std::size_t> read(std::span<std::byte> buffer) override {
        const std::size_t n = std::min(buffer.size(), bytes.size() - at);
        std::memcpy(buffer.data(), bytes.data() + at, n);
        at += n;
        return n;
    }
};

inline const ProgressFn& keep_going() {
    static const ProgressFn f = [](std::uint64_t) { return true; };
    return f;
}

inline std::vector<std::string> sorted_names(const std::vector<RemoteEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.name + (e.meta.is_dir ? "/" : ""));
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace quill::testing
