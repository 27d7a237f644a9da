#pragma once
// The "custom_filter" record: the Custom filter's recent patterns, its named
// presets and its switches.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "saved/enums.hpp"
#include "settings/record.hpp"

namespace quill {

class SettingsStore;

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

// Nothing when the key is missing or its text can't be read.
std::optional<CustomPrefs> load_custom_prefs(SettingsStore& store, std::string_view key);
void save_custom_prefs(SettingsStore& store, std::string_view key, const CustomPrefs& prefs);

}  // namespace quill
