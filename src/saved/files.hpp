#pragma once
// The "files" record: what the file manager keeps across runs, which is the
// workspace the window was last in.
#include <optional>
#include <string_view>

#include "saved/enums.hpp"
#include "settings/record.hpp"

namespace quill {

class SettingsStore;

struct FilesPrefs {
    Workspace workspace = Workspace::Files;
    bool operator==(const FilesPrefs&) const = default;
};

template <>
struct RecordFields<FilesPrefs> {
    static constexpr std::string_view type_name = "FilesPrefs";
    static constexpr auto fields() { return std::tuple{record_field("workspace", &FilesPrefs::workspace)}; }
};

// Nothing when the key is missing or its text can't be read.
std::optional<FilesPrefs> load_files_prefs(SettingsStore& store, std::string_view key);
void save_files_prefs(SettingsStore& store, std::string_view key, const FilesPrefs& prefs);

}  // namespace quill
