#pragma once
// The desktop's light or dark preference, for the "System" theme.
#include <optional>
#include <string_view>

namespace quill::platform {

// What a GTK_THEME value says: dark for a name ending in ":dark" or holding
// "-dark"/"Dark", light for any other name, nothing when empty.
std::optional<bool> theme_name_is_dark(std::string_view gtk_theme);

// What a `gsettings get org.gnome.desktop.interface color-scheme` answer
// says: 'prefer-dark' dark, 'prefer-light' light; 'default' (no preference)
// says nothing, so the program's own default, dark, holds.
std::optional<bool> color_scheme_is_dark(std::string_view answer);

// Asks the desktop once (GTK_THEME, then the GNOME colour scheme through
// gsettings, at most one second); nothing when it does not say.
std::optional<bool> desktop_prefers_dark();

}  // namespace quill::platform
