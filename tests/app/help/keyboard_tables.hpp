#pragma once
// The keyboard page's tables, worked out from the program's own key
// functions: every key and modifier combination is pressed into each of
// them, and each one that answers becomes a row, named as the program
// spells shortcuts and described by the menu label of its command. The
// test compares the page with these tables; the keyboard_tables tool
// writes them into the page.
#include <any>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/input.hpp"

namespace quill {

struct KeyTable {
    std::string heading;  // the "## " heading of the page section that holds it
    std::string markdown;  // "| Key | Does |" and its rows, one line each
};

std::vector<KeyTable> keyboard_tables();

// One row of a table: the section it stands in, its keys and its sentence.
struct KeyRow {
    std::string heading;
    std::vector<gui::KeyPress> keys;
    std::string does;
};
std::vector<KeyRow> keyboard_rows();

// The sentence a table gives for what a handler of the window reported it
// acted on (gui::key_acted's handler and answer) after `press`.
std::optional<std::string> answer_sentence(std::string_view handler, const std::any& answer, const gui::KeyPress& press);

// The page with the first table of each table's section replaced by it.
std::string with_keyboard_tables(std::string_view page, const std::vector<KeyTable>& tables);

// Every combination ("Ctrl+Shift+C") some key function of the program
// answers, the lenient variants included (item keys take Shift+F2 as F2).
std::vector<std::string> answered_key_combinations();

}  // namespace quill
