#include "saved/custom.hpp"

#include "settings/store.hpp"

namespace quill {

std::optional<CustomPrefs> load_custom_prefs(SettingsStore& store, std::string_view key) {
    return load_record<CustomPrefs>(store, key);
}

void save_custom_prefs(SettingsStore& store, std::string_view key, const CustomPrefs& prefs) {
    save_record(store, key, prefs);
}

}  // namespace quill
