#pragma once
// The keyboard of the Files and Remote lists: `files_keys` takes the first
// list key of the frame that matches a fixed sequence of tests and answers
// one `ListKey`; the page keys read before it (dock, filter, path, split,
// preview, the mouse's Back and Forward buttons, the Remote workspace's
// transfer keys); and what each list key does to the focused pane: focus
// and range moves, type to select, tabs, panes and commands.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "app/commands/pane_requests.hpp"
#include "gui/input.hpp"

namespace quill {

struct FilesEnv;
struct FilesPanes;
struct Tab;
namespace gui {
struct Frame;
}

enum class ListKeyKind : std::uint8_t {
    Step,
    Jump,
    Page,
    Activate,
    Up,
    Back,
    Forward,
    SelectAll,
    SelectNone,
    NewTab,
    CloseTab,
    ReopenClosedTab,
    CycleTab,
    Refresh,
    ToggleHidden,
    Command,
    NewFolder,
    Undo,
    Redo,
    OtherPane,
    SwapPanes,
    TypeText,
};

inline constexpr std::int64_t kLastRow = std::numeric_limits<std::int64_t>::max();

// One list key: Step a signed row count, Jump 0 or kLastRow, Page ±1,
// CycleTab +1 (next) or -1 (previous) in `amount`; Command its command;
// TypeText its text. `shift` is whether Shift was held (moves extend).
struct ListKey {
    ListKeyKind kind = ListKeyKind::Step;
    std::int64_t amount = 0;
    FilesCommand command;
    std::string text;
    bool shift = false;
    bool operator==(const ListKey&) const = default;
};

// What the list keys depend on besides the input.
struct ListKeyFacts {
    bool quick_look_open = false;
    bool icons = false;
    unsigned icon_columns = 1;
    bool columns = false;
    bool focused_is_folder = false;
    bool gallery = false;
};

// The first matching list key of the frame, consumed; none otherwise.
std::optional<ListKey> files_keys(gui::FrameInput& input, const ListKeyFacts& facts);

// The page shortcuts, in this order, each consumed when pressed.
struct PageKeys {
    bool path = false;     // Ctrl+L, Alt+D, else F4
    bool filter = false;   // Ctrl+F
    bool dock = false;     // Ctrl+J
    bool split = false;    // Ctrl+backslash
    bool preview = false;  // Alt+P
};
PageKeys page_keys(gui::FrameInput& input);

// The Remote workspace's keys: Ctrl+Alt+T; with two panes F5 and F6.
std::optional<FilesCommand> remote_keys(gui::FrameInput& input, bool two_panes);

// True when the text holds a character that is not white space.
bool has_visible_char(std::string_view text);

// One pane or two: Single remembers the split and goes to one pane, else
// back to the remembered split (Vertical when that is Single).
void toggle_split(FilesPanes& files);

// With exactly two panes they trade places, the focus following its pane.
void swap_panes(FilesPanes& files);

// F6: the keyboard goes to the sidebar's first row, or back to the list.
void toggle_sidebar_keyboard(FilesEnv& app);

// Rows per page of the focused pane's view.
std::int64_t rows_per_page(const FilesPanes& files, bool compact);

// Focus moves on a tab: by rows, to a position, by pages of rows; Shift
// extends the selection from the anchor.
void move_focus_by(Tab& tab, std::int64_t rows, bool extend);
void move_focus_to(Tab& tab, std::int64_t position, bool extend);
void move_focus_by_page(Tab& tab, std::int64_t rows, bool extend);
// The row at the position becomes focused, the only one selected and the anchor.
void select_row(Tab& tab, std::int64_t position);

// Type to select: appends the text (lower-cased) to the typed prefix, or
// starts it anew after a pause of more than a second, and selects the
// first row whose name begins with it.
void type_to_select(FilesPanes& files, std::string_view text, double now);

// Carries out one list key on the focused pane, filling the page's requests.
void run_list_key(FilesEnv& app, const ListKey& key, PaneRequests& requests);

// The page's keys for one frame, in their order; the requests are then
// applied. Nothing while a dialog of the workspace is open. First it takes
// the answers of the windows the commands opened (files_command_upkeep).
void files_page_keys(FilesEnv& app, gui::Frame& frame, bool pointer_over_pane);

}  // namespace quill
