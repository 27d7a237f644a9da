#pragma once
// The file manager's state: the live desk of panes with their tabs, the
// parked desk of the other workspace, and the saved "files" record in use.
// A pane is one list with its tab strip; a tab is one place with its
// history, its listing, its arrangement and its selection.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "media/sequence/player.hpp"
#include "app/files/arrangement.hpp"
#include "fsys/folder_reader.hpp"
#include "app/files/columns_view.hpp"
#include "app/files/favourites.hpp"
#include "app/files/gallery.hpp"
#include "app/files/history.hpp"
#include "app/shell/typed_path_box.hpp"
#include "base/channel.hpp"
#include "saved/files.hpp"

namespace quill {

inline constexpr std::size_t kRecentLimit = 10;
inline constexpr std::size_t kRecentServersLimit = 8;
inline constexpr std::size_t kClosedTabsLimit = 20;
inline constexpr std::size_t kFolderLooksLimit = 500;
inline constexpr std::uint64_t kSequenceSlotLimit = 1000000;

// What an arrangement was made from: two keys have the same settings when
// everything but the generation is equal.
struct ArrangeKey {
    std::string filter;            // the display filter
    std::uint64_t generation = 0;  // of the reader the entries came from
    std::uintptr_t scan = 0;       // the loaded scan the folder sizes came from; 0: none
    bool reversed = false;
    bool show_hidden = false;
    FSort sort = FSort::Name;
    FGroup group = FGroup::None;
    bool sequences = false;
    bool operator==(const ArrangeKey&) const = default;
    bool same_settings(const ArrangeKey& other) const;
};

// The subfolder search a tab's reader runs.
struct SearchKey {
    std::string query;
    bool show_hidden = false;
    bool descend = false;
    bool operator==(const SearchKey&) const = default;
};

// A re-read after a change on disk, kept apart until it is arranged.
struct RefreshRead {
    FolderReader reader;
    std::optional<Receiver<std::pair<ArrangeKey, Arrangement>>> worker;
};

// The frames of one image-sequence row for the player: one slot per frame
// number from the first to the last, empty where a frame is missing.
struct SequenceFrames {
    std::string name;
    std::vector<std::optional<std::string>> frames;
    std::uint64_t first = 0;
    std::uint64_t step = 1;
};

struct Tab {
    explicit Tab(Location place) { history.current = std::move(place); }

    std::optional<double> changed_at;
    std::optional<FolderReader> reader;
    std::optional<RefreshRead> refresh;
    std::optional<Receiver<Arrangement>> arrange_job;
    ArrangeKey job_key;
    std::uint64_t job_count = 0;
    History history;
    DisplayOrder order;
    std::vector<GroupHeading> groups;
    std::optional<ArrangeKey> arranged;
    std::optional<SearchKey> search;
    std::map<std::uint32_t, SequenceRow> seq_rows;
    std::set<std::string> selection;
    std::optional<std::string> focused_name;
    std::optional<std::string> anchor;
    std::optional<std::string> pending_focus;
    float scroll = 0.0f;
    float view_height = 0.0f;
    std::optional<std::pair<std::uintptr_t, FolderSizes>> folder_sizes;
    bool rename_after_focus = false;
    bool scroll_to_focus = false;

    const Location& place() const { return history.current; }
    // True once a read found the tab's folder gone: nothing can be made or
    // pasted in it.
    bool folder_gone() const;
    // Reads the folder again, keeping the shown order until the new read
    // is arranged and the focused item focused.
    void reload();
    // The full paths of the selected rows in display order (a sequence row
    // counts as all its frames).
    std::vector<std::string> selected_entries() const;
    std::vector<std::string> row_members(std::uint32_t row) const;
    std::optional<std::size_t> position_of(std::string_view name) const;
    std::vector<SequenceFrames> selected_sequences() const;
    std::optional<SequenceFrames> sequence_frames(std::uint32_t row) const;
};

struct Pane {
    static Pane from_saved(const std::vector<Location>& places, std::uint64_t active, FSort sort, bool reversed,
                           FView view);
    static Pane from_saved(const PaneSave& saved) {
        return from_saved(saved.tabs, saved.active, saved.sort, saved.reversed, saved.view);
    }
    PaneSave save() const;
    FolderLook look() const { return FolderLook{view, sort, reversed, group}; }
    void set_look(const FolderLook& look);
    Tab& tab() { return tabs[current]; }
    const Tab& tab() const { return tabs[current]; }

