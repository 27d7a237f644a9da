#pragma once
// The commands ">" lists in a pane's path box, with their shortcuts; the
// position in the list is the command's identity. The Files workspace
// carries them out (app/files/address_commands.hpp).
#include <array>
#include <string_view>

namespace quill {

struct AddressCommand {
    std::string_view name;
    std::string_view shortcut;  // empty: none shown
};

extern const std::array<AddressCommand, 14> ADDRESS_COMMANDS;

}  // namespace quill
