// Writes the program's key tables into the keyboard page given as the
// argument, in place of the tables there.
#include <fstream>
#include <iostream>
#include <sstream>

#include "app/help/keyboard_tables.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: keyboard_tables PAGE.md\n";
        return 2;
    }
    std::stringstream page;
    page << std::ifstream(argv[1], std::ios::binary).rdbuf();
    try {
        const std::string written = quill::with_keyboard_tables(page.str(), quill::keyboard_tables());
        std::ofstream(argv[1], std::ios::binary | std::ios::trunc) << written;
    } catch (const std::exception& e) {
        std::cerr << "keyboard_tables: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
