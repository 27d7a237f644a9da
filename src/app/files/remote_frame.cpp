#include "app/files/remote_frame.hpp"

#include <chrono>

#include "app/files/files_env.hpp"
#include "app/files/connect_dialog.hpp"
#include "app/files/netui.hpp"
#include "app/remote/remote_state.hpp"
#include "app/files/site_manager.hpp"
#include "base/thread.hpp"
#include "fsys/remote/mod/secrets.hpp"
#include "gui/frame.hpp"

namespace quill {

using namespace std::chrono_literals;

std::string forget_outcome_text(bool was_kept, bool still_kept) {
    if (!was_kept) return "No password was kept in the keychain for it.";
    if (still_kept) return "Couldn't remove it from the keyring: the keyring kept it.";
    return "Any saved password for it was removed from the keychain.";
}

void forget_password_in_background(FilesEnv& app, const std::string& url) {
    auto [tx, rx] = make_channel<std::string>();
    app.remote.forget_jobs.push_back(std::move(rx));
    spawn_detached("vornik-forget", [url, tx = std::move(tx)] {
        const auto path = parse_server_url(url);
        const auto server = path ? parse_server_path(*path) : std::nullopt;
        if (!server) {
            tx.send(forget_outcome_text(false, false));
            return;
        }
        const std::string account = account_text(*server);
        const bool was_kept = keychain_read(account).has_value();
        if (was_kept) forget_saved_password(url);
        tx.send(forget_outcome_text(was_kept, was_kept && keychain_read(account).has_value()));
    });
}

namespace {

void forget_upkeep(FilesEnv& app, const gui::Frame& frame) {
    auto& jobs = app.remote.forget_jobs;
    for (auto it = jobs.begin(); it != jobs.end();) {
        if (auto text = it->try_recv()) {
            const bool failed = text->starts_with("Couldn't");
            app.ops.status = StatusMessage{std::move(*text), failed};
            it = jobs.erase(it);
        } else if (it->disconnected()) {
            it = jobs.erase(it);
        } else {
            ++it;
        }
    }
    if (!jobs.empty()) frame.request_repaint_after(100ms);
}

}  // namespace

void remote_windows_frame(FilesEnv& app, gui::Frame& frame) {
    RemoteWindows& w = app.remote;
    if (chooser_upkeep(w)) frame.request_repaint_after(100ms);
    forget_upkeep(app, frame);
    // A question goes over everything: the other dialogs wait for its
    // answer (two modal dialogs at one level would take turns closing
    // each other).
    // The frame a question is answered in still belongs to it, so the key
    // that answered it reaches no other dialog.
    const bool was_asking = w.questions.pending.has_value();
    remote_questions_frame(app, frame);
    // Once questions can be answered, the shares to reconnect are mounted:
    // one that needs a password asks for it.
    share_reconnect_upkeep(app, frame);
    const bool asking = was_asking || w.questions.pending.has_value();
    site_manager_frame(app, frame, asking);
    server_windows_frame(app, frame);
    connect_dialog_frame(app, frame, asking);
}

}  // namespace quill
