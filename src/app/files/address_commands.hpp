#pragma once
// What the commands ">" lists in a pane's path box do
// (app/browser/address_list.hpp lists them).
#include <cstddef>

#include "app/browser/address_list.hpp"

namespace quill {

struct FilesEnv;

// Carries out the command at the position at once; a position outside the
// list does nothing.
void run_address_command(FilesEnv& app, std::size_t position);

}  // namespace quill
