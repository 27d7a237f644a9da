#include "saved/files.hpp"

#include "settings/store.hpp"

namespace quill {

std::optional<FilesPrefs> load_files_prefs(SettingsStore& store, std::string_view key) {
    return load_record<FilesPrefs>(store, key);
}

void save_files_prefs(SettingsStore& store, std::string_view key, const FilesPrefs& prefs) {
    save_record(store, key, prefs);
}

}  // namespace quill
