#pragma once
// The program's own manual, compiled in from docs/src/.
#include <span>

#include "help/book.hpp"

namespace quill {

std::span<const BookFile> manual_pages();
std::span<const BookFile> manual_pictures();

// The manual as a book (parsed anew on each call; the help window keeps one).
HelpBook load_help_book();

}  // namespace quill
