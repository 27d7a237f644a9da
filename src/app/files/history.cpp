/*
 * Compares places, finds their names and parents, and keeps a tab's back and forward lists. Names
 * and parents are taken from place_key's form of the path, so the slash searches work on one
 * spelling.
 */
#include "app/files/history.hpp"

#include "base/path.hpp"

#include "fsys/listing_sources.hpp"
#include "app/files/search.hpp"
#include "fsys/remote/walk.hpp"

namespace quill {

bool same_place(const Location& a, const Location& b) {
    if (a.is_computer() || b.is_computer()) return a.is_computer() && b.is_computer();
    return same_path(*a.dir, *b.dir);
}

// Not base/path's name: "/" stays "/", and a server root's last part is its
// "user@host:port".
std::string last_part(std::string_view path) {
    std::string key = place_key(path);
    if (key == "/") return key;
    const std::size_t slash = key.rfind('/');
    return slash == std::string::npos ? key : key.substr(slash + 1);
}

// Servers come first, as their root leads to the computer view and must not be cut at a slash.
// Locally "/home/me" gives "/home", "/home" gives "/", and "/" gives the computer view, which has
// no parent.
std::optional<Location> path_parent(const Location& place) {
    if (place.is_computer()) return std::nullopt;
    const std::string key = place_key(*place.dir);
    if (auto server = parse_server_path(key)) {
        if (server->path == "/" || server->path.empty()) return Location::computer();
        return Location::folder(std::string(parent(key)));
    }
    const std::size_t slash = key.rfind('/');
    if (key == "/" || slash == std::string::npos) return Location::computer();
    if (slash == 0) return Location::folder("/");
    return Location::folder(key.substr(0, slash));
}

void History::push(Location place) {
    // Going to the place already shown only refreshes it and keeps the forward list.
    if (same_place(place, current)) {
        current = std::move(place);
        return;
    }
    back.push_back(std::move(current));
    // Over the limit, the oldest places go first.
    if (back.size() > kBackLimit) back.erase(back.begin(), back.begin() + static_cast<std::ptrdiff_t>(back.size() - kBackLimit));
    forward.clear();
    current = std::move(place);
}

}  // namespace quill
