// File-type icons from the freedesktop databases: globs2 and generic-icons
// of shared-mime-info, the Icon Theme layout (index.theme with its
// directories, sizes and Inherits), PNG files through stb_image and SVG
// files through the SVG module (librsvg).
#include "platform/icons.hpp"
#include "base/text.hpp"
#include "platform/linux/modules/svg.h"
#include "platform/module.hpp"

// Kept private to this file: a PNG-only copy must not stand in for the
// full decoder other libraries link.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO_WRITE
#include <stb/stb_image.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <set>
#include <cstring>
#include <sstream>

namespace quill::platform {
namespace {

// Empty parts are kept, and the loop runs one step past the end to emit the last part: "a::b"
// gives "a", "" and "b", and an empty text gives one empty part. Callers that want no empty parts
// drop them themselves.
std::vector<std::string> split(std::string_view s, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= s.size(); ++i)
        if (i == s.size() || s[i] == sep) {
            out.emplace_back(s.substr(start, i - start));
            start = i + 1;
        }
    return out;
}

// Blanks and tabs in front, those and a carriage return at the end.
std::string ini_trim(std::string_view s) { return std::string(trim_back(trim_front(s, " \t"), " \t\r")); }

bool readable(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

// The sections of an ini-style file: section → key → value.
std::map<std::string, std::map<std::string, std::string>> read_ini(const std::string& path) {
    // Keys before the first header land in the section named ""; a repeated key keeps its last
    // value, and a file that can't be opened gives an empty map.
    std::map<std::string, std::map<std::string, std::string>> out;
    std::ifstream in(path);
    std::string line, section;
    while (std::getline(in, line)) {
        const std::string t = ini_trim(line);
        if (t.empty() || t[0] == '#') continue;
        if (t.front() == '[' && t.back() == ']') {
            section = t.substr(1, t.size() - 2);
            continue;
        }
        const auto eq = t.find('=');
        if (eq == std::string::npos) continue;
        out[section][ini_trim(std::string_view(t).substr(0, eq))] = ini_trim(std::string_view(t).substr(eq + 1));
    }
    return out;
}

// Reads a leading number: "48" gives 48, "-5" is raised to 0, and text without a number gives the
// fallback. The upper bound of 1048576 keeps later sums and differences of sizes within int.
int to_int(const std::map<std::string, std::string>& keys, const char* key, int fallback) {
    auto it = keys.find(key);
    if (it == keys.end()) return fallback;
    char* end = nullptr;
    const long v = std::strtol(it->second.c_str(), &end, 10);
    return end == it->second.c_str() ? fallback : static_cast<int>(std::clamp<long>(v, 0, 1 << 20));
}

std::optional<IconPixels> decode_png(const std::string& file) {
    int w = 0, h = 0, n = 0;
    // The last argument asks for four channels whatever the file holds (n receives the file's own
    // count), so the buffer is w * h * 4 bytes; the cast below keeps that product from overflowing
    // int.
    stbi_uc* data = stbi_load(file.c_str(), &w, &h, &n, 4);
    if (!data) return std::nullopt;
    IconPixels out{w, h, std::vector<std::uint8_t>(data, data + static_cast<std::size_t>(w) * h * 4)};
    stbi_image_free(data);
    return out;
}

// SVG files are drawn by the SVG module, loaded with the first one.
std::optional<IconPixels> decode_svg(const std::string& file, int size) {
    auto loaded = module_table("libquillaton-svg.so", "quill_svg_table", "SVG icon reader");
    if (!loaded) return std::nullopt;
    const auto* svg = static_cast<const QuillSvgTable*>(*loaded);
    if (svg->version != QUILL_SVG_TABLE_VERSION) return std::nullopt;
    // The clamp bounds the buffer: at 1024 it takes 4 MiB. The result carries the clamped size,
    // which may differ from the one asked for.
    size = std::clamp(size, 1, 1024);
    IconPixels px{size, size, std::vector<std::uint8_t>(static_cast<std::size_t>(size) * size * 4)};
    if (!svg->draw(file.c_str(), size, px.rgba.data())) return std::nullopt;
    return px;
}

// The desktop's icon theme: the GTK setting, else Adwaita.
std::string desktop_theme() {
    std::string config;
    if (const char* c = std::getenv("XDG_CONFIG_HOME"); c && *c) config = c;
    else if (const char* home = std::getenv("HOME"); home && *home) config = std::string(home) + "/.config";
    // The GTK 4 setting wins over the GTK 3 one; a file that is missing or names no theme passes
    // on to the next.
    for (const char* file : {"/gtk-4.0/settings.ini", "/gtk-3.0/settings.ini"}) {
        if (config.empty()) break;
        auto ini = read_ini(config + file);
        auto it = ini["Settings"].find("gtk-icon-theme-name");
        if (it != ini["Settings"].end() && !it->second.empty()) return it->second;
    }
    return "Adwaita";
}

}  // namespace

// Only SVG files are drawn at the asked size; a PNG comes back at its own dimensions, so callers
// must go by the size in the result.
std::optional<IconPixels> decode_icon_rgba(const std::string& file, int size) {
    if (file.size() > 4 && lower(file.substr(file.size() - 4)) == ".svg") return decode_svg(file, size);
    return decode_png(file);
}

IconFinder::IconFinder(std::vector<std::string> data_dirs, std::string theme)
    : data_dirs_(std::move(data_dirs)), theme_(std::move(theme)) {
    // The first data folder that has a file wins for each type and extension
    // (earlier folders take precedence), so folders are read last to first.
    for (auto dir = data_dirs_.rbegin(); dir != data_dirs_.rend(); ++dir) {
        std::ifstream globs(*dir + "/mime/globs2");
        std::string line;
        while (std::getline(globs, line)) {
            if (line.empty() || line[0] == '#') continue;
            const auto f = split(line, ':');
            if (f.size() < 3) continue;
            const int weight = std::atoi(f[0].c_str());
            const std::string& type = f[1];
            const std::string& glob = f[2];
            // Only plain suffix patterns are kept: "*.tar.gz" is stored as "tar.gz", while whole
            // names such as "makefile" and patterns with further wildcards are passed over.
            if (glob.size() < 3 || glob.compare(0, 2, "*.") != 0) continue;
            const std::string ext = glob.substr(2);
            if (ext.find_first_of("*?[") != std::string::npos) continue;
            // The optional fourth field holds flags; "cs" marks a case-sensitive pattern, which
            // keeps its spelling in a table of its own.
            const bool case_sensitive = f.size() > 3 && f[3].find("cs") != std::string::npos;
            auto& table = case_sensitive ? globs_exact_ : globs_;
            const std::string key = case_sensitive ? ext : lower(ext);
            auto it = table.find(key);
            // The higher weight wins. On equal weights the entry read later replaces the one
            // before, which gives the tie to the earlier data folder.
            if (it == table.end() || weight >= it->second.first) table[key] = {weight, type};
        }
        // These tables have no weights: each line overwrites, so reading the first folder last
        // makes its entries stand.
        for (auto [file, table] : {std::pair{"/mime/generic-icons", &generic_}, std::pair{"/mime/icons", &icons_}}) {
            std::ifstream in(*dir + file);
            while (std::getline(in, line)) {
                const auto colon = line.find(':');
                if (colon == std::string::npos || line[0] == '#') continue;
                (*table)[line.substr(0, colon)] = ini_trim(std::string_view(line).substr(colon + 1));
            }
        }
    }
}

IconFinder IconFinder::from_environment() {
    std::vector<std::string> dirs;
    if (const char* d = std::getenv("XDG_DATA_HOME"); d && *d) dirs.emplace_back(d);
    else if (const char* home = std::getenv("HOME"); home && *home) dirs.push_back(std::string(home) + "/.local/share");
    const char* rest = std::getenv("XDG_DATA_DIRS");
    for (const std::string& d : split(rest && *rest ? rest : "/usr/local/share:/usr/share", ':'))
        if (!d.empty()) dirs.push_back(d);
    return IconFinder(std::move(dirs), desktop_theme());
}

// Expects the extension without its dot, as the tables store it. The case-sensitive table is asked
// first with the spelling as given, so "C" and "c" can be different types.
std::string IconFinder::mime_type(std::string_view extension) const {
    if (extension.empty()) return {};
    if (auto it = globs_exact_.find(std::string(extension)); it != globs_exact_.end()) return it->second.second;
    if (auto it = globs_.find(lower(extension)); it != globs_.end()) return it->second.second;
    return {};
}

// Names run from the most specific to the most general, and icon() takes the first that works. For
// image/png with no entry in icons_ or generic_: "image-png", "image-x-generic", "text-x-generic".
std::vector<std::string> IconFinder::icon_names(bool folder, std::string_view extension) const {
    if (folder) return {"folder"};
    std::vector<std::string> names;
    const std::string type = mime_type(extension);
    if (!type.empty()) {
        if (auto it = icons_.find(type); it != icons_.end()) names.push_back(it->second);
        std::string own = type;
        std::replace(own.begin(), own.end(), '/', '-');
        names.push_back(own);
        if (auto it = generic_.find(type); it != generic_.end()) names.push_back(it->second);
        else names.push_back(type.substr(0, type.find('/')) + "-x-generic");
    }
    names.push_back("text-x-generic");
    // Only neighbours are compared, which covers a text type whose generic name equals the last
    // fallback.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// Loads a theme on first use and keeps the outcome in themes_, absent themes included, so the disk
// is searched once per name. The result points into themes_ and is null when no root folder is
// readable.
const IconFinder::Theme* IconFinder::theme(const std::string& name) const {
    auto it = themes_.find(name);
    if (it != themes_.end()) return it->second ? &*it->second : nullptr;
    std::optional<Theme> found;
    std::vector<std::string> roots;
    if (const char* home = std::getenv("HOME"); home && *home) roots.push_back(std::string(home) + "/.icons/" + name);
    for (const std::string& d : data_dirs_) roots.push_back(d + "/icons/" + name);
    for (const std::string& root : roots) {
        if (!readable(root)) continue;
        if (!found) found.emplace();
        found->roots.push_back(root);
        // A theme may be spread over several roots: each readable one is searched for files, but
        // the directory list comes from the first index that yields usable directories.
        if (!found->dirs.empty() || !readable(root + "/index.theme")) continue;
        auto ini = read_ini(root + "/index.theme");
        const auto& head = ini["Icon Theme"];
        if (auto inh = head.find("Inherits"); inh != head.end())
            for (const std::string& p : split(inh->second, ','))
                if (!ini_trim(p).empty()) found->inherits.push_back(ini_trim(p));
        std::vector<std::string> listed;
        for (const char* key : {"Directories", "ScaledDirectories"})
            if (auto d = head.find(key); d != head.end())
                for (const std::string& p : split(d->second, ','))
                    if (!ini_trim(p).empty()) listed.push_back(ini_trim(p));
        for (const std::string& dir : listed) {
            auto sec = ini.find(dir);
            if (sec == ini.end()) continue;
            ThemeDir td;
            td.path = dir;
            td.size = to_int(sec->second, "Size", 0);
            td.scale = to_int(sec->second, "Scale", 1);
            // Without MinSize and MaxSize both equal Size, so distance() can use them for
            // Threshold directories too.
            td.min = to_int(sec->second, "MinSize", td.size);
            td.max = to_int(sec->second, "MaxSize", td.size);
            td.threshold = to_int(sec->second, "Threshold", 2);
            if (auto t = sec->second.find("Type"); t != sec->second.end()) td.type = t->second;
            // Directories for scaled displays are left out, since lookups carry no scale.
            if (td.scale == 1) found->dirs.push_back(std::move(td));
        }
    }
    auto [pos, inserted] = themes_.emplace(name, std::move(found));
    return pos->second ? &*pos->second : nullptr;
}

// Searches one theme, then its parents depth first. seen is shared over the whole search, so a
// theme reached twice, or a cycle of Inherits, is searched once.
std::optional<std::string> IconFinder::lookup_in(const std::string& name_of_theme, std::string_view icon, int size,
                                                 std::vector<std::string>& seen) const {
    if (std::find(seen.begin(), seen.end(), name_of_theme) != seen.end()) return std::nullopt;
    seen.push_back(name_of_theme);
    const Theme* t = theme(name_of_theme);
    if (!t) return std::nullopt;
    // A directory of any other type is taken as Threshold: size 48 with threshold 2 matches 46 to
    // 50.
    auto matches = [size](const ThemeDir& d) {
        if (d.type == "Fixed") return d.size == size;
        if (d.type == "Scalable") return d.min <= size && size <= d.max;
        return d.size - d.threshold <= size && size <= d.size + d.threshold;
    };
    // How far outside its range a directory lies: a Scalable one from 16 to 64 is 32 away from 96
    // and 0 away from 32.
    auto distance = [size](const ThemeDir& d) {
        if (d.type == "Fixed") return std::abs(d.size - size);
        if (d.type == "Scalable") return size < d.min ? d.min - size : size > d.max ? size - d.max : 0;
        return size < d.size - d.threshold ? d.min - size : size > d.size + d.threshold ? size - d.max : 0;
    };
    const std::string file(icon);
    std::optional<std::string> closest;
    int best = INT_MAX;
    // The first pass returns the first file in a directory that matches the size; the second looks
    // for the nearest directory, and on equal distance the one listed first stays. A near miss
    // here is preferred to an exact match in a parent theme.
    for (int pass = 0; pass < 2 && !closest; ++pass) {
        for (const ThemeDir& d : t->dirs) {
            if (pass == 0 && !matches(d)) continue;
            const int dist = pass == 0 ? 0 : distance(d);
            if (pass == 1 && dist >= best) continue;
            for (const std::string& root : t->roots)
                for (const char* ext : {".png", ".svg"}) {
                    const std::string path = root + "/" + d.path + "/" + file + ext;
                    if (!readable(path)) continue;
                    if (pass == 0) return path;
                    closest = path;
                    best = dist;
                }
        }
    }
    if (closest) return closest;
    for (const std::string& parent : t->inherits)
        if (auto p = lookup_in(parent, icon, size, seen)) return p;
    return std::nullopt;
}

// The configured theme comes first, then Adwaita and hicolor, each skipped if already searched as
// a parent; loose files in pixmaps come last and are taken whatever their size.
std::optional<std::string> IconFinder::icon_file(std::string_view name, int size) const {
    std::vector<std::string> seen;
    if (auto p = lookup_in(theme_, name, size, seen)) return p;
    if (auto p = lookup_in("Adwaita", name, size, seen)) return p;
    if (auto p = lookup_in("hicolor", name, size, seen)) return p;
    for (const std::string& d : data_dirs_)
        for (const char* ext : {".png", ".svg"}) {
            const std::string path = d + "/pixmaps/" + std::string(name) + ext;
            if (readable(path)) return path;
        }
    return std::nullopt;
}

std::optional<IconPixels> IconFinder::icon(bool folder, std::string_view extension, int size) const {
    // A name is tried in all themes before the next, more general one; a file that can't be
    // decoded also moves on to the next name.
    for (const std::string& name : icon_names(folder, extension))
        if (auto file = icon_file(name, size))
            if (auto px = decode_icon_rgba(*file, size)) return px;
    return std::nullopt;
}

}  // namespace quill::platform
