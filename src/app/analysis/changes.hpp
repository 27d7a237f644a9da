#pragma once
// Comparing the analysis with a saved snapshot. Today a snapshot given with
// --compare is not loaded: the window says so under the toolbar. Loading it
// on a worker and the Changes tab come with the comparison.
#include <string>

namespace quill {

class App;

void open_snapshot(App& app, const std::string& file);

}  // namespace quill
