#include "platform/appearance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

extern char** environ;

namespace quill::platform {

std::optional<bool> theme_name_is_dark(std::string_view name) {
    if (name.empty()) return std::nullopt;
    if (name.ends_with(":dark") || name.find("-dark") != std::string_view::npos ||
        name.find("Dark") != std::string_view::npos)
        return true;
    return false;
}

std::optional<bool> color_scheme_is_dark(std::string_view answer) {
    if (answer.find("prefer-dark") != std::string_view::npos) return true;
    if (answer.find("prefer-light") != std::string_view::npos) return false;
    return std::nullopt;
}

std::optional<bool> desktop_prefers_dark() {
    if (const char* t = std::getenv("GTK_THEME"))
        if (auto d = theme_name_is_dark(t)) return d;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char a0[] = "gsettings", a1[] = "get", a2[] = "org.gnome.desktop.interface", a3[] = "color-scheme";
    char* argv[] = {a0, a1, a2, a3, nullptr};
    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, "gsettings", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return std::nullopt;
    }
    std::string answer;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buf[256];
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        answer.append(buf, static_cast<std::size_t>(n));
        if (answer.size() > 4096) break;
    }
    ::close(fds[0]);
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    return color_scheme_is_dark(answer);
}

}  // namespace quill::platform
