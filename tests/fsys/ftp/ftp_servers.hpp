#pragma once
// Servers for the FTP tests, each started by a script of tests/servers on a
// free loopback port and stopped with the test: the scripted fake and real
// daemons.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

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

}  // namespace quill::testing
