#pragma once
// The processors this process may run on.
#include <cstddef>

namespace quill::platform {

// How many logical processors the process may run on (its affinity mask's
// count); 1 when the system cannot tell.
std::size_t logical_processor_count();

}  // namespace quill::platform
