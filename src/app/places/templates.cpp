/*
 * Finds the folder that holds the user's templates, lists the items of such folders in menu order,
 * and makes and opens the folder on request. templates_dir reads the desktop's user-dirs.dirs
 * through user_dirs_templates and falls back from there, and open_templates_folder uses the first
 * folder it gives. list_templates reads the folders it is handed and leaves the order to
 * order_templates. No result is cached here, so each call looks at the environment and the disk
 * again.
 */
#include "app/places/templates.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "app/places/places_env.hpp"
#include "base/path.hpp"
#include "base/path_key.hpp"
#include "base/utf8.hpp"
#include "platform/folders.hpp"
#include "settings/datafolder.hpp"

namespace quill {

// The last usable assignment wins, and a malformed later line doesn't undo an earlier good one.
// With the home "/home/u", the value "$HOME/Templates" becomes "/home/u/Templates".
std::optional<std::string> user_dirs_templates(std::string_view text, const std::string& home) {
    std::optional<std::string> found;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = trim_unicode(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        constexpr std::string_view key = "XDG_TEMPLATES_DIR=";
        if (!line.starts_with(key)) continue;
        line.remove_prefix(key.size());
        // The length is tested because a lone quote would pass as both the opening and the closing
        // one.
        if (line.size() < 2 || line.front() != '"' || line.back() != '"') continue;
        line = line.substr(1, line.size() - 2);
        std::string value;
        if (line.starts_with("$HOME")) value = home + std::string(line.substr(5));
        else if (line.starts_with("/")) value = std::string(line);
        else continue;
        found = std::move(value);
    }
    if (found && path_key(*found) == path_key(home)) return std::nullopt;  // "no templates folder"
    return found;
}

std::vector<std::string> templates_dir() {
    const std::optional<std::string> home = platform::home_folder();
    if (home) {
        std::string config;
        // A relative or empty XDG_CONFIG_HOME is ignored in favour of ~/.config.
        if (const char* c = std::getenv("XDG_CONFIG_HOME"); c && *c == '/') config = c;
        else config = *home + "/.config";
        std::ifstream in(config + "/user-dirs.dirs", std::ios::binary);
        // Without the desktop's list its default stands: ~/Templates.
        if (!in) return {join(*home, "Templates")};
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        // When the list exists but names no usable folder, the program's own folder is used and
        // not ~/Templates.
        if (auto dir = user_dirs_templates(text, *home)) return {*dir};
    }
    if (auto program = app_data_dir()) return {*program + "/Templates"};
    return {};
}

void order_templates(std::vector<TemplateEntry>& entries) {
    std::vector<std::pair<std::string, TemplateEntry>> keyed;
    keyed.reserve(entries.size());
    // The keys are made once, not in each comparison. std::move is only a cast here, so the name
    // is still whole when its key is made.
    for (TemplateEntry& e : entries) keyed.emplace_back(unicode_lower(e.name), std::move(e));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    entries.clear();
    for (auto& [key, e] : keyed) entries.push_back(std::move(e));
}

std::vector<TemplateEntry> list_templates(const std::vector<std::string>& folders) {
    std::vector<TemplateEntry> out;
    for (const std::string& folder : folders) {
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) continue;
        while (const dirent* d = ::readdir(dir)) {
            const std::string raw = d->d_name;
            // The test for a leading dot also drops the "." and ".." entries.
            if (raw.starts_with('.') || ascii_iequal(raw, "desktop.ini")) continue;
            const std::string path = join(folder, raw);
            bool is_dir = d->d_type == DT_DIR;
            // Some file systems don't report a type. lstat doesn't follow links, so a link to a
            // folder counts as a file here as it does with a reported type; an item that can't be
            // examined is skipped.
            if (d->d_type == DT_UNKNOWN) {
                struct stat st {};
                if (::lstat(path.c_str(), &st) != 0) continue;
                is_dir = S_ISDIR(st.st_mode);
            }
            std::string label = utf8_lossy(raw);
            if (!is_dir) label.resize(stem_length(label));  // never a leading dot: those were left out
            out.push_back(TemplateEntry{path, std::move(label), is_dir});
        }
        ::closedir(dir);
    }
    order_templates(out);
    return out;
}

void open_templates_folder(PlacesEnv& app) {
    const std::vector<std::string> dirs = templates_dir();
    if (dirs.empty()) return;
    const std::string& folder = dirs.front();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // Creating a folder that already exists is no error, so this makes sure that a folder really
    // stands there before it is opened.
    if (!ec && !std::filesystem::is_directory(folder, ec)) ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) {
        app.ops.status = StatusMessage{fmt::format("Couldn't make {}: {}", utf8_lossy(folder), ec.message()), true};
        return;
    }
    app.services.post(OpenLocation{Location::folder(folder), true});
    app.places.templates_rx.reset();
}

}  // namespace quill
