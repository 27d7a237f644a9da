// The folder chooser through zenity, started with an argument list (never a
// shell), its answer read from its standard output.
#include "platform/folder_dialog.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

extern char** environ;

namespace quill::platform {
namespace {

// The full path of a program found on PATH, or "".
std::string find_on_path(std::string_view program) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        auto cut = rest.find(':');
        std::string dir(rest.substr(0, cut));
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + std::string(program);
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
    }
    return {};
}

}  // namespace

bool folder_dialog_available() { return !find_on_path("zenity").empty(); }

namespace {

// Runs zenity with the arguments and reads the chosen path from its output;
// `what` names the dialog in the failure texts.
Result<std::optional<std::string>> run_zenity(const std::string& program, std::vector<std::string> args,
                                              std::string_view what) {
    const std::string cant_open = "Couldn't open the " + std::string(what) + ".";
    const std::string ended = "The " + std::string(what) + " ended unexpectedly.";
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return fail(cant_open);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        return fail(cant_open);
    }
    std::string answer;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n > 0) answer.append(buffer, static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR) continue;
        else break;
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status)) return fail(ended);
    // 1: cancelled or closed; anything else but 0 is a failure of its own.
    if (WEXITSTATUS(status) == 1) return std::optional<std::string>();
    if (WEXITSTATUS(status) != 0) return fail(ended);
    if (!answer.empty() && answer.back() == '\n') answer.pop_back();
    if (answer.empty()) return std::optional<std::string>();
    return std::optional<std::string>(std::move(answer));
}

}  // namespace

Result<std::optional<std::string>> choose_folder(const std::string& start, const std::string& title) {
    const std::string program = find_on_path("zenity");
    if (program.empty()) return fail("No folder chooser is installed (zenity is missing).");
    std::vector<std::string> args{"zenity", "--file-selection", "--directory", "--title=" + title};
    // A trailing "/" opens the chooser inside the folder rather than at it.
    if (!start.empty()) args.push_back("--filename=" + (start.back() == '/' ? start : start + "/"));
    return run_zenity(program, std::move(args), "folder chooser");
}

std::vector<std::string> file_dialog_arguments(const FileDialog& dialog) {
    std::vector<std::string> args{"zenity", "--file-selection", "--title=" + dialog.title};
    if (dialog.save) {
        args.push_back("--save");
        args.push_back("--confirm-overwrite");
    }
    if (!dialog.suggested.empty()) args.push_back("--filename=" + dialog.suggested);
    if (!dialog.filter_name.empty()) args.push_back("--file-filter=" + dialog.filter_name + " | " + dialog.pattern);
    return args;
}

Result<std::optional<std::string>> choose_file(const FileDialog& dialog) {
    const std::string program = find_on_path("zenity");
    if (program.empty()) return fail("No file dialog is installed (zenity is missing).");
    return run_zenity(program, file_dialog_arguments(dialog), "file dialog");
}

}  // namespace quill::platform
