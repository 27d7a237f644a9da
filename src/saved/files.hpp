#pragma once
// The "files" record: what the file manager keeps across runs. The
// workspace on screen, the panes and tabs of the Files desk (the Remote desk
// whole in `remote_desk`), the sidebar's places, the list and view options,
// the dock, the preview pane, single folders' looks and the player.
//
// Read under the lenient policy (settings/record.hpp): a damaged part
// falls back alone, and the stored text is kept aside before the save that
// replaces it.
// Values are kept as read; saved/corrections.hpp brings them into range
// where they are used.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "saved/enums.hpp"
#include "saved/panels.hpp"
#include "saved/panes.hpp"
#include "saved/places.hpp"
#include "settings/record.hpp"

namespace quill {

class SettingsStore;

struct FilesPrefs {
    Workspace workspace = Workspace::Files;
    std::vector<Location> tabs;  // the Files desk's first pane; empty: one tab at the home folder
    std::uint64_t active = 0;
    std::vector<std::string> pinned;  // pinned by earlier versions; moved into the first group at start
    std::vector<FavGroup> favourites;
    std::vector<std::string> servers;
    std::vector<SavedSite> sites;
    bool sequences = true;
    std::vector<SavedSearch> searches;
    std::vector<UserApp> apps;
    PlayerPrefs player;
    std::vector<std::string> recent;          // newest first; ten are kept
    std::vector<std::string> recent_servers;  // newest first; eight are kept
    FSort sort = FSort::Name;
    bool reversed = false;
    bool show_hidden = false;
    float sidebar_width = 210.0f;
    Density density = Density::Comfortable;
    std::array<float, 3> col_widths{92.0f, 150.0f, 150.0f};  // Size, Type, Date modified
    DockPrefs dock;
    Split split = Split::Single;
    Split last_split = Split::Vertical;
    float split_ratio = 0.5f;
    PaneSave second;  // kept while one pane is shown
    bool preview = false;
    float preview_width = 300.0f;
    FView view = FView::Details;
    float icon_size = 96.0f;
    bool remember_looks = true;
    std::vector<std::pair<std::string, FolderLook>> folder_looks;  // newest first
    std::optional<FolderLook> base_look;
    DeskSave remote_desk;
    // Network shares mounted again at every start ("smb://server/share").
    std::vector<std::string> reconnect_shares;
    bool operator==(const FilesPrefs&) const = default;
};

template <>
struct RecordFields<FilesPrefs> {
    static constexpr std::string_view type_name = "FilesPrefs";
    static constexpr auto fields() {
        using F = FilesPrefs;
        return std::tuple{record_field("workspace", &F::workspace),
                          record_field("tabs", &F::tabs),
                          record_field("active", &F::active),
                          record_field("pinned", &F::pinned),
                          record_field("favourites", &F::favourites),
                          record_field("servers", &F::servers),
                          record_field("sites", &F::sites),
                          record_field("sequences", &F::sequences),
                          record_field("searches", &F::searches),
                          record_field("apps", &F::apps),
                          record_field("player", &F::player),
                          record_field("recent", &F::recent),
                          record_field("recent_servers", &F::recent_servers),
                          record_field("sort", &F::sort),
                          record_field("reversed", &F::reversed),
                          record_field("show_hidden", &F::show_hidden),
                          record_field("sidebar_width", &F::sidebar_width),
                          record_field("density", &F::density),
                          record_field("col_widths", &F::col_widths),
                          record_field("dock", &F::dock),
                          record_field("split", &F::split),
                          record_field("last_split", &F::last_split),
                          record_field("split_ratio", &F::split_ratio),
                          record_field("second", &F::second),
                          record_field("preview", &F::preview),
                          record_field("preview_width", &F::preview_width),
                          record_field("view", &F::view),
                          record_field("icon_size", &F::icon_size),
                          record_field("remember_looks", &F::remember_looks),
                          record_field("folder_looks", &F::folder_looks),
                          record_field("base_look", &F::base_look),
                          record_field("remote_desk", &F::remote_desk),
                          record_field("reconnect_shares", &F::reconnect_shares)};
    }
};

// Nothing when the key is missing or its text is too broken to read. What
// was read in part or not at all is kept aside by the store before the
// next save replaces it.
std::optional<FilesPrefs> load_files_prefs(SettingsStore& store, std::string_view key);
// False (logged) when the record could not be stored; the key keeps its
// earlier text.
bool save_files_prefs(SettingsStore& store, std::string_view key, const FilesPrefs& prefs);

}  // namespace quill
