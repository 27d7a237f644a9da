/*
 * Builds the help book from the compiled-in page and picture tables.
 */
#include "help/compiled.hpp"

namespace quill {

HelpBook load_help_book() { return build_help_book(manual_pages(), manual_pictures()); }

}  // namespace quill
