#pragma once
// The toolbar of the Files and Remote workspaces: the workspace buttons;
// in Remote the Sites button, the quick connect box and the label telling
// where the focused pane is; the New button; and at the right end the
// analysis dock toggle, the pane toggles, View, Help and the settings gear.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "fsys/remote/walk.hpp"

namespace quill {

struct FilesEnv;
namespace gui {
struct Frame;
}

// The quick connect box's width: 140 points in a window under 1000
// points wide, else 220.
float quick_connect_width(float window_width);

// What quick connect does with the box's text.
struct QuickConnectPlan {
    enum class Kind : std::uint8_t { Nothing, Share, Server, Error };
    Kind kind = Kind::Nothing;
    std::string text;                 // the trimmed text (the share address for Share)
    std::optional<ServerPath> server;  // Server
    std::optional<std::string> box;    // the box's new text, when it changes
    std::string error;                 // Error: the sentence for the status line
};
QuickConnectPlan plan_quick_connect(std::string_view box_text);

// A server address as the box shows it after connecting.
std::string server_path_text(const ServerPath& server);

// The address with a password typed into it hidden: "user:•••@host".
std::string hide_password(std::string_view address);

// The label of a server folder in the toolbar.
std::string server_label_text(const ServerPath& server, std::optional<std::chrono::nanoseconds> round_trip);

// Runs quick connect on the box's text.
void quick_connect(FilesEnv& app);

void pane_toggles(FilesEnv& app);
void toolbar_right_group(FilesEnv& app, const gui::Frame& frame);
void files_toolbar(FilesEnv& app, const gui::Frame& frame);

}  // namespace quill
