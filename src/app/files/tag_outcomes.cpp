/*
 * Erases one app from a working list, moving each later one down a place.
 */
#include "app/files/tag_outcomes.hpp"

namespace quill {

bool remove_working_app(std::vector<UserApp>& working, std::size_t index) {
    if (index >= working.size()) return false;
    working.erase(working.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

}  // namespace quill
