#pragma once
// The commands ">" lists in a pane's path box, with their shortcuts; the
// position in the list is the command's identity.
#include <array>
#include <cstddef>
#include <string_view>

namespace quill {

class App;

struct AddressCommand {
    std::string_view name;
    std::string_view shortcut;  // empty: none shown
};

extern const std::array<AddressCommand, 14> ADDRESS_COMMANDS;

// Carries out the command at the position at once; a position outside the
// list does nothing.
void run_address_command(App& app, std::size_t position);

}  // namespace quill
