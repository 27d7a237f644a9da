#pragma once
// Servers for the FTP tests, each started by a script of tests/servers on a
// free loopback port and stopped with the test: the scripted fake and real
// daemons (ProFTPD and vsftpd).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fsys/remote/mod/address.hpp"
#include "support/server_process.hpp"
#include "support/temp_folder.hpp"

namespace quill::testing {

// The scripted FTP server over a folder of the test, with its command log.
class FakeFtp {
public:
    explicit FakeFtp(const std::string& config_json = "{}") {
        std::filesystem::create_directories(root());
        write_text(dir_.path() / "config.json", config_json);
        server_ = std::make_unique<ServerProcess>(
            std::vector<std::string>{"python3", servers_dir() + "/ftp_fake.py", "--root",
                                     root().string(), "--port-file", (dir_.path() / "port").string(), "--log",
                                     (dir_.path() / "log").string(), "--config",
                                     (dir_.path() / "config.json").string()},
            dir_.path() / "port");
    }
    std::filesystem::path root() const { return dir_.path() / "root"; }
    std::uint16_t port() const { return server_->port(); }
    // "{connection} {command line}", one per command received.
    std::vector<std::string> log() const {
        return text_lines(read_text(dir_.path() / "log"));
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

enum class Daemon { Proftpd, Vsftpd };

// One real server of the run, started by its script and stopped with the test.
class RealServer {
public:
    RealServer(Daemon daemon, const std::string& certificates) : daemon_(daemon) {
        const std::string script = daemon == Daemon::Proftpd ? "proftpd.sh" : "vsftpd.sh";
        status_ = run_and_wait({std::string(QUILL_SOURCE_DIR) + "/tests/servers/" + script, dir_.str(),
                                        certificates});
        if (status_ == 0) port_ = static_cast<std::uint16_t>(std::stoi(read_text(dir_.path() / "port")));
    }
    ~RealServer() { ServerProcess::stop_pid_file(dir_.path() / "pid"); }

    bool running() const { return status_ == 0; }
    // The script's status: 77 when the server can't be had here.
    int status() const { return status_; }
    // Where the served files lie, and the server path of that folder.
    std::filesystem::path files() const { return daemon_ == Daemon::Proftpd ? dir_.path() / "root" : dir_.path() / "root/pub"; }
    std::string folder() const { return daemon_ == Daemon::Proftpd ? "/" : "/pub"; }
    std::string join(const std::string& name) const { return folder() == "/" ? "/" + name : folder() + "/" + name; }
    std::filesystem::path authority() const { return dir_.path() / "tls/ca.pem"; }
    ServerPath explicit_tls() const {
        return ServerPath{daemon_ == Daemon::Proftpd ? "tester" : "", "127.0.0.1", port_, RemoteKind::Ftps, "/"};
    }
    ServerPath implicit_tls() const {
        std::string host = read_text(dir_.path() / "implicit_host");
        host.erase(host.find_last_not_of("\n") + 1);
        return ServerPath{"tester", host, 990, RemoteKind::Ftps, "/"};
    }
    std::string password() const { return read_text(dir_.path() / "password"); }
    pid_t pid() const { return static_cast<pid_t>(std::stol(read_text(dir_.path() / "pid"))); }
    std::string commands_log() const { return read_text(dir_.path() / "commands.log"); }
    // The commands the server logged, whichever its log.
    std::string protocol_log() const {
        return read_text(dir_.path() / (daemon_ == Daemon::Proftpd ? "commands.log" : "vsftpd.log"));
    }

private:
    Daemon daemon_;
    TempFolder dir_{"quill-ftp-real"};
    int status_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace quill::testing
