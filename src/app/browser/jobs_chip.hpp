#pragma once
// The chip in the status line of the Files and Remote workspaces that
// tells what runs in the background (a scan or refresh, a duplicate
// search, a filter being applied) and opens a menu with its progress. It
// takes no room while nothing runs. The texts are dock.hpp's
// jobs_chip_lines and jobs_chip_text.
namespace quill {

struct BrowserEnv;
namespace gui {
struct Frame;
}

// Draws the chip on the current row; returns whether it drew anything.
bool jobs_chip(BrowserEnv& app, const gui::Frame& frame);

}  // namespace quill
