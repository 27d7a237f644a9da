#pragma once
// The path box of a Files pane: the one-line text box the pane bar shows
// while a place is typed, with its list of suggestions under it (folders of
// the folder being typed, favourites, recent places, ">" commands and "@"
// favourites), Tab completion and what Enter, a click or Escape do.
//
// Typed text is only ever parsed into a place or matched against the fixed
// table of address commands: nothing typed here starts a program.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/browser/addr.hpp"
#include "fsys/folder_reader.hpp"
#include "base/geometry.hpp"

namespace quill {

struct BrowserEnv;
namespace gui {
struct Frame;
}

// What choosing a suggestion does: run an address command, or go to (or,
// for a folder suggestion ending in "/", type on into) a text.
struct SuggestionAction {
    std::optional<std::uint8_t> command;  // an index into ADDRESS_COMMANDS
    std::string target;                   // without a command: the text to go to
    bool operator==(const SuggestionAction&) const = default;
};

// One row of the list under the box.
struct PathSuggestion {
    std::string label;
    std::string detail;  // empty for a folder suggestion
    SuggestionAction action;
    bool operator==(const PathSuggestion&) const = default;
};

inline bool suggestions_equal(const std::vector<PathSuggestion>& a, const std::vector<PathSuggestion>& b) { return a == b; }

// What the rows are built from besides the typed text.
struct SuggestionSources {
    // Every favourite, group by group in the sidebar's order: (name, folder).
    std::vector<std::pair<std::string, std::string>> favourites;
    std::vector<std::string> recent;  // folders, in their stored order
    bool show_hidden = false;
    const EntryList* entries = nullptr;  // what was read of the listed folder so far
};

// The folder whose subfolders the text suggests; none before any "/" and
// for ">" and "@" texts.
std::optional<std::string> suggestion_folder(std::string_view typed, const TypedPathLookups& lookups);

// The rows for the typed text: ">" commands, "@" favourites, or at most 40
// folder rows followed by favourites and recent places, 60 rows in all.
std::vector<PathSuggestion> build_suggestions(std::string_view typed, const SuggestionSources& sources,
                                          const TypedPathLookups& lookups);

// Tab: the selected row's target, else the one folder row (with "/"), else
// the folder rows' common beginning when it is longer than the typed name.
std::optional<std::string> complete_typed(std::string_view typed, const std::vector<PathSuggestion>& rows,
                                          std::optional<std::size_t> selected, const TypedPathLookups& lookups);

// The box's own state: the suggestions under it and where the keyboard
// goes. The typed text itself is the caller's (the pane bar's
// `FilesPanes::typed_path`), handed to each call.
struct PathBoxState {
    bool just_opened = false;
    bool refocus = false;        // the box asks for the keyboard next frame
    bool cursor_to_end = false;  // ... with the cursor at the end of the text
    int caret = 0;               // where the cursor was last frame
    bool under_dialog = false;   // a dialog over the window had the keys
    std::optional<int> restore_caret;  // ... the cursor to put back once it closed
    std::optional<std::size_t> selected;
    std::vector<PathSuggestion> rows;
    std::optional<std::string> rows_text;
    std::optional<std::string> listed_folder;
    std::optional<FolderReader> reader;  // dropping it asks its thread to stop
    std::optional<Rect> list_rect;

    void reset_suggestions() {
        selected.reset();
        rows.clear();
        rows_text.reset();
        listed_folder.reset();
        reader.reset();
    }
    bool reading() const { return reader && !reader->done; }
};

// The box for a pane, while a place is typed into `typed_text` (which
// holds a text; the box ends the typing by emptying it): a place to show
// in the pane's current tab, or nothing. `here` is the place the pane
// shows, where relative text is read.
std::optional<Location> path_box(BrowserEnv& app, std::optional<std::string>& typed_text, float width, std::size_t pane,
                                 const Location& here);

// Ends editing (`typed_text` emptied) and acts on the text: a place to go
// to, or nothing (an error then shows in the status line); a bare server
// address is connected to, to open in the pane.
std::optional<Location> submit_typed_path(BrowserEnv& app, std::optional<std::string>& typed_text, std::string text,
                                          std::size_t pane, const Location& here);

// Once a frame from the Files update: drops a reading nobody types for
// (`typed_text` empty) and asks for frames while the listed folder is
// still being read.
void path_box_upkeep(BrowserEnv& app, const std::optional<std::string>& typed_text, const gui::Frame& frame);

}  // namespace quill
