#pragma once
// The keyboard page's tables, worked out from the program's own key
// functions: every key and modifier combination is pressed into each of
// them, and each one that answers becomes a row, named as the program
// spells shortcuts and described by the menu label of its command. The
// test compares the page with these tables; the keyboard_tables tool
// writes them into the page.
#include <string>
#include <string_view>
#include <vector>

namespace quill {

struct KeyTable {
    std::string heading;  // the "## " heading of the page section that holds it
    std::string markdown;  // "| Key | Does |" and its rows, one line each
};

std::vector<KeyTable> keyboard_tables();

// The page with the first table of each table's section replaced by it.
std::string with_keyboard_tables(std::string_view page, const std::vector<KeyTable>& tables);

// Every combination ("Ctrl+Shift+C") some key function of the program
// answers, the lenient variants included (item keys take Shift+F2 as F2).
std::vector<std::string> answered_key_combinations();

}  // namespace quill
