#pragma once
// Connect to Server: the one form that mounts a network share or connects
// to a server of the program's own kinds (and, as "Edit Server", changes a
// saved one), the connect job every server opening runs, and the opening
// of saved sites.
#include <cstddef>
#include <optional>
#include <string>

#include "app/files/job_results.hpp"
#include "app/remote/site_form.hpp"

namespace quill {

struct FilesEnv;
struct FilesState;
namespace gui {
struct Frame;
struct FrameInput;
}

// A fresh form: from the sidebar and the path box (share, reconnect and
// add to the list on), or from a share typed in quick connect (add off).
ConnectForm fresh_connect_form(std::optional<std::string> typed_share = std::nullopt);
// Opens the dialog with the form (replacing one already open).
void open_connect_dialog(FilesEnv& app, ConnectForm form);
// Opens it as "Edit Server" for a saved site.
void edit_saved_server(FilesEnv& app, std::size_t index);

// The dialog's one-frame requests.
struct ConnectRequests {
    bool submit = false;
    bool choose_key = false;
    bool close = false;
};
// The dialog's body for one frame.
void connect_server_dialog(ConnectForm& form, ConnectRequests& requests, gui::FrameInput& input);
// Submit: a share starts mounting it (or, holding a server address, fills
// the server boxes from it); a server kind starts connecting.
void submit_connect_form(FilesEnv& app);

// The worker of every server opening: the folder to show, or the error.
void connect_job(std::string path, Sender<ConnectResult> result);
// Opens a saved site in the current tab of the pane for servers: stamps it
// as used, publishes its settings, shows its local folder beside it.
void open_saved_site(FilesEnv& app, std::size_t index);

// The dialog for this frame and its requests; while `covered` (a question
// shows) only the job's result is taken.
void connect_dialog_frame(FilesEnv& app, gui::Frame& frame, bool covered = false);

// The pane a server should open in: the only pane; the focused one when it
// shows a server; else the other one when that does; else the second.
std::size_t server_pane_index(const FilesState& files);

}  // namespace quill
