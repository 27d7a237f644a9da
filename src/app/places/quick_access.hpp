#pragma once
// Quick access: the home folder and the standard folders (Desktop,
// Documents, Downloads, Pictures, Music, Videos) as the user's
// user-dirs.dirs names them, looked up once at start off the interface
// thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/channel.hpp"

namespace quill {

enum class PlaceKind : std::uint8_t { Home, Desktop, Documents, Downloads, Pictures, Music, Videos };
std::string_view place_glyph(PlaceKind kind);

struct QuickPlace {
    std::string label;
    std::string path;
    PlaceKind kind = PlaceKind::Home;
    bool operator==(const QuickPlace&) const = default;
};

// The folder user-dirs.dirs text gives for a key (XDG_DOCUMENTS_DIR, …):
// "$HOME/…" or an absolute path in double quotes, $HOME expanded once at
// the start and nothing else evaluated. None when the key is missing or its
// value has another form.
std::optional<std::string> user_dir_in(std::string_view text, std::string_view key, std::string_view home);

// What the lookup reads, injected so tests can give their own.
struct PlacesSource {
    std::optional<std::string> home;
    std::string user_dirs;  // the text of user-dirs.dirs ("" when missing)
    std::function<bool(const std::string&)> is_folder;
};
// This user's: the home folder and ${XDG_CONFIG_HOME:-~/.config}/user-dirs.dirs.
PlacesSource places_source();

// Home first, then each standard folder that exists and is not the home
// folder itself (a missing key falls back to $HOME/Desktop and so on).
std::vector<QuickPlace> known_places(const PlacesSource& source);

// Starts the lookup on a thread of its own; the list comes once.
Receiver<std::vector<QuickPlace>> start_known_places(std::function<PlacesSource()> source = places_source);

}  // namespace quill
