#pragma once
// On/off flags kept with the toolkit's own saved state (its ini text), such
// as which sidebar sections are folded. The toolkit saves no per-widget
// memory by itself, so these travel in a settings section of their own.
#include <optional>

struct ImGuiContext;

namespace quill::gui {

// Adds the flags' section to the context's saved state; call right after
// the context is made, before its saved state is read.
void install_persisted_flags(ImGuiContext* context);

// The flag stored under the key in the current context; none when nothing
// is stored yet.
std::optional<bool> persisted_flag(unsigned int key);
// Stores the flag and marks the saved state as changed.
void set_persisted_flag(unsigned int key, bool value);

}  // namespace quill::gui
