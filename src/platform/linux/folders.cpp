/*
 * Finds the user's home and per-user configuration folders from environment variables, taking the
 * first one set; the account database is the last resort for the home, and the configuration
 * folder falls back to .config under the home.
 */
#include "platform/folders.hpp"
#include "base/path.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace quill::platform {

namespace {

std::optional<std::string> env_text(const char* name) {
    const char* value = std::getenv(name);
    // Set but empty counts as unset, so callers may look at front() of a result.
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

}  // namespace

std::optional<std::string> home_folder() {
    if (auto v = env_text("USERPROFILE")) return v;
    if (auto v = env_text("HOME")) return v;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A return of 0 with found still null means no such account; pw_dir points into buffer, so it
    // is copied out.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && *found->pw_dir != '\0')
        return std::string(found->pw_dir);
    return std::nullopt;
}

std::optional<std::string> roaming_app_data_folder() {
    if (auto v = env_text("APPDATA")) return v;
    // A relative XDG_CONFIG_HOME is invalid and ignored.
    if (auto v = env_text("XDG_CONFIG_HOME"); v && v->front() == '/') return v;
    // ~/.config is the user's own configuration folder: $HOME, not a
    // Windows-style profile variable.
    std::optional<std::string> home = env_text("HOME");
    if (!home) {
        if (auto h = home_folder()) home = h;
    }
    if (!home) return std::nullopt;
    return quill::join(*home, ".config");
}

}  // namespace quill::platform
