#pragma once
// The analysis dock of the Files workspace, which shows the map of the
// folder being browsed. Today it holds nothing and is not drawn.

namespace quill {

struct Dock {};

}  // namespace quill
