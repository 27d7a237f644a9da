/*
 * Takes finished work from background jobs once per call and turns it into status messages,
 * clipboard text and visits to folders. Receivers are polled without blocking: one that has
 * delivered its message is dropped, as is one whose sender has gone, and the rest wait for the
 * next call. While action jobs or connections remain, a repaint is requested so that polling goes
 * on without user input. A connection carries a number, which is compared with the dialog's own to
 * decide whether its result closes the dialog, shows an error in it or goes to the status line.
 */
#include "app/files/job_results.hpp"

#include <chrono>

#include "app/files/files_env.hpp"
#include "app/files/netui.hpp"
#include "fsys/remote/walk.hpp"
#include "gui/frame.hpp"

namespace quill {

using namespace std::chrono_literals;

std::uint64_t FilesJobs::add_connection(Receiver<ConnectResult> rx, std::optional<std::size_t> pane) {
    const std::uint64_t id = next_connection++;
    connections.push_back(ConnectJob{id, std::move(rx), pane});
    return id;
}

// "one\r\ntwo" gives "one". A text without a line feed comes back whole, even with a carriage
// return at its end.
std::string first_line(const std::string& text) {
    const auto lf = text.find('\n');
    if (lf == std::string::npos) return text;
    std::string line = text.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

void save_dialog_site(std::vector<SavedSite>& sites, const ConnectDialog& dialog) {
    if (!dialog.site) return;
    // The position alone is not enough: if the list changed while the connection ran, another site
    // may stand there and would be overwritten.
    if (dialog.editing && *dialog.editing < sites.size() && dialog.editing_site &&
        sites[*dialog.editing] == *dialog.editing_site) {
        sites[*dialog.editing] = *dialog.site;
        return;
    }
    if (dialog.save) sites.push_back(*dialog.site);
}

namespace {

// Polls a list of receivers in order: a message takes its receiver out, a
// receiver with no sender left goes, the rest stay.
template <class T, class R, class Take>
std::vector<T> poll_list(std::vector<R>& list, Take take) {
    std::vector<T> out;
    for (auto it = list.begin(); it != list.end();) {
        auto& rx = take(*it);
        // Tried before disconnected(), so a message sent just before the sender went is still
        // delivered.
        if (auto msg = rx.try_recv()) {
            out.push_back(std::move(*msg));
            it = list.erase(it);
        } else if (rx.disconnected()) {
            it = list.erase(it);
        } else {
            ++it;
        }
    }
    return out;
}

void action_results(FilesEnv& app, const gui::Frame& frame) {
    auto& list = app.places.action_receivers;
    auto texts = poll_list<std::optional<std::string>>(list, [](auto& rx) -> auto& { return rx; });
    // An empty optional is a job that ended with nothing to report. Several texts in one call
    // share one status, so the last stays.
    for (auto& text : texts)
        if (text) app.ops.status = StatusMessage{std::move(*text), true};
    if (!list.empty()) frame.request_repaint_after(100ms);
}

void network_path_result(FilesEnv& app) {
    auto& slot = app.files.jobs.network_path_receiver;
    if (!slot) return;
    if (auto text = slot->try_recv()) {
        // The status copies the first line before the whole text is moved to the clipboard; the
        // other way round it would read a moved-from string.
        app.ops.status = StatusMessage{"Copied " + first_line(*text), false};
        app.item_commands.pending_clipboard = std::move(*text);
        slot.reset();
    } else if (slot->disconnected()) {
        slot.reset();
    }
}

void apply_connected(FilesEnv& app, const ConnectJob& job, const std::string& path) {
    FilesState& files = app.files;
    auto& dialog = files.jobs.connect_dialog;
    if (dialog && dialog->job == job.id) {
        // The dialog is moved out and closed first; what it asked to have saved is then read from
        // `d`.
        ConnectDialog d = std::move(*dialog);
        dialog.reset();
        if (d.site) {
            save_dialog_site(files.prefs.sites, d);
        } else if (d.save) {
            bool known = false;
            for (const std::string& s : files.prefs.servers) known = known || s == path;
            if (!known) files.prefs.servers.push_back(path);
        }
        if (d.reconnect_share) remember_share(files.prefs.reconnect_shares, *d.reconnect_share);
    }
    app.ops.status = StatusMessage{"Connected: " + path_display(path), false};
    // The pane may have been closed since the job began, hence the bounds check. The focus moves
    // before go_to is called.
    if (job.pane && *job.pane < files.panes.size() && parse_server_path(path)) files.focus_pane(*job.pane);
    if (!files.panes.empty()) files.go_to(Location::folder(path));
}

void connection_results(FilesEnv& app, const gui::Frame& frame) {
    FilesState& files = app.files;
    std::vector<std::pair<ConnectJob, ConnectResult>> taken;
    auto& list = files.jobs.connections;
    for (auto it = list.begin(); it != list.end();) {
        if (auto msg = it->rx.try_recv()) {
            // Results are set aside and handled after the loop, so nothing done for them can
            // change `connections` while it is being walked.
            taken.emplace_back(std::move(*it), std::move(*msg));
            it = list.erase(it);
        } else if (it->rx.disconnected()) {
            it = list.erase(it);
        } else {
            ++it;
        }
    }
    if (!list.empty()) frame.request_repaint_after(100ms);
    for (auto& [job, result] : taken) {
        auto& dialog = files.jobs.connect_dialog;
        const bool dialogs_job = dialog && dialog->job == job.id;
        if (auto* failed = std::get_if<ConnectFailed>(&result)) {
            if (dialogs_job) {
                dialog->busy = false;
                dialog->error = failed->text;
                // The dialog stays open with the error, and clearing its job number keeps it from
                // matching a later result.
                dialog->job.reset();
            } else {
                app.ops.status = StatusMessage{failed->text, true};
            }
        } else if (std::holds_alternative<Disconnected>(result)) {
            app.ops.status = StatusMessage{"Disconnected.", false};
        } else {
            apply_connected(app, job, std::get<ConnectedTo>(result).path);
        }
        // The network places are read again after every result.
        spawn_network_listing(app);
    }
}

}  // namespace

// All three steps write the same status, so a later one replaces an earlier one's message within
// the same call.
void collect_job_results(FilesEnv& app, gui::Frame& frame) {
    action_results(app, frame);
    network_path_result(app);
    connection_results(app, frame);
}

}  // namespace quill
