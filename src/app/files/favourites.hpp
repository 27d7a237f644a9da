#pragma once
// Favourite folders in named groups: the repair of a record read at start,
// adding, removing, moving and renaming favourites and groups, where a drag
// over a group would land, and the menus and title rows the sidebar draws
// for them. Favourites are bookmarks only: nothing here touches a folder.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/colour.hpp"
#include "base/geometry.hpp"
#include "saved/files.hpp"
#include "saved/places.hpp"

namespace quill {

struct FilesEnv;
struct PaneRequests;
struct Response;

// What the sidebar is renaming: nothing, a group, or one favourite of a
// group; the text being edited; set on the frame the rename starts so the
// box takes the keyboard with its whole text selected.
struct FavEdit {
    enum class What : unsigned char { Nothing, Group, Favourite };
    What what = What::Nothing;
    std::size_t group = 0;
    std::size_t item = 0;
    std::string text;
    bool just_started = false;
    bool renaming_group(std::size_t g) const { return what == What::Group && group == g; }
    bool renaming_item(std::size_t g, std::size_t i) const { return what == What::Favourite && group == g && item == i; }
};

// A record read at start: at least one group ("Favourites"), and the
// folders pinned by earlier versions moved to the end of the first group
// unless some group holds them already.
void ensure_favourite_groups(FilesPrefs& record);

// Which folders are favourites, asked for every folder row of a list in
// every frame: the compared forms (path_key) of the favourites' paths in a
// hash set, worked out again only after favourites were added or removed
// (the functions here that do it say so) or their count changed.
class FavouriteKeys {
public:
    bool holds(const std::vector<FavGroup>& groups, std::string_view path);
    // How many times the set was worked out since the start.
    std::size_t builds() const { return builds_; }

private:
    std::uint64_t revision_ = ~std::uint64_t{0};
    std::size_t count_ = 0;
    std::size_t builds_ = 0;
    std::unordered_set<std::string> keys_;
};
// Says that favourites were added or removed somewhere.
void favourite_paths_changed();

// Inserts the folders into group g at `position` (the end when absent or
// past it), skipping those the group holds (also ones this call added).
// Returns how many went in; 0 when g is no group.
std::size_t add_paths_to_group(std::vector<FavGroup>& groups, std::size_t g, std::optional<std::size_t> position,
                               std::vector<std::string> paths);

// Add to Favourites: the folders at the end of the first group; gives the
// status text "Added to {}" or "Already in {}".
std::string add_to_favourites(std::vector<FavGroup>& groups, std::vector<std::string> paths);

// Remove from Favourites: every favourite of every group that names one of
// the folders.
void remove_from_favourites(std::vector<FavGroup>& groups, const std::vector<std::string>& paths);

// Takes group g out (never the last one); its favourites join the group
// before it (the new first group when g was first), minus those already there.
void remove_group(std::vector<FavGroup>& groups, std::size_t g);

// Moves favourite (from_g, from_i) to position to_pos of group to_g; a
// target that holds the folder already keeps its own entry.
void move_favourite(std::vector<FavGroup>& groups, std::size_t from_g, std::size_t from_i, std::size_t to_g,
                    std::size_t to_pos);

// The text a favourite row shows: its label unless blank, else the
// folder's last name, else (a root) the whole path.
std::string favourite_label(const Fav& fav);
// Its hover text: the path, or "{label}\n{path}".
std::string favourite_hover(const Fav& fav);

// A committed rename: a favourite's label trimmed (blank: the folder's
// name again), a group's name trimmed unless that leaves nothing.
void apply_favourite_rename(std::vector<FavGroup>& groups, const FavEdit& edit, const std::string& text);

// Where a drag over a group lands, given the pointer and the group's
// title area and row areas (one per favourite, or the placeholder's band
// for an empty group).
struct FavDrop {
    enum class Kind : unsigned char { Insert, Into };
    Kind kind = Kind::Insert;
    std::size_t index = 0;  // the insertion position, or the favourite dropped into
    bool operator==(const FavDrop&) const = default;
};
std::optional<FavDrop> fav_drop_target(float px, float py, const Rect& title, const std::vector<Rect>& rows,
                                       std::size_t favourites, bool item_drag);

// --- drawing ----------------------------------------------------------------

// The right-click menu bodies.
void group_title_menu(std::vector<FavGroup>& groups, FavEdit& edit, std::size_t g);
void favourite_menu(std::vector<FavGroup>& groups, FavEdit& edit, std::size_t g, std::size_t i, std::size_t panes,
                    std::size_t focused_pane, PaneRequests& out);
void move_to_group_menu(std::vector<FavGroup>& groups, std::size_t g, std::size_t i);

// The title row of a group: heading and fold arrow; returns their union.
Response group_title(std::string_view name, bool folded, Rgba arrow);
// Gives a text box that just opened the keyboard with its text selected;
// true while it acted. `unused` is what was typed in this frame that the
// box didn't take (it takes none in the frame it opens the keyboard): it
// replaces the selected text, as it would have a frame later.
bool select_all_on_start(unsigned int box_id, FavEdit& edit, std::u16string_view unused = {});
// A drop marker: a line with a small ring at its left end.
void paint_drop_marker(float left, float right, float y, Rgba colour);

}  // namespace quill
