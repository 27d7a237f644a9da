#pragma once
// The Tags section of the sidebar: every tag in use, one row each with the
// number of items carrying it (letter case aside), and a click that shows
// the folder holding all of them, filtered by the tag through every
// subfolder.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/places/sidebar_rows.hpp"
#include "fsys/marks.hpp"

namespace quill {

// One tag as the section lists it.
struct TagRow {
    std::string tag;                     // exact text
    std::size_t count = 0;               // items whose tags include it, lower-cased
    std::optional<std::string> folder;   // where a click goes; none: nowhere
};

// "{} item{} tagged {}".
std::string tag_hover_text(std::size_t count, std::string_view tag);

// The folder that holds every tagged path: the deepest folder that holds
// the parent of each of them, whatever the order. None for no paths, for a
// path without a parent, for paths on different servers or under
// different mount points (`mount_points`: the local mounts), and for the
// root "/" itself, which would search the whole system.
std::optional<std::string> tag_folder(const std::vector<std::string>& paths,
                                      const std::vector<std::string>& mount_points);

// The rows of every known tag, counted once per change of the marks.
struct TagsSection {
    std::vector<TagRow> rows;
    std::optional<std::uint64_t> generation;
    // The local mount points; read once a section is first drawn.
    std::optional<std::vector<std::string>> mount_points;
    const std::vector<TagRow>& update(const Marks& marks);
};

// The mount points of this system's mount table.
std::vector<std::string> local_mount_points();

// The section's body, drawn inside the sidebar's section shell like every
// other section (the sidebar shows the section only while a tag is known):
// one row per tag. Gives (folder, tag) when a row with a folder was clicked.
std::optional<std::pair<std::string, std::string>> tag_rows(TagsSection& section, const Marks& marks, SidebarKeys& keys,
                                                             const SidebarPalette& pal);

}  // namespace quill
