#include "platform/admin.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/folders.hpp"

extern char** environ;

namespace quill::platform {
namespace {

constexpr const char* kReadyVariable = "QUILLATON_ELEVATED_READY";

std::optional<std::string> env_text(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

bool on_path(const std::string& program) {
    auto path = env_text("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string dir = path.substr(start, end - start);
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// The process's own arguments (the program's name first), as given.
std::vector<std::string> own_arguments() {
    std::vector<std::string> args;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        args.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

}  // namespace

bool is_administrator() { return ::geteuid() == 0; }

std::vector<std::string> relaunch_arguments(const std::vector<std::string>& own_args) {
    std::vector<std::string> out;
    for (std::size_t i = 1; i < own_args.size(); ++i)
        if (own_args[i] != "--elevated") out.push_back(own_args[i]);
    out.emplace_back("--elevated");
    return out;
}

std::vector<std::string> pkexec_argv(const std::string& executable, const std::vector<std::string>& own_args,
                                     const std::vector<std::pair<std::string, std::string>>& environment) {
    // pkexec starts the program with a clean environment; `env` puts back
    // what the window and the settings folder need.
    std::vector<std::string> argv{"pkexec", "env"};
    for (const auto& [name, value] : environment) argv.push_back(name + "=" + value);
    argv.push_back(executable);
    for (auto& a : relaunch_arguments(own_args)) argv.push_back(std::move(a));
    return argv;
}

Result<void> relaunch_elevated() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return fail("The program's own file couldn't be found.");
    if (!on_path("pkexec")) return fail("pkexec isn't installed, so Quillaton can't ask to run as administrator.");

    // A socket the elevated copy connects to once it runs.
    char dir_template[] = "/tmp/quillaton-elevate-XXXXXX";
    const char* dir = ::mkdtemp(dir_template);
    if (!dir) return fail("The elevation couldn't be prepared.");
    std::string sock_path = std::string(dir) + "/ready";
    struct Cleanup {
        std::string dir, sock;
        int fd = -1;
        ~Cleanup() {
            if (fd >= 0) ::close(fd);
            ::unlink(sock.c_str());
            ::rmdir(dir.c_str());
        }
    } cleanup{dir, sock_path};
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail("The elevation couldn't be prepared.");
    cleanup.fd = fd;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (sock_path.size() >= sizeof(addr.sun_path)) return fail("The elevation couldn't be prepared.");
    std::memcpy(addr.sun_path, sock_path.c_str(), sock_path.size() + 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd, 1) != 0)
        return fail("The elevation couldn't be prepared.");

    std::vector<std::pair<std::string, std::string>> environment;
    for (const char* name : {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"})
        if (auto v = env_text(name)) environment.emplace_back(name, *v);
    // Without XAUTHORITY the X server's cookie is the user's default file,
    // which the elevated copy would not look for under its own home.
    if (!env_text("XAUTHORITY") && env_text("DISPLAY"))
        if (auto home = home_folder(); home && ::access((*home + "/.Xauthority").c_str(), R_OK) == 0)
            environment.emplace_back("XAUTHORITY", *home + "/.Xauthority");
    // The elevated copy keeps using this user's settings folder.
    if (auto roaming = roaming_app_data_folder()) environment.emplace_back("APPDATA", *roaming);
    environment.emplace_back(kReadyVariable, sock_path);

    auto argv_text = pkexec_argv(exe.string(), own_arguments(), environment);
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "pkexec", nullptr, nullptr, argv.data(), environ) != 0)
        return fail("pkexec couldn't be started.");

    // Wait for the elevated copy to connect, or for pkexec to end.
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, 100);
        if (r > 0 && (p.revents & POLLIN)) {
            int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0) ::close(c);
            return {};
        }
        int status = 0;
        pid_t w = ::waitpid(pid, &status, WNOHANG);
        if (w == pid) {
            if (WIFEXITED(status) && (WEXITSTATUS(status) == 126 || WEXITSTATUS(status) == 127))
                return fail("The request to run as administrator was refused.");
            return fail("The program didn't start as administrator.");
        }
        if (w < 0 && errno != EINTR) return fail("The program didn't start as administrator.");
    }
}

void report_elevated_start() {
    auto path = env_text(kReadyVariable);
    if (!path) return;
    ::unsetenv(kReadyVariable);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path->size() < sizeof(addr.sun_path)) {
        std::memcpy(addr.sun_path, path->c_str(), path->size() + 1);
        (void)::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    }
    ::close(fd);
}

}  // namespace quill::platform
