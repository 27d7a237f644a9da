/*
 * Ties the shared record load and save to FilesPrefs; values pass through uncorrected, so range
 * checks stay with their users.
 */
#include "saved/files.hpp"

#include "saved/lenient.hpp"
#include "settings/store.hpp"

namespace quill {

std::optional<FilesPrefs> load_files_prefs(SettingsStore& store, std::string_view key) {
    return load_saved_record<FilesPrefs>(store, key);
}

bool save_files_prefs(SettingsStore& store, std::string_view key, const FilesPrefs& prefs) {
    return save_record(store, key, prefs);
}

}  // namespace quill
