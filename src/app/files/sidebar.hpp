#pragma once
// The sidebar at the left of the Files and Remote workspaces: in Remote
// first Sites, Other Connections and Recent Servers; then Quick access, the
// favourite groups, Drives, Linux, Network & Remote, Saved searches, Recent
// and Tags. Sections only draw and fill requests; the sidebar carries them
// out after each section or at its end, in one fixed order.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/files/favourites.hpp"
#include "app/places/quick_access.hpp"
#include "app/places/sidebar_rows.hpp"
#include "base/channel.hpp"
#include "platform/network.hpp"
#include "saved/places.hpp"
#include "scan/drives.hpp"

namespace quill {

struct FilesEnv;
struct FilesPanes;
namespace gui {
struct Frame;
}

// What the sidebar keeps between frames.
struct SidebarState {
    SidebarKeys keys;
    FavEdit fav_edit;
    std::vector<QuickPlace> quick;
    std::optional<Receiver<std::vector<QuickPlace>>> quick_rx;
    std::string sites_find;
    // The favourite being dragged (group, index), while a drag runs.
    std::optional<std::pair<std::size_t, std::size_t>> fav_drag;
    Rect area;
    // The sections drawn in the last frame, by id, with their headers.
    std::vector<std::pair<std::string, Rect>> sections;
};

// The whole sidebar for this frame.
void places_sidebar(FilesEnv& app, gui::Frame& frame);

// Takes the list of Quick access once it came; repaints while it is due.
void quick_access_upkeep(SidebarState& sidebar, const gui::Frame& frame);

// F6: the keyboard from the sidebar back to the list, or from the list to
// the sidebar's first row (nothing when no row is drawn).
void toggle_sidebar_keys(FilesPanes& files, SidebarState& sidebar);

// A favourite dragged out of the sidebar and released over the area (a list
// or a tab): its folder to open; none without such a drop or when the
// dragged indices no longer name a favourite.
std::optional<std::string> take_dropped_favourite(const Rect& area, const std::vector<FavGroup>& groups);

// --- what the sections show, worked out apart from drawing -----------------

// "Data (/mnt/data)", or the mount point alone without a label.
std::string drive_title(std::string_view root, std::string_view label);

// The label of a network row: the share ("nas/media", a leading "//" and
// "smb://" dropped) or else the path.
std::string network_label(std::string_view path, std::string_view volume_label, std::string_view remote);

struct NetworkRow {
    std::string path;
    std::string label;
    std::string tooltip;
    bool offline = false;
    bool has_size = false;
    float used = 0.0f;
    bool operator==(const NetworkRow&) const = default;
};
// The network drives of the drive list (with their space), then the listed
// connections that are no such drive.
std::vector<NetworkRow> network_rows(const std::vector<Drive>& drives,
                                     const std::vector<platform::NetConnection>& connections);

// The saved sites by group name (the ungrouped first), each group's
// matching sites favourites first, then by lower-cased label.
std::vector<std::pair<std::string, std::vector<std::size_t>>> grouped_site_indices(const std::vector<SavedSite>& sites,
                                                                                   std::string_view find);
// The favourite sites, walking the groups in order.
std::vector<std::size_t> favourite_site_indices(
    const std::vector<std::pair<std::string, std::vector<std::size_t>>>& groups, const std::vector<SavedSite>& sites);
// One group's sites, favourites left out unless `keep_favourites`.
std::vector<std::size_t> group_site_indices(const std::vector<std::size_t>& group, const std::vector<SavedSite>& sites,
                                            bool keep_favourites);
// The find box shows from this many saved sites on; the text filters only
// while it shows.
inline constexpr std::size_t kSitesFindFrom = 7;
std::string_view effective_sites_find(const std::vector<SavedSite>& sites, std::string_view find);

// "{last component} on {host}" ("/" for the top folder).
std::string server_folder_label(std::string_view path);
// The labels of the Recent Servers rows: each one's server_folder_label,
// and where two rows would read the same, what tells them apart: the
// scheme, the user and the port, each only where they differ.
std::vector<std::string> recent_server_labels(const std::vector<std::string>& recent);

// Where the server sections draw indents: a group header at depth × 10,
// its sites at depth × 10 + 12 (depth: the "/" in the group's name).
inline float site_group_indent(std::string_view group) {
    return 10.0f * static_cast<float>(std::count(group.begin(), group.end(), '/'));
}

}  // namespace quill
