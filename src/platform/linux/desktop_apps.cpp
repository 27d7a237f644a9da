// The applications of the desktop's entries through GIO's GDesktopAppInfo,
// which reads mimeapps.list and the applications folders of the XDG data
// folders, expands Exec= codes into an argument list and skips entries
// whose program is missing.
#include "platform/desktop_apps.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <fmt/format.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "base/utf8.hpp"
#include "platform/open.hpp"

namespace quill::platform {
namespace {

// The applications folders, most important first: $XDG_DATA_HOME (else
// ~/.local/share), then each of $XDG_DATA_DIRS (else /usr/local/share and
// /usr/share).
std::vector<std::string> application_folders() {
    std::vector<std::string> out;
    if (const char* home = std::getenv("XDG_DATA_HOME"); home && *home) out.push_back(std::string(home) + "/applications");
    else if (const char* h = std::getenv("HOME")) out.push_back(std::string(h) + "/.local/share/applications");
    std::string dirs = std::getenv("XDG_DATA_DIRS") && *std::getenv("XDG_DATA_DIRS") ? std::getenv("XDG_DATA_DIRS")
                                                                                       : "/usr/local/share:/usr/share";
    for (std::size_t start = 0; start <= dirs.size();) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        if (end > start) out.push_back(dirs.substr(start, end - start) + "/applications");
        start = end + 1;
    }
    return out;
}

// Every desktop entry below one applications folder, with its id (the path
// below the folder, "/" read as "-").
void collect_entries(const std::string& root, const std::string& folder, std::vector<std::pair<std::string, std::string>>& out) {
    GDir* dir = g_dir_open(folder.c_str(), 0, nullptr);
    if (!dir) return;
    while (const char* name = g_dir_read_name(dir)) {
        std::string path = folder + "/" + name;
        if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
            collect_entries(root, path, out);
            continue;
        }
        if (!g_str_has_suffix(name, ".desktop")) continue;
        std::string id = path.substr(root.size() + 1);
        std::replace(id.begin(), id.end(), '/', '-');
        out.emplace_back(std::move(id), std::move(path));
    }
    g_dir_close(dir);
}

// Whether the entry lists the type, or with `parent_types` a type the given
// one is a kind of.
bool lists_type(GDesktopAppInfo* info, const std::string& type, bool parent_types) {
    const char* const* types = g_app_info_get_supported_types(G_APP_INFO(info));
    for (; types && *types; ++types) {
        if (type == *types) return true;
        if (parent_types && g_content_type_is_a(type.c_str(), *types)) return true;
    }
    return false;
}

// The applications for one type: the mimeapps.list default first, then the
// other entries that list it, each id once (the first folder's wins).
// Entries whose program can't be found don't load and are left out.
std::vector<DesktopApp> apps_for_type(const std::string& type, bool parent_types) {
    std::vector<DesktopApp> apps;
    std::vector<std::string> seen;
    for (const std::string& folder : application_folders()) {
        std::vector<std::pair<std::string, std::string>> entries;
        collect_entries(folder, folder, entries);
        std::sort(entries.begin(), entries.end());
        for (const auto& [id, path] : entries) {
            if (std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
            seen.push_back(id);
            GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(path.c_str());
            if (!info) continue;
            if (!g_desktop_app_info_get_is_hidden(info) && lists_type(info, type, parent_types))
                apps.push_back({id, g_app_info_get_display_name(G_APP_INFO(info))});
            g_object_unref(info);
        }
    }
    if (GAppInfo* def = g_app_info_get_default_for_type(type.c_str(), FALSE)) {
        const char* id = g_app_info_get_id(def);
        auto it = std::find_if(apps.begin(), apps.end(), [&](const DesktopApp& a) { return id && a.id == id; });
        // The default goes first when it is one of this type's own.
        if (it != apps.end()) std::rotate(apps.begin(), it, it + 1);
        g_object_unref(def);
    }
    return apps;
}

}  // namespace

