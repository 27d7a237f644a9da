/*
 * Works out, for each known tag, how many items carry it and which folder a click on it opens, and
 * draws the result as sidebar rows. tag_rows asks TagsSection::update for the rows, and update
 * rebuilds them only when the generation number of the marks has changed. During a rebuild the
 * paths of a tag go through tag_folder, which splits each into a root and components and keeps the
 * leading components that the parents share. The mount table is read on the first rebuild and kept
 * in the section from then on.
 */
#include "app/places/tags_section.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>
#include <imgui.h>

#include "base/path_key.hpp"
#include "base/utf8.hpp"
#include "gui/widgets.hpp"
#include "platform/drives.hpp"

namespace quill {
namespace {

// A path as its root ("" for a local path, "sftp://host" for a server's)
// and its components.
struct SplitPath {
    std::string root;
    std::vector<std::string> parts;
};

std::optional<SplitPath> split_path(std::string_view path) {
    SplitPath out;
    const std::size_t scheme = path.find("://");
    if (scheme != std::string_view::npos && path.find('/') > scheme) {
        const std::size_t slash = path.find('/', scheme + 3);
        out.root = std::string(path.substr(0, slash));
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
    } else if (path.empty() || path.front() != '/') {
        return std::nullopt;  // a relative path lies nowhere
    }
    const std::string key = path_key(path);
    for (std::size_t i = 0; i < key.size();) {
        if (key[i] == '/') {
            ++i;
            continue;
        }
        std::size_t end = key.find('/', i);
        if (end == std::string::npos) end = key.size();
        out.parts.push_back(key.substr(i, end - i));
        i = end;
    }
    return out;
}

// The deepest mount point holding a local path.
std::string mount_of(const std::string& path, const std::vector<std::string>& mount_points) {
    std::string best = "/";
    // Among the covering mount points the longest key wins, so a mount inside another takes
    // precedence; "/" stands when no longer one covers the path.
    for (const std::string& m : mount_points)
        if (path_covers(m, path) && path_key(m).size() > best.size()) best = path_key(m);
    return best;
}

}  // namespace

std::string tag_hover_text(std::size_t count, std::string_view tag) {
    return fmt::format("{} item{} tagged {}", count, count == 1 ? "" : "s", tag);
}

std::optional<std::string> tag_folder(const std::vector<std::string>& paths,
                                      const std::vector<std::string>& mount_points) {
    if (paths.empty()) return std::nullopt;
    std::optional<SplitPath> common;
    std::optional<std::string> mount;
    for (const std::string& path : paths) {
        auto split = split_path(path);
        if (!split || split->parts.empty()) return std::nullopt;  // no parent
        // Parents are compared, not the items: "/a/b/x" and "/a/c/y" leave "/a/b" and "/a/c",
        // which share "/a".
        split->parts.pop_back();
        if (split->root.empty()) {
            const std::string m = mount_of(path, mount_points);
            if (mount && *mount != m) return std::nullopt;  // as on two drives
            mount = m;
        }
        if (!common) {
            common = std::move(split);
            continue;
        }
        // The root of a local path is empty, so a mix of local and server paths ends here too.
        if (common->root != split->root) return std::nullopt;
        std::size_t same = 0;
        while (same < common->parts.size() && same < split->parts.size() && common->parts[same] == split->parts[same])
            ++same;
        common->parts.resize(same);
    }
    if (common->root.empty() && common->parts.empty()) return std::nullopt;
    std::string folder = common->root;
    for (const std::string& p : common->parts) folder += "/" + p;
    if (common->parts.empty()) folder += "/";
    return folder;
}

const std::vector<TagRow>& TagsSection::update(const Marks& marks) {
    // The generation is empty before the first call and then equals no number, so the first call
    // builds the rows.
    if (generation == marks.generation()) return rows;
    generation = marks.generation();
    if (!mount_points) mount_points = local_mount_points();
    const std::vector<std::string>& known = marks.known_tags();
    // The paths of each lower-cased tag, found in one pass over the store.
    std::unordered_map<std::string, std::vector<std::string>> by_lower;
    std::unordered_map<std::string, std::string> lower_of;
    for (const std::string& tag : known) lower_of.emplace(tag, unicode_lower(tag));
    for (const auto& [path, mark] : marks.iter()) {
        // The views point at strings held in lower_of, whose elements stay in place even when
        // operator[] adds another.
        std::vector<std::string_view> seen;  // each lower-cased tag once per item
        for (const std::string& tag : mark->tags) {
            const std::string& lower = lower_of[tag];
            // An item tagged both "Red" and "red" adds its path once, so it counts as one item.
            if (std::find(seen.begin(), seen.end(), lower) != seen.end()) continue;
            seen.push_back(lower);
            by_lower[lower].push_back(*path);
        }
    }
    rows.clear();
    // Known tags that differ only in case get a row each, with the same count and folder.
    for (const std::string& tag : known) {
        const std::vector<std::string>& paths = by_lower[lower_of[tag]];
        rows.push_back(TagRow{tag, paths.size(), tag_folder(paths, *mount_points)});
    }
    return rows;
}

std::vector<std::string> local_mount_points() {
    std::string text;
    const int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char buffer[16384];
        // A failed read ends the loop as the end of the file does, keeping the text read so far.
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
        ::close(fd);
    }
    std::vector<std::string> out;
    for (const platform::MountEntry& m : platform::parse_mountinfo(text)) out.push_back(m.mount_point);
    return out;
}

std::optional<std::pair<std::string, std::string>> tag_rows(TagsSection& section, const Marks& marks, SidebarKeys& keys,
                                                             const SidebarPalette& pal) {
    const std::vector<TagRow>& rows = section.update(marks);
    std::optional<std::pair<std::string, std::string>> clicked;
    const float height = 24.0f;
    // The pitch must equal what a drawn row takes up, its height and the spacing under it, or
    // skipped rows would shift the others: with a spacing of 4, row 3 starts 84 below the top.
    draw_in_view(keys, "fm-tags", ListPlaces::even(rows.size(), height + ImGui::GetStyle().ItemSpacing.y), {},
                 [&](std::size_t i) {
                     const TagRow& row = rows[i];
                     ImGui::PushID(static_cast<int>(i));
                     const RowResponse r = place_row(keys, pal, "#", row.tag, false, height);
                     // Copies are handed out, so the result stays valid when a later update
                     // rebuilds the rows.
                     if (r.clicked && row.folder) clicked = std::pair{*row.folder, row.tag};
                     if (r.hovered) hover_text(tag_hover_text(row.count, row.tag));
                     ImGui::PopID();
                     return r.id;
                 });
    return clicked;
}

}  // namespace quill
