#pragma once
// The Custom name filter and the filter in force: the box's text and its
// compile error, the pending edit of the typing delay, the saved record
// (recent patterns, presets, case, match-all, Highlight or Only), and the
// filter settings that the map, the lists and the filter job read. Compiling a
// text into those settings and keeping the recent list live here; the controls
// that edit them are the filter bar's.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "saved/custom.hpp"
#include "scan/filter.hpp"

namespace quill {

using FilterClock = std::chrono::steady_clock;

// The pattern is applied this long after the last edit of the box.
inline constexpr std::chrono::milliseconds kCustomTypingDelay{220};
// Recent patterns kept, newest first.
inline constexpr std::size_t kRecentPatterns = 12;

struct CustomFilter {
    std::string text;  // the pattern being typed
    CustomPrefs prefs;  // recent, presets, case_sensitive, match_all, mode
    std::optional<std::string> error;  // the last compile error of `text`, as its sentence
    std::optional<FilterClock::time_point> edited_at;  // an edit not applied yet
    bool show_request = false;   // the Custom box row is shown
    bool focus_request = false;  // give the box the keyboard focus next frame
    bool focused = false;        // the input had the keyboard focus in the last frame
    bool cursor_to_end = false;  // a picked suggestion: the box's cursor goes to the end
    unsigned suggest_index = 0;  // highlighted row of the suggestion list
    std::string preset_name;     // the "Preset name" box of the menu
    FilterSpec filter;           // the filter in force
    // How the filter's folder is shown beside the box: its path below the
    // scanned folder.
    std::string folder_label;
};

// Replaces the box's text, shows the box, applies the pattern at once and
// puts it at the front of the recent patterns. The pattern then matches in
// every folder.
void set_custom_filter(CustomFilter& custom, const std::string& pattern);

// The same, with the pattern matching only the files directly in one folder
// of the full tree, shown as `label`.
void set_custom_filter_in(CustomFilter& custom, const std::string& pattern, NodePath folder, std::string label);

// The pattern matches in every folder again.
void clear_filter_folder(CustomFilter& custom);

// Compiles the box's text with the case and match-all switches: on success
// its pattern (none when it has no terms, and then no folder either) replaces
// the current one; on an error the error is kept and the last valid pattern
// stays in force.
void apply_custom_filter(CustomFilter& custom);

// The trimmed text goes to the front of the recent patterns unless it is
// empty or does not compile; equal entries go, at most twelve stay.
void remember_recent_pattern(CustomFilter& custom);

// An edit of the box at `now`: the text is compiled only to show or clear
// its error, and the edit waits for the typing delay.
void note_custom_edit(CustomFilter& custom, FilterClock::time_point now);

// Applies a pending edit once the typing delay has passed since it; else
// gives how long is left (nothing when no edit is pending or it was
// applied now).
std::optional<std::chrono::milliseconds> run_typing_delay(CustomFilter& custom, FilterClock::time_point now);

// The box's ✖: an empty text, no error or pending edit, no pattern, no folder.
void clear_custom_text(CustomFilter& custom);

// "Clear filters": the Custom text as ✖ clears it, and no sizes or kinds.
void clear_all_filters(CustomFilter& custom);

// The Custom toggle's label: "🔍 Custom" while no pattern is in force or the
// box is open, else with the first 28 characters of the trimmed pattern and
// "…" when it is longer.
std::string custom_toggle_label(const CustomFilter& custom);

// "Save as preset" may be pressed: a text that is not blank and compiles.
bool can_save_preset(const CustomFilter& custom);
// Saves the trimmed text under the trimmed preset name (the pattern itself
// when that is empty), replacing a preset of exactly that name at the end.
void save_preset(CustomFilter& custom);

// The first `count` characters (code points) of a text.
std::string first_characters(std::string_view text, std::size_t count);

}  // namespace quill
