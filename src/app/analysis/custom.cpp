/*
 * Turns the text of the Custom box into the filter in force, by two paths. Typing goes through
 * note_custom_edit, which stamps the edit, and then run_typing_delay, which applies the text once
 * the stamp is old enough; a ready pattern goes through set_custom_filter, which applies it at
 * once. Both paths end in apply_custom_filter, which drops the stamp and updates either
 * custom.error or the filter. Remembering a pattern and saving a preset both refuse a text while
 * custom.error is set, so they rely on a compile having run since the text changed.
 */
#include "app/analysis/custom.hpp"

#include <algorithm>
#include <memory>

#include "base/utf8.hpp"
#include "scan/pattern.hpp"

namespace quill {

void apply_custom_filter(CustomFilter& custom) {
    // Cleared even when the compile fails below; otherwise run_typing_delay would compile the same
    // bad text again on each call.
    custom.edited_at.reset();
    auto compiled = Pattern::compile(custom.text, custom.prefs.case_sensitive, custom.prefs.match_all);
    if (!compiled) {
        custom.error = compiled.error().message;
        return;
    }
    custom.error.reset();
    if (compiled->include.empty() && compiled->exclude.empty()) {
        custom.filter.pattern.reset();
        clear_filter_folder(custom);
    } else custom.filter.pattern = std::make_shared<const Pattern>(std::move(*compiled));
}

void remember_recent_pattern(CustomFilter& custom) {
    const std::string text(trim_unicode(custom.text));
    if (text.empty() || custom.error) return;
    auto& recent = custom.prefs.recent;
    // Erasing first makes a reused pattern move instead of appearing twice: a, b, c with b used
    // again becomes b, a, c.
    std::erase(recent, text);
    recent.insert(recent.begin(), text);
    if (recent.size() > kRecentPatterns) recent.resize(kRecentPatterns);
}

void set_custom_filter(CustomFilter& custom, const std::string& pattern) {
    clear_filter_folder(custom);
    custom.text = pattern;
    custom.show_request = true;
    apply_custom_filter(custom);
    remember_recent_pattern(custom);
}

void set_custom_filter_in(CustomFilter& custom, const std::string& pattern, NodePath folder, std::string label) {
    // Must come first, since it clears the folder and its label.
    set_custom_filter(custom, pattern);
    if (!custom.filter.pattern) return;
    custom.filter.folder = std::move(folder);
    custom.folder_label = std::move(label);
}

void clear_filter_folder(CustomFilter& custom) {
    custom.filter.folder.reset();
    custom.folder_label.clear();
}

void note_custom_edit(CustomFilter& custom, FilterClock::time_point now) {
    custom.edited_at = now;
    auto compiled = Pattern::compile(custom.text, custom.prefs.case_sensitive, custom.prefs.match_all);
    if (compiled) custom.error.reset();
    else custom.error = compiled.error().message;
}

std::optional<std::chrono::milliseconds> run_typing_delay(CustomFilter& custom, FilterClock::time_point now) {
    if (!custom.edited_at) return std::nullopt;
    const auto passed = now - *custom.edited_at;
    // 150.4 ms after an edit, 69.6 ms of the 220 are left and 70 is returned.
    if (passed >= kCustomTypingDelay) {
        apply_custom_filter(custom);
        return std::nullopt;
    }
    // Rounded up, so the repaint never comes a moment too early.
    return std::chrono::ceil<std::chrono::milliseconds>(kCustomTypingDelay - passed);
}

void clear_custom_text(CustomFilter& custom) {
    custom.text.clear();
    custom.error.reset();
    custom.edited_at.reset();
    custom.filter.pattern.reset();
    clear_filter_folder(custom);
}

void clear_all_filters(CustomFilter& custom) {
    clear_custom_text(custom);
    custom.filter.min_size = 0;
    custom.filter.max_size = 0;
    custom.filter.categories = 0;
}

std::string first_characters(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    // Each decode_utf8 call moves pos past one character, so the cut doesn't fall inside a
    // multi-byte one.
    for (std::size_t n = 0; n < count && pos < text.size(); ++n) decode_utf8(text, pos);
    return std::string(text.substr(0, pos));
}

std::string custom_toggle_label(const CustomFilter& custom) {
    constexpr std::string_view kPlain = "\U0001F50D Custom";
    constexpr std::size_t kShown = 28;
    if (!custom.filter.pattern || custom.show_request) return std::string(kPlain);
    const std::string_view trimmed = trim_unicode(custom.filter.pattern->text);
    std::string label = std::string(kPlain) + ": " + first_characters(trimmed, kShown);
    // Sizes are in bytes: the cut text is shorter only when characters were left out, so a pattern
    // of exactly 28 gets no ellipsis.
    if (first_characters(trimmed, kShown).size() < trimmed.size()) label += "\u2026";
    return label;
}

bool can_save_preset(const CustomFilter& custom) {
    return !trim_unicode(custom.text).empty() && !custom.error;
}

void save_preset(CustomFilter& custom) {
    if (!can_save_preset(custom)) return;
    const std::string pattern(trim_unicode(custom.text));
    std::string name(trim_unicode(custom.preset_name));
    if (name.empty()) name = pattern;
    auto& presets = custom.prefs.presets;
    std::erase_if(presets, [&](const Preset& p) { return p.name == name; });
    presets.push_back(Preset{name, pattern});
    custom.preset_name.clear();
}

}  // namespace quill
