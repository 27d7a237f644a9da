#pragma once
// The system's icons of file types: an extension's MIME type by the shared
// MIME database's globs, its icon names (the type's own, its generic icon,
// then "text-x-generic"; "folder" for folders), the icon file found in the
// desktop's icon theme, its parents and hicolor over the XDG data folders,
// and the file's pixels (PNG or SVG) as straight RGBA.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill::platform {

// Straight (not premultiplied) RGBA, rows top to bottom.
struct IconPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// The pixels of a PNG (as stored) or an SVG (drawn `size` pixels on its
// longer side); nothing when the file can't be read or decoded.
std::optional<IconPixels> decode_icon_rgba(const std::string& file, int size);

class IconFinder {
public:
    // The data folders to look in (in order) and the icon theme's name.
    IconFinder(std::vector<std::string> data_dirs, std::string theme);
    // $XDG_DATA_HOME (else ~/.local/share), then $XDG_DATA_DIRS (else
    // /usr/local/share and /usr/share), and the desktop's theme (the GTK
    // setting, else Adwaita).
    static IconFinder from_environment();

    // The MIME type of files with this extension ("image/jpeg"); "" when
    // the database knows none.
    std::string mime_type(std::string_view extension) const;
    // The icon names to try, in order.
    std::vector<std::string> icon_names(bool folder, std::string_view extension) const;
    // The file of the icon named so, nearest to `size` pixels; nothing when
    // no theme has it.
    std::optional<std::string> icon_file(std::string_view name, int size) const;
    // The icon of a kind of item at about `size` pixels.
    std::optional<IconPixels> icon(bool folder, std::string_view extension, int size) const;

private:
    struct ThemeDir {
        std::string path;  // relative to the theme's folder
        int size = 0, min = 0, max = 0, threshold = 2, scale = 1;
        std::string type = "Threshold";
    };
    struct Theme {
        std::vector<std::string> roots;  // the theme's folder in each data folder
        std::vector<ThemeDir> dirs;
        std::vector<std::string> inherits;
    };
    const Theme* theme(const std::string& name) const;
    std::optional<std::string> lookup_in(const std::string& theme, std::string_view name, int size,
                                         std::vector<std::string>& seen) const;

    std::vector<std::string> data_dirs_;
    std::string theme_;
    // extension (ASCII lower case) → (weight, type); case-sensitive globs apart.
    std::map<std::string, std::pair<int, std::string>> globs_;
    std::map<std::string, std::pair<int, std::string>> globs_exact_;
    std::map<std::string, std::string> generic_;  // type → generic icon name
    std::map<std::string, std::string> icons_;    // type → icon name
    mutable std::map<std::string, std::optional<Theme>> themes_;
};

}  // namespace quill::platform
