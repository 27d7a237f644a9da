#pragma once
// What the Open With apps window's choices do to its working list.
#include <cstddef>
#include <vector>

#include "saved/places.hpp"

namespace quill {

// Removes app `index` of the working list; an index outside it changes
// nothing. Gives whether one was removed.
bool remove_working_app(std::vector<UserApp>& working, std::size_t index);

}  // namespace quill
