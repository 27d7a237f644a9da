#pragma once
// Where the file manager's panes stand and how folders are shown: the place
// of a tab, a pane, a whole desk and a folder's look. They are kept inside
// the "files" record: the Files desk in its own fields, the Remote desk as
// one DeskSave.
//
// Paths are the bytes the system gave; the notation writes those that are
// not UTF-8 with \xHH escapes and reads them back to the same bytes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "saved/enums.hpp"
#include "saved/panels.hpp"
#include "settings/record.hpp"

namespace quill {

// The place of one tab: the Computer page (which lists the drives) or a
// folder (a local one, one inside an archive, or a server folder in its
// address form). Written Computer or Dir("…").
struct Location {
    std::optional<std::string> dir;  // none: the Computer page

    static Location computer() { return {}; }
    static Location folder(std::string path) { return Location{std::move(path)}; }
    bool is_computer() const { return !dir; }
    bool operator==(const Location&) const = default;
};

template <>
struct RecordCodec<Location> {
    static RecordStatus write(RecordWriter& out, const Location& value);
    // An identifier other than Computer and Dir fails naming both.
    static RecordStatus read(RecordReader& in, Location& value);
};

// One pane: its tabs, the current one, its sort and its layout. A pane's
// grouping is not kept: folder looks set it.
struct PaneSave {
    std::vector<Location> tabs;
    std::uint64_t active = 0;  // past the last tab: the last tab
    FSort sort = FSort::Name;
    bool reversed = false;
    FView view = FView::Details;
    bool operator==(const PaneSave&) const = default;
};

// How one folder is shown.
struct FolderLook {
    FView view = FView::Details;
    FSort sort = FSort::Name;
    bool reversed = false;
    FGroup group = FGroup::None;
    bool operator==(const FolderLook&) const = default;
};

// The Remote workspace's desk. The zero ratio and width stand for "not set"
// (saved/corrections.hpp); an empty `first.tabs` is a desk never shown.
struct DeskSave {
    PaneSave first;
    PaneSave second;  // kept while one pane is shown
    bool two = false;
    Split split = Split::Single;
    Split last_split = Split::Single;
    float split_ratio = 0.0f;
    bool preview = false;
    float preview_width = 0.0f;
    DockPrefs dock;
    TransferPrefs transfers;
    bool operator==(const DeskSave&) const = default;
};

template <>
struct RecordFields<PaneSave> {
    static constexpr std::string_view type_name = "PaneSave";
    static constexpr auto fields() {
        return std::tuple{record_field("tabs", &PaneSave::tabs), record_field("active", &PaneSave::active),
                          record_field("sort", &PaneSave::sort), record_field("reversed", &PaneSave::reversed),
                          record_field("view", &PaneSave::view)};
    }
};
template <>
struct RecordFields<FolderLook> {
    static constexpr std::string_view type_name = "FolderLook";
    static constexpr auto fields() {
        return std::tuple{record_field("view", &FolderLook::view), record_field("sort", &FolderLook::sort),
                          record_field("reversed", &FolderLook::reversed), record_field("group", &FolderLook::group)};
    }
};
template <>
struct RecordFields<DeskSave> {
    static constexpr std::string_view type_name = "DeskSave";
    static constexpr auto fields() {
        return std::tuple{record_field("first", &DeskSave::first),
                          record_field("second", &DeskSave::second),
                          record_field("two", &DeskSave::two),
                          record_field("split", &DeskSave::split),
                          record_field("last_split", &DeskSave::last_split),
                          record_field("split_ratio", &DeskSave::split_ratio),
                          record_field("preview", &DeskSave::preview),
                          record_field("preview_width", &DeskSave::preview_width),
                          record_field("dock", &DeskSave::dock),
                          record_field("transfers", &DeskSave::transfers)};
    }
};

}  // namespace quill
