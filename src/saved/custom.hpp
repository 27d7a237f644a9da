#pragma once
// The "custom_filter" record: the Custom filter's recent patterns, its named
// presets and its switches. The pattern being typed is not kept.
//
// Read under the lenient policy (settings/record.hpp): a preset that can't
// be read is left out alone, and the stored text is kept aside before the
// save that replaces it. The lists are kept as read; the edits that add to
// them keep `recent` short and unique and preset names unique.
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "saved/enums.hpp"
#include "settings/record.hpp"

namespace quill {

class SettingsStore;

// A pattern saved under a name of the user's. Both fields are required.
struct Preset {
    std::string name;
    std::string pattern;
    bool operator==(const Preset&) const = default;
};

struct CustomPrefs {
    std::vector<std::string> recent;  // newest first
    std::vector<Preset> presets;      // in the order saved
    bool case_sensitive = false;
    bool match_all = false;  // every term must match (AND) instead of any (OR)
    FilterMode mode = FilterMode::Highlight;
    bool operator==(const CustomPrefs&) const = default;
};

template <>
struct RecordFields<Preset> {
    static constexpr std::string_view type_name = "Preset";
    static constexpr auto fields() {
        return std::tuple{required_field("name", &Preset::name), required_field("pattern", &Preset::pattern)};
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

// Nothing when the key is missing or its text is too broken to read. What
// was read in part or not at all is kept aside by the store before the
// next save replaces it.
std::optional<CustomPrefs> load_custom_prefs(SettingsStore& store, std::string_view key);
// False (logged) when the record could not be stored; the key keeps its
// earlier text.
bool save_custom_prefs(SettingsStore& store, std::string_view key, const CustomPrefs& prefs);

}  // namespace quill
