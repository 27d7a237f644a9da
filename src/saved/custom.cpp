/*
 * Ties the shared record load and save to CustomPrefs, so loading handles damaged text as other
 * saved records do.
 */
#include "saved/custom.hpp"

#include "saved/lenient.hpp"
#include "settings/store.hpp"

namespace quill {

std::optional<CustomPrefs> load_custom_prefs(SettingsStore& store, std::string_view key) {
    return load_saved_record<CustomPrefs>(store, key);
}

bool save_custom_prefs(SettingsStore& store, std::string_view key, const CustomPrefs& prefs) {
    return save_record(store, key, prefs);
}

}  // namespace quill
