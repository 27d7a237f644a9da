/*
 * Finds the user's home and standard folders for quick access. places_source gathers the inputs,
 * user_dir_in reads one key from the user-dirs.dirs text, and known_places joins both into the
 * list. start_known_places runs all this on a thread, so the disk is not touched by the calling
 * one, and the list arrives through a channel.
 */
#include "app/places/quick_access.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "base/path_key.hpp"
#include "base/thread.hpp"
#include "platform/folders.hpp"

namespace quill {

std::string_view place_glyph(PlaceKind kind) {
    switch (kind) {
        case PlaceKind::Home: return "\U0001F3E0";
        case PlaceKind::Desktop: return "\U0001F5B5";
        case PlaceKind::Documents: return "\U0001F5D0";
        case PlaceKind::Downloads: return "\u2B8B";
        case PlaceKind::Pictures: return "\U0001F5BC";
        case PlaceKind::Music: return "\U0001F3B5";
        case PlaceKind::Videos: return "\U0001F39E";
    }
    // Reached by a value outside the enumerators; the switch has no default, so compilers can warn
    // about a new kind without a glyph.
    return "\U0001F5C0";
}

std::optional<std::string> user_dir_in(std::string_view text, std::string_view key, std::string_view home) {
    std::optional<std::string> found;
    std::size_t pos = 0;
    // With <= a last line without a newline is still read: `end` becomes the text's size, and
    // `pos` then steps past it and ends the loop.
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        // The key must be followed directly by "=", so a longer name that starts with the key
        // doesn't match. The second substr can't throw, as the first test has shown the line to be
        // at least as long as the key.
        if (line.substr(0, key.size()) != key || line.substr(key.size(), 1) != "=") continue;
        std::string_view value = line.substr(key.size() + 1);
        // The size test keeps a lone quote from passing as both the opening and the closing one.
        if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
        value = value.substr(1, value.size() - 2);
        // Backslashes escape the next character; nothing is expanded but a
        // leading $HOME.
        std::string raw;
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (value[i] == '\\' && i + 1 < value.size()) ++i;
            raw.push_back(value[i]);
        }
        std::string path;
        // With home "/home/u", "$HOME/Docs" gives "/home/u/Docs" and "$HOME" the home itself,
        // while "$HOMES/x" is refused because its sixth character is not a slash.
        if (raw.rfind("$HOME", 0) == 0 && (raw.size() == 5 || raw[5] == '/')) path = std::string(home) + raw.substr(5);
        else if (!raw.empty() && raw.front() == '/') path = raw;
        else continue;
        found = path;  // a later line of the same key wins, as the shell would read it
    }
    return found;
}

PlacesSource places_source() {
    PlacesSource s;
    s.home = platform::home_folder();
    std::string config;
    // A relative XDG_CONFIG_HOME is ignored and ~/.config used; with no home either, `config`
    // stays empty and no file is read.
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && x[0] == '/') config = x;
    else if (s.home) config = *s.home + "/.config";
    if (!config.empty()) {
        std::ifstream in(config + "/user-dirs.dirs", std::ios::binary);
        std::stringstream text;
        if (in) text << in.rdbuf();
        s.user_dirs = text.str();
    }
    s.is_folder = [](const std::string& p) {
        std::error_code ec;
        // The error_code overload doesn't throw: a path that can't be looked at just counts as no
        // folder.
        return std::filesystem::is_directory(p, ec);
    };
    return s;
}

std::vector<QuickPlace> known_places(const PlacesSource& source) {
    std::vector<QuickPlace> out;
    if (!source.home || source.home->empty()) return out;
    const std::string& home = *source.home;
    out.push_back(QuickPlace{"Home", home, PlaceKind::Home});
    struct Known {
        const char* key;
        const char* name;
        PlaceKind kind;
    };
    static constexpr Known kKnown[] = {
        {"XDG_DESKTOP_DIR", "Desktop", PlaceKind::Desktop},       {"XDG_DOCUMENTS_DIR", "Documents", PlaceKind::Documents},
        {"XDG_DOWNLOAD_DIR", "Downloads", PlaceKind::Downloads},  {"XDG_PICTURES_DIR", "Pictures", PlaceKind::Pictures},
        {"XDG_MUSIC_DIR", "Music", PlaceKind::Music},             {"XDG_VIDEOS_DIR", "Videos", PlaceKind::Videos},
    };
    for (const Known& k : kKnown) {
        std::string path = user_dir_in(source.user_dirs, k.key, home).value_or(home + "/" + k.name);
        // A key set to plain "$HOME" ends here, so the home folder isn't listed twice.
        if (same_path(path, home)) continue;
        if (source.is_folder && !source.is_folder(path)) continue;
        out.push_back(QuickPlace{k.name, std::move(path), k.kind});
    }
    return out;
}

Receiver<std::vector<QuickPlace>> start_known_places(std::function<PlacesSource()> source) {
    auto [tx, rx] = make_channel<std::vector<QuickPlace>>();
    try {
        // source() is called inside the thread, so reading the environment and the file happens
        // there too.
        spawn_detached("", [tx = std::move(tx), source = std::move(source)] { tx.send(known_places(source())); });
    } catch (const std::system_error&) {
        // No thread: the receiver reports its sender gone and the list stays empty.
    }
    // `rx` is a structured binding, which a return statement doesn't move from by itself.
    return std::move(rx);
}

}  // namespace quill
