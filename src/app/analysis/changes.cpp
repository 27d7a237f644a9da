#include "app/analysis/changes.hpp"

#include "app/app.hpp"
#include "app/shell/format.hpp"

namespace quill {

void open_snapshot(App& app, const std::string& file) {
    app.shell.notice = "Comparing with a snapshot isn't available in this version; " + path_lossy_string(file) +
                       " was not opened.";
}

}  // namespace quill
