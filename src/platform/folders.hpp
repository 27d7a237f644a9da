#pragma once
// The user's standard folders as the rest of the program needs them.
#include <optional>
#include <string>

namespace quill::platform {

// The user's roaming application-data folder: $APPDATA when set, else
// $XDG_CONFIG_HOME (when it is an absolute path), else ~/.config.
// Nothing when no home folder is known either.
std::optional<std::string> roaming_app_data_folder();

// The user's home folder: $USERPROFILE when set, else $HOME, else the
// account's home folder from the user database.
std::optional<std::string> home_folder();

}  // namespace quill::platform
