#pragma once
// Real servers for the WebDAV client's tests: the scripted fake
// (tests/servers/dav_fake.py), Apache's mod_dav (tests/servers/apache_dav.sh)
// and rclone's WebDAV server, each on a free loopback port with folders of
// its own.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fsys/dav/dav.hpp"
#include "support/server_process.hpp"
#include "support/temp_folder.hpp"

namespace quill::testing {

// The scripted fake: serves `root`, logs to `log`.
struct FakeDav {
    TempFolder dir{"quill-dav-fake"};
    std::filesystem::path root = dir.path() / "root";
    std::filesystem::path log = dir.path() / "requests.log";
    std::uint16_t port = 0;
    std::unique_ptr<ServerProcess> process;

    bool start(std::vector<std::string> options = {}) {
        std::filesystem::create_directories(root);
        std::vector<std::string> args = {"python3", servers_dir() + "/dav_fake.py", "--root", root.string(),
                                         "--log", log.string(), "--port-file", (dir.path() / "port").string()};
        args.insert(args.end(), options.begin(), options.end());
        process = std::make_unique<ServerProcess>(args, dir.path() / "port");
        port = process->port();
        return process->started();
    }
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
    // "CLIENT-PORT METHOD PATH DEPTH" per request: one client port per TCP connection.
    std::vector<std::string> connection_log() const { return text_lines(read_text(dir.path() / "connections.log")); }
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

inline std::vector<std::string> sorted_names(const std::vector<RemoteEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.name + (e.meta.is_dir ? "/" : ""));
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace quill::testing
