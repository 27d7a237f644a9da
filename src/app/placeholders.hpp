#pragma once
// Small stand-ins for the parts of the window that come later (the Files
// workspace, the saved workspace records, the Custom filter, the scan
// browser, the help browser, the file operations). Each holds the least the shell needs to run a frame, under
// the name its real form will have; replace each with the real module.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "filter.hpp"
#include "gui/panels.hpp"
#include "record.hpp"
#include "records.hpp"
#include "scan.hpp"
#include "settings.hpp"
#include "settings_window.hpp"
#include "app/treemap_widget.hpp"
#include "mapview.hpp"
#include "tilegpu.hpp"

namespace quill {

class App;
class SettingsStore;

// --- saved workspace records ----------------------------------------------

struct FilesPrefs {
    Workspace workspace = Workspace::Files;
    bool operator==(const FilesPrefs&) const = default;
};

struct CustomPreset {
    std::string name;
    std::string pattern;
    bool operator==(const CustomPreset&) const = default;
};

struct CustomPrefs {
    std::vector<std::string> recent;
    std::vector<CustomPreset> presets;
    bool case_sensitive = false;
    bool match_all = false;
    FilterMode mode = FilterMode::Highlight;
    bool operator==(const CustomPrefs&) const = default;
};

std::optional<FilesPrefs> load_files_prefs(SettingsStore& store, std::string_view key);
void save_files_prefs(SettingsStore& store, std::string_view key, const FilesPrefs& prefs);
std::optional<CustomPrefs> load_custom_prefs(SettingsStore& store, std::string_view key);
void save_custom_prefs(SettingsStore& store, std::string_view key, const CustomPrefs& prefs);

template <>
struct RecordFields<FilesPrefs> {
    static constexpr std::string_view type_name = "FilesPrefs";
    static constexpr auto fields() { return std::tuple{record_field("workspace", &FilesPrefs::workspace)}; }
};
template <>
struct RecordFields<CustomPreset> {
    static constexpr std::string_view type_name = "Preset";
    static constexpr auto fields() {
        return std::tuple{record_field("name", &CustomPreset::name), record_field("pattern", &CustomPreset::pattern)};
    }
};
template <>
struct RecordFields<CustomPrefs> {
    static constexpr std::string_view type_name = "CustomPrefs";
    static constexpr auto fields() {
        return std::tuple{record_field("recent", &CustomPrefs::recent), record_field("presets", &CustomPrefs::presets),
                          record_field("case_sensitive", &CustomPrefs::case_sensitive),
                          record_field("match_all", &CustomPrefs::match_all),
                          record_field("mode", &CustomPrefs::mode)};
    }
};

// --- the Files and Remote workspaces --------------------------------------

struct FilesState {
    explicit FilesState(FilesPrefs prefs) : workspace(prefs.workspace), prefs_(std::move(prefs)) {}
    Workspace workspace;
    // Swaps the live desk of panes for the other workspace's one.
    void switch_desk(Workspace to) { desk = to; }
    Workspace desk = Workspace::Files;
    FilesPrefs to_prefs() const {
        FilesPrefs p = prefs_;
        p.workspace = workspace;
        return p;
    }

private:
    FilesPrefs prefs_;
};

// --- Storage Analysis pieces ----------------------------------------------

struct CustomFilter {
    std::string text;  // the pattern being typed
    CustomPrefs prefs;
    std::optional<std::string> error;
    bool show_request = false;
    bool focus_request = false;
    bool focused = false;  // the input had the keyboard focus in the last frame
};

struct ScanState {
    std::shared_ptr<ScanProgress> progress;
    std::shared_ptr<LiveNode> live;
    bool running() const { return progress && !progress->done.load(); }
};

// The reduced tree of Show matches only, with its map to the full tree.
struct FilteredView {
    std::shared_ptr<const ScanNode> tree;
    std::shared_ptr<const FilteredIndex> index;
};

enum class BrowserLayout : std::uint8_t { List, Icons, Columns, Tree };

struct Browser {
    BrowserLayout layout = BrowserLayout::List;
};

struct Dock {};

// The windows of item commands; the workspace keys wait while one of them
// asks something.
struct Ops {
    bool confirm_open = false;        // a Delete or Empty Folder confirmation
    bool rename_open = false;         // the rename box
    bool batch_rename_open = false;   // the batch rename window
    bool clash_question_waiting = false;
    std::optional<std::string> status;
    bool blocks_workspace_keys() const {
        return confirm_open || rename_open || batch_rename_open || clash_question_waiting;
    }
};

// --- help browser -----------------------------------------------------------

struct HelpState {
    bool open = false;
    std::string page;
    bool hovered = false;  // the pointer was over the help window in the last frame
};

void help_open_page(HelpState& help, std::string_view page);
// Draws the help window while it is open; returns the pattern of a "Use in
// Custom filter" press (never, in this stand-in).
std::optional<std::string> help_window(HelpState& help, const std::string& renderer_text, bool is_admin);

}  // namespace quill
