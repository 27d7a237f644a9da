#pragma once
// A real OpenSSH sshd on loopback for the tests that talk to one, started
// by tests/servers/sshd.sh in a temporary folder of its own and stopped
// (its throwaway account removed) when the object goes.
#include <cstdint>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fsys/remote/mod/address.hpp"
#include "support/temp_folder.hpp"

namespace quill::testing {

// A small file's text without its trailing line feeds and spaces.
inline std::string trimmed_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

inline int shell(const std::string& command) { return std::system(command.c_str()); }
inline std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

inline const std::string kSshdScript = std::string(QUILL_SOURCE_DIR) + "/tests/servers/sshd.sh";

// One sshd of a variant (see the script); `started` is the script's exit
// status, 77 when the variant needs root.
struct Sshd {
    TempFolder dir{"quill-sshd"};
    std::uint16_t port = 0;
    std::string user = "root", password;
    int started = -1;
    explicit Sshd(const std::string& variant = "key", const std::string& environment = "") {
        started = shell(environment + " " + kSshdScript + " " + quoted(dir.path() / "srv") + " " + variant + " >/dev/null");
        if (started != 0) return;
        port = static_cast<std::uint16_t>(std::stoi(trimmed_text(dir.path() / "srv" / "port")));
        if (std::filesystem::exists(dir.path() / "srv" / "user")) user = trimmed_text(dir.path() / "srv" / "user");
        if (std::filesystem::exists(dir.path() / "srv" / "password"))
            password = trimmed_text(dir.path() / "srv" / "password");
    }
    ~Sshd() { shell(kSshdScript + " stop " + quoted(dir.path() / "srv")); }
    Sshd(const Sshd&) = delete;
    Sshd& operator=(const Sshd&) = delete;
    std::filesystem::path srv() const { return dir.path() / "srv"; }
    std::filesystem::path home() const { return srv() / "home"; }
    pid_t pid() const { return std::stoi(trimmed_text(srv() / "pid")); }
    std::string log() const { return trimmed_text(srv() / "sshd.log"); }
    ServerPath server(const std::string& host = "127.0.0.1") const {
        return ServerPath{.user = user, .host = host, .port = port, .kind = RemoteKind::Sftp, .path = "/"};
    }
    // The known_hosts line that makes this server's key known, as the
    // program writes it.
    std::string known_hosts_line() const {
        const std::string key = trimmed_text(srv() / "host_key.pub");
        const auto second_space = key.find(' ', key.find(' ') + 1);
        return "[127.0.0.1]:" + std::to_string(port) + " " + key.substr(0, second_space) + "\n";
    }
};

// Sets USERPROFILE and APPDATA to the two folders and fills them so that
// the program signs in with the server's user key as the user's own and
// finds the server's identity already in its known_hosts: no question.
inline void sign_in_with_server_key(const Sshd& d, const std::filesystem::path& profile,
                                    const std::filesystem::path& appdata) {
    namespace fs = std::filesystem;
    ::setenv("USERPROFILE", profile.c_str(), 1);
    ::setenv("APPDATA", appdata.c_str(), 1);
    ::unsetenv("SSH_AUTH_SOCK");
    fs::create_directories(profile / ".ssh");
    fs::copy_file(d.srv() / "user_key", profile / ".ssh/id_ed25519", fs::copy_options::overwrite_existing);
    fs::create_directories(appdata / "Quillaton");
    fs::permissions(appdata / "Quillaton", fs::perms::owner_all);
    std::ofstream(appdata / "Quillaton/known_hosts", std::ios::trunc) << d.known_hosts_line();
}

}  // namespace quill::testing
