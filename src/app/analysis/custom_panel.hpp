#pragma once
// Everything around the Custom box: the ⏷ menu (presets, recent patterns,
// examples, matching options, the image-sequence search, syntax help), the
// suggestion list under the box, whether the box has the keyboard focus,
// the "filter" pattern blocks of help pages, and the kinds menu of the file
// list's filter box.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/analysis/custom.hpp"
#include "scan/scan.hpp"

namespace quill {

struct AnalysisPage;
struct HelpState;

struct Suggestion {
    std::string label;
    std::string description;
    std::string replacement;  // the whole new text of the box
    bool operator==(const Suggestion&) const = default;
};

struct FilterExample {
    std::string_view pattern;
    std::string_view description;
};
extern const std::array<FilterExample, 9> kFilterExamples;

// One file kind of the "Show:" row and the kinds menu; its bit is its
// category number.
struct KindRow {
    std::string_view label;
    std::string_view hover;
};
extern const std::array<KindRow, 10> kKindRows;

extern const std::string_view kSyntaxHintText;

inline constexpr std::string_view kCustomInputId = "custom-filter-input";
inline constexpr std::size_t kMostSuggestions = 8;

// Completions of the extension being typed at the end of the text, in the
// order of the extension list (largest first), at most eight.
std::vector<Suggestion> extension_suggestions(std::span<const ExtStat> exts, std::string_view text,
                                              std::size_t prefix_offset, std::string_view prefix);

// The list under the box: the examples for a blank text, else the
// completions of the last term's extension (none when nothing completes).
std::vector<Suggestion> custom_suggestions(std::span<const ExtStat> exts, std::string_view text);

// Keeps the highlighted row inside a list of `count` rows (0 without rows).
unsigned clamp_suggest_index(unsigned index, std::size_t count);

// The keys the list takes before the box sees them (Down, Up, Tab without
// modifiers, consumed from the frame's input): moves the highlight and
// gives the row Tab picked.
struct FrameKeys {
    bool down = false, up = false, tab = false;
};
std::optional<unsigned> suggestion_keys(const FrameKeys& keys, unsigned& suggest_index, std::size_t count);

// A picked row: its text replaces the box's, the box keeps the focus with
// its cursor at the end, and the filter applies at once.
void pick_suggestion(CustomFilter& custom, const Suggestion& row);

// The popup under the box: one row per suggestion and the note; gives a
// clicked row.
std::optional<unsigned> suggestion_popup(float box_width, std::span<const Suggestion> rows, std::string_view text,
                                         unsigned suggest_index);
bool suggestion_row(const Suggestion& row, bool highlighted);

// The Custom box (the widget "custom-filter-input") has the keyboard focus;
// the box tells its identity each time it is drawn.
bool custom_filter_focused();
void note_custom_box_id(unsigned int id);

// The body of the ⏷ menu; gives a pattern the user picked there. Options
// that changed apply the filter at once; "Find image sequences…" opens the
// Sequences tab and starts the search.
std::optional<std::string> custom_filter_menu(AnalysisPage& page, HelpState& help);
// A button showing its text as it stands, "##" included (the toolkit's own
// buttons end their label there, and frame-number patterns hold it); its
// ID comes from the ID pushed around it.
bool literal_button(std::string_view text);
bool preset_row(const Preset& preset, bool& remove);
void save_preset_row(CustomFilter& custom);
bool recent_header(CustomFilter& custom);
bool example_row(const FilterExample& example);
void syntax_section();

// Opens the Sequences tab and starts the sequence search of the analysis.
void find_image_sequences(AnalysisPage& page);

// A fenced code block of a help page; gives the trimmed text when "Use in
// Custom filter" (blocks of the language word "filter" only) was pressed.
// "Copy" puts the text, unchanged, on the clipboard through `copy`.
struct PatternBlockButtons {
    bool copy = false;
    bool use = false;
};
std::optional<std::string> pattern_block(std::string_view language, std::string_view text,
                                         const std::function<void(const std::string&)>& copy);
void pattern_block_text(std::string_view text, float width);
PatternBlockButtons pattern_block_buttons(bool filter_block);
// The width kept for the buttons beside a block, and the code column's.
float pattern_block_button_width(std::string_view language);
float pattern_block_code_width(std::string_view language, float available);

// The kinds menu's body; gives the new mask when an entry was clicked.
std::optional<std::uint16_t> kinds_menu(std::uint16_t mask);
// The mask after a click on "All" (nothing) or on a kind's row.
std::uint16_t kinds_after_click(std::uint16_t mask, std::optional<unsigned> kind);

}  // namespace quill
