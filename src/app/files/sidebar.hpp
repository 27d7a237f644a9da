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

// A row of Network & Remote.
struct NetworkRow {
    std::string path;
    std::string label;
    std::string tooltip;
    bool offline = false;
    bool has_size = false;
    float used = 0.0f;
    bool operator==(const NetworkRow&) const = default;
};

// The saved sites as the sidebar lists them, worked out again only after
// they changed: the sites themselves (the rows show this copy for the rest
// of the frame), those whose address reads as a server's, and the roots of
// those servers, sorted.
struct SiteList {
    KeptFrom<std::vector<SavedSite>> from;
    std::vector<std::size_t> listed;
    std::vector<std::string> roots;
    std::uint64_t version = 0;  // counts the changes
    const std::vector<SavedSite>& sites() const { return from.input<0>(); }
    bool saved_root(std::string_view root) const { return std::binary_search(roots.begin(), roots.end(), root); }
};

// The rows of Network & Remote for the drives, the connections listed and
// the shares to reconnect they came from, with their places.
struct NetworkList {
    KeptFrom<std::vector<Drive>, std::vector<platform::NetConnection>, std::vector<std::string>> from;
    std::vector<NetworkRow> rows;
    ListPlaces places;
    std::uint64_t version = 0;  // counts the changes
};

// The entries of the Sites section top to bottom: the favourite sites and
// a gap under them (without a find text), then by group the ungrouped sites,
// each group's title and, while it is open, its sites.
struct SiteEntry {
    enum class Kind : unsigned char { Site, Gap, Group };
    Kind kind = Kind::Site;
    std::size_t index = 0;  // the site, or the group in `groups`
    float indent = 0;
};
struct SitesSection {
    // The site list's version, the find text, the folds' count and the
    // toolkit context (that keeps the folds) they were worked out for.
    KeptFrom<std::uint64_t, std::string, std::uint64_t, const void*> from;
    std::vector<std::pair<std::string, std::vector<std::size_t>>> groups;
    std::vector<std::size_t> shown_counts;  // each group's sites as its title counts them
    std::vector<SiteEntry> entries;
    ListPlaces places;
};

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
    // The saved lists' rows worked out ahead of drawing (sorted, grouped,
    // labelled as a whole), kept until what they came from changes.
    NetworkList network;
    SiteList sites;
    SitesSection sites_section;
    std::uint64_t site_folds = 0;  // counts the folds of site groups
    KeptFrom<std::vector<std::string>> recent_servers_from;
    std::vector<std::string> recent_server_rows;  // the labels
    std::vector<std::size_t> recent_servers_listed;  // those whose address reads as a server's
    KeptFrom<std::vector<std::string>, std::uint64_t> shares_from;  // the shares and the network rows' version
    std::vector<std::size_t> shares_shown;  // the shares that no network row shows already
    // How many of those rows were worked out since the start.
    std::size_t rows_built = 0;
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