    std::vector<Tab> tabs;
    std::size_t current = 0;
    std::string filter;
    std::uint16_t kind_mask = 0;
    bool reversed = false;
    bool search_subfolders = false;
    // What the subfolder toggle was before a tag search turned it on; it
    // comes back when that search ends, unless the user set the toggle since.
    std::optional<bool> subfolders_before_tag;
    FSort sort = FSort::Name;
    FView view = FView::Details;
    FGroup group = FGroup::None;
    // The place the folder-look pass saw last (none: not seen yet) and the
    // look it recorded there.
    std::optional<Location> seen_place;
    FolderLook seen_look;
    unsigned icon_columns = 1;
    float icon_cell_height = 100.0f;
};

// What a desk swaps when the other workspace becomes live.
struct Desk {
    std::vector<Pane> panes;
    std::vector<Location> closed_tabs;
    PaneSave second;
    DockPrefs dock;
    std::size_t focused = 0;
    float split_ratio = 0.5f;
    float preview_width = 300.0f;
    bool preview = false;
    Split split = Split::Single;
    Split last_split = Split::Vertical;
    // The desk in the saved form of the Remote desk.
    DeskSave capture() const;
};

// The file-manager share of the state, built from the saved record.
struct FilesPanes {
    explicit FilesPanes(FilesPrefs saved);

    FilesPrefs prefs;
    std::vector<Pane> panes;
    std::size_t focused = 0;
    std::vector<Location> closed_tabs;
    std::optional<Desk> parked;
    bool remote_live = false;
    // The text typed into the pane bar's path box while it is open, and
    // the pane it is typed in; a change of place or pane ends the typing.
    std::optional<std::string> typed_path;
    std::size_t typed_path_pane = 0;
    // The Columns view's listings of folders, shared by every pane.
    ColumnsCache columns_cache;
    // The lists (not the analysis dock) take the keys: the focused list is active.
    bool lists_have_keys = true;
    // Ctrl+F asks the focused pane's filter box for the keyboard.
    bool filter_focus_request = false;
    // Type to select: the prefix typed so far (lower case) and the input
    // time in seconds it was last typed at.
    std::string type_select_text;
    double type_select_time = -1e9;
    // Quick Look's window is open.
    bool quick_look_open = false;
    // Extract To's folder chooser while it is open: the archives and the
    // chooser's answer to come.
    std::optional<std::pair<std::vector<std::string>, Receiver<Result<std::optional<std::string>>>>> extract_chooser;
    // Extract To's typed folder where no chooser can be shown: the items and the box.
    std::optional<std::pair<std::vector<std::string>, TypedPath>> extract_box;
    // The tab being dragged to a new place (pane, its index now), while the
    // button is held.
    std::optional<std::pair<std::size_t, std::size_t>> tab_drag;

    Pane& pane() { return panes[focused]; }
    const Pane& pane() const { return panes[focused]; }
    Tab& tab() { return pane().tab(); }
    const Tab& tab() const { return pane().tab(); }

    // The record to save (the workspace shown is the caller's).
    FilesPrefs to_prefs() const;
    void desks_to_prefs(FilesPrefs& record) const;
    // The live desk taken out (the panes left empty until one is put in),
    // and a desk made live.
    Desk take_live_desk();
    void install_desk(Desk desk);

    // --- navigation on the focused tab ---
    void go_to(Location place);
    void go_to_and_select(Location place, const std::vector<std::string>& names);
    void open_in_new_tab(Location place);
    // What a tag click does after the sidebar's other requests: the focused
    // pane's tab shows the folder, filtered by "#{tag}" through its
    // subfolders.
    void show_tagged(const std::string& folder, const std::string& tag);
    void go_back();
    void go_forward();
    void go_up();
    void refresh();
    void enter_folder();
    void focus_name_of(const Location& place);
    void close_tab(std::size_t index);
    void close_other_tabs(std::size_t index);
    void focus_pane(std::size_t index);
    void set_split(Split mode);
    void remember_folder_looks();
    std::optional<FolderEntry> focused_entry() const;
    std::optional<std::pair<std::string, FolderEntry>> focused_item_path() const;
    std::vector<std::string> selected_entries() const { return tab().selected_entries(); }
    bool is_favourite(std::string_view path) const;
    // What is_favourite looks in, kept between frames.
    mutable FavouriteKeys favourite_keys;
};

// The first position whose name, lower-cased, begins with the text.
std::optional<std::size_t> find_typed_prefix(const DisplayOrder& order, std::string_view text, const EntryList& entries);

}  // namespace quill