std::string item_type(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return "inode/directory";
    gboolean uncertain = FALSE;
    gchar* type = g_content_type_guess(path.c_str(), nullptr, 0, &uncertain);
    gchar* mime = type ? g_content_type_get_mime_type(type) : nullptr;
    std::string out = mime ? mime : "application/octet-stream";
    g_free(mime);
    g_free(type);
    return out;
}

Result<std::vector<DesktopApp>> apps_for_items(const std::vector<std::string>& items, bool parent_types) {
    std::vector<DesktopApp> apps;
    bool first = true;
    for (const std::string& item : items) {
        struct stat st {};
        if (::lstat(item.c_str(), &st) != 0)
            return fail(fmt::format("Couldn't show the menu ({}: {}).", utf8_lossy(item), std::strerror(errno)));
        std::vector<DesktopApp> mine = apps_for_type(item_type(item), parent_types);
        if (first) {
            apps = std::move(mine);
            first = false;
            continue;
        }
        std::erase_if(apps, [&](const DesktopApp& a) { return std::find(mine.begin(), mine.end(), a) == mine.end(); });
    }
    return apps;
}

std::vector<DesktopProgram> desktop_programs(const std::string& type) {
    std::vector<DesktopProgram> out;
    auto add = [&](GAppInfo* info, bool for_type) {
        const char* id = g_app_info_get_id(info);
        const char* line = g_app_info_get_commandline(info);
        if (!id || !line || !g_app_info_should_show(info)) return;
        if (G_IS_DESKTOP_APP_INFO(info) && g_desktop_app_info_get_is_hidden(G_DESKTOP_APP_INFO(info))) return;
        if (std::any_of(out.begin(), out.end(), [&](const DesktopProgram& p) { return p.id == id; })) return;
        const char* name = g_app_info_get_display_name(info);
        out.push_back({id, name ? name : id, line, for_type});
    };
    auto add_list = [&](GList* list, bool for_type) {
        for (GList* l = list; l; l = l->next) add(G_APP_INFO(l->data), for_type);
        g_list_free_full(list, g_object_unref);
    };
    if (!type.empty()) {
        // The default and the added associations of mimeapps.list, then the
        // entries that declare the type.
        if (GAppInfo* def = g_app_info_get_default_for_type(type.c_str(), FALSE)) {
            add(def, true);
            g_object_unref(def);
        }
        add_list(g_app_info_get_recommended_for_type(type.c_str()), true);
        for (const DesktopApp& app : apps_for_type(type, false))
            if (GDesktopAppInfo* info = g_desktop_app_info_new(app.id.c_str())) {
                add(G_APP_INFO(info), true);
                g_object_unref(info);
            }
    }
    const std::size_t own = out.size();
    add_list(g_app_info_get_all(), false);
    std::stable_sort(out.begin() + static_cast<std::ptrdiff_t>(own), out.end(),
                     [](const DesktopProgram& a, const DesktopProgram& b) { return unicode_lower(a.name) < unicode_lower(b.name); });
    return out;
}

std::optional<std::string> exec_word(std::string_view word, std::string_view file, std::string_view name,
                                     std::string_view entry) {
    std::string out;
    bool dropped = false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (word[i] != '%' || i + 1 == word.size()) {
            out += word[i];
            continue;
        }
        const char code = word[++i];
        std::string_view value;
        if (code == '%') value = "%";
        else if (code == 'f' || code == 'u' || code == 'F' || code == 'U') value = file;
        else if (code == 'c') value = name;
        else if (code == 'k') value = entry;
        if (value.empty()) dropped = true;
        out += value;
    }
    if (dropped && out.empty()) return std::nullopt;
    return out;
}

