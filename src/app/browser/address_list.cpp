/*
 * Defines the table of path-box commands as constant data, with no code that runs them.
 */
#include "app/browser/address_list.hpp"

namespace quill {

// Row order matters: inserting a row shifts the identity of each one after it.
const std::array<AddressCommand, 14> ADDRESS_COMMANDS = {{
    {"New Folder", "Ctrl+Shift+N"},
    {"New Tab", "Ctrl+T"},
    {"Split View: one or two panes", "Ctrl+\\"},
    {"Swap Panes", "Ctrl+U"},
    {"Icons or Details View", ""},
    {"Preview Pane", "Alt+P"},
    {"Show or Hide Hidden Items", ""},
    {"Analysis Dock", "Ctrl+J"},
    {"Analyse This Folder", ""},
    {"Storage Analysis Workspace", "Ctrl+3"},
    {"Connect to Server…", ""},
    {"Open Templates Folder", ""},
    {"Settings", ""},
    {"Help Centre", "F1"},
}};

}  // namespace quill