namespace {

// The Exec= line of an entry as the argument lists to start, its field codes
// expanded: one list for all the items when the line takes a list (%F, %U),
// else one list per item when it takes one (%f, %u), else one list without
// them. Paths are given as they are: %u and %U take a local path as well as
// an address. None when the line can't be read as words.
std::optional<std::vector<std::vector<std::string>>> exec_commands(GDesktopAppInfo* info,
                                                                   const std::vector<std::string>& items) {
    gchar* exec = g_desktop_app_info_get_string(info, "Exec");
    gint argc = 0;
    gchar** argv = nullptr;
    const bool parsed = exec && g_shell_parse_argv(exec, &argc, &argv, nullptr);
    g_free(exec);
    if (!parsed) return std::nullopt;
    std::vector<std::string> words(argv, argv + argc);
    g_strfreev(argv);
    bool takes_list = false, takes_one = false;
    for (const std::string& w : words)
        for (std::size_t i = 0; i + 1 < w.size(); ++i)
            if (w[i] == '%') {
                const char code = w[++i];
                takes_list = takes_list || code == 'F' || code == 'U';
                takes_one = takes_one || code == 'f' || code == 'u';
            }
    const char* name = g_app_info_get_name(G_APP_INFO(info));
    gchar* icon = g_desktop_app_info_get_string(info, "Icon");
    const std::string icon_name = icon ? icon : "";
    g_free(icon);
    const char* file = g_desktop_app_info_get_filename(info);
    auto expand = [&](const std::vector<std::string>& given) {
        std::vector<std::string> out;
        for (const std::string& w : words) {
            if (w == "%F" || w == "%U") {
                out.insert(out.end(), given.begin(), given.end());
                continue;
            }
            if (w == "%i") {
                if (!icon_name.empty()) out.insert(out.end(), {"--icon", icon_name});
                continue;
            }
            if (auto word = exec_word(w, given.empty() ? "" : given.front(), name ? name : "", file ? file : ""))
                out.push_back(std::move(*word));
        }
        return out;
    };
    std::vector<std::vector<std::string>> commands;
    if (takes_one && !takes_list && items.size() > 1) {
        for (const std::string& item : items) commands.push_back(expand({item}));
    } else {
        commands.push_back(expand(takes_list || takes_one ? items : std::vector<std::string>{}));
    }
    return commands;
}

// An entry that asks for a terminal (Terminal=true) runs in the desktop's
// own, the one "Open in Terminal" opens, started in the home folder.
Result<void> launch_in_terminal(GDesktopAppInfo* info, const std::vector<std::string>& items) {
    const std::string name = utf8_lossy(g_app_info_get_name(G_APP_INFO(info)));
    const auto commands = exec_commands(info, items);
    if (!commands) return fail(fmt::format("That command didn't work: the command line of {} can't be read.", name));
    const char* home = std::getenv("HOME");
    for (const std::vector<std::string>& command : *commands) {
        auto started = run_in_terminal(command, home && *home == '/' ? home : "/");
        if (!started)
            return fail(fmt::format("That command didn't work: {} runs in a terminal, and no terminal could be started "
                                    "(set TERMINAL, or install one that provides x-terminal-emulator).",
                                    name));
    }
    return {};
}

}  // namespace

Result<void> launch_app(const std::string& id, const std::vector<std::string>& items) {
    GDesktopAppInfo* info = g_desktop_app_info_new(id.c_str());
    if (!info) return fail(fmt::format("That command didn't work: {}", "the application isn't there any more."));
    if (g_desktop_app_info_get_boolean(info, "Terminal")) {
        auto started = launch_in_terminal(info, items);
        g_object_unref(info);
        return started;
    }
    GList* uris = nullptr;
    for (const std::string& item : items) {
        GFile* file = g_file_new_for_path(item.c_str());
        uris = g_list_append(uris, g_file_get_uri(file));
        g_object_unref(file);
    }
    GError* error = nullptr;
    // Without G_SPAWN_DO_NOT_REAP_CHILD the program is started through an
    // intermediate process, so nothing is left to reap here.
    const gboolean ok = g_desktop_app_info_launch_uris_as_manager(info, uris, nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                                                                  nullptr, nullptr, nullptr, &error);
    g_list_free_full(uris, g_free);
    g_object_unref(info);
    if (!ok) {
        std::string text = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        return fail(fmt::format("That command didn't work: {}", text));
    }
    return {};
}

}  // namespace quill::platform
