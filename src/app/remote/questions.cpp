/*
 * Carries a question from a thread that is connecting to the window, and the answer back. The
 * handler set by install_prompt_handler makes a ReplySlot, sends it with the question down a
 * channel and blocks in wait. remote_questions_frame takes one question at a time into
 * state.pending and has remote_question_window draw it until a reply appears; answer_question then
 * wipes the secret and fills the slot. Escape, the time limit and a closed channel all count as a
 * cancel. The asker must not be the interface's thread, which has to draw the question while the
 * asker waits.
 */
#include "app/remote/questions.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <openssl/crypto.h>

#include <cstring>

#include "app/remote/remote_env.hpp"
#include "app/places/marks_dialog.hpp"
#include "app/remote/remote_look.hpp"
#include "app/remote/site_form.hpp"
#include "fsys/remote/mod/connections.hpp"
#include "gui/fonts.hpp"
#include "gui/frame.hpp"
#include "gui/widgets.hpp"

namespace quill {

std::optional<RemoteAnswer> ReplySlot::wait(std::chrono::milliseconds limit) {
    std::unique_lock guard(lock_);
    // The predicate covers an answer that came before the wait, and wake-ups without one.
    ready_.wait_for(guard, limit, [&] { return answer_.has_value(); });
    // Moving from an optional leaves it engaged, so a second reply still finds answer_ set and is
    // refused.
    if (answer_) return std::move(answer_);
    abandoned_ = true;
    return std::nullopt;
}

bool ReplySlot::reply(RemoteAnswer answer) {
    {
        std::lock_guard guard(lock_);
        // abandoned_ and answer_ change under one lock, so an answer either is there for the asker
        // or is refused with false.
        if (abandoned_ || answer_) return false;
        answer_ = std::move(answer);
    }
    ready_.notify_all();
    return true;
}

std::string SecretBuffer::take() {
    // strnlen stops at the buffer's end should no terminator be there. The bytes are copied out
    // before the wipe.
    std::string text(bytes_.data(), ::strnlen(bytes_.data(), bytes_.size()));
    wipe();
    return text;
}

// A plain memset of memory that isn't read again may be optimised away; this call isn't.
void SecretBuffer::wipe() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

namespace {

// What the handler keeps: the question channel's sending end under a lock
// and the window's repaint requests.
struct HandlerShared {
    // Questions may come from several threads. The lock guards the send alone, so one waiting for
    // its answer doesn't hold up the others.
    std::mutex lock;
    Sender<AskedQuestion> sender;
    std::shared_ptr<Repainter> repaint;
    std::chrono::milliseconds limit;
};

}  // namespace

Receiver<AskedQuestion> install_prompt_handler(std::shared_ptr<Repainter> repaint, std::chrono::milliseconds limit) {
    auto [tx, rx] = make_channel<AskedQuestion>();
    auto shared = std::make_shared<HandlerShared>();
    shared->sender = std::move(tx);
    shared->repaint = std::move(repaint);
    shared->limit = limit;
    auto handler = std::make_shared<PromptHandler>([shared](const RemoteQuestion& question) -> RemoteAnswer {
        auto slot = std::make_shared<ReplySlot>();
        {
            std::lock_guard guard(shared->lock);
            // With the receiving end gone nobody can answer, so it cancels at once instead of
            // sitting out the limit.
            if (!shared->sender.send(AskedQuestion{question, slot})) return RemoteAnswer::cancel();
        }
        // A question is picked up only in a frame, so one is requested before the limit starts to
        // run.
        if (shared->repaint) shared->repaint->request();
        return slot->wait(shared->limit).value_or(RemoteAnswer::cancel());
    });
    set_prompt_handler(std::move(handler));
    return std::move(rx);
}

namespace {

constexpr float kWidth = 460.0f;
constexpr const char* kKeyring = "the system keyring";

void paragraph(std::string_view text, std::optional<Rgba> colour = std::nullopt) {
    if (colour) ImGui::PushStyleColor(ImGuiCol_Text, vec4(*colour));
    // The wrap position is counted from the window's left, so the cursor's is added to get a
    // column of kWidth.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kWidth);
    ImGui::TextUnformatted(gui::label(text).c_str());
    ImGui::PopTextWrapPos();
    if (colour) ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0, 4));
}

void fixed_width(std::string_view text) {
    const gui::Fonts* fonts = &gui::fonts();
    // Push and pop stand under the same test to stay paired; a missing font leaves the current one
    // in use.
    if (fonts && fonts->mono12) ImGui::PushFont(fonts->mono12);
    ImGui::TextUnformatted(std::string(text).c_str());
    if (fonts && fonts->mono12) ImGui::PopFont();
}

bool button(std::string_view text, std::string_view hover = {}, QuestionKeys* keys = nullptr) {
    const bool clicked = ImGui::Button(gui::label(text).c_str());
    if (!hover.empty()) hover_text(hover);
    // Asked even when the button was clicked: pressed() takes no argument, so it can tell the
    // buttons apart only by the order of its calls.
    const bool by_key = keys && keys->pressed();
    ImGui::SameLine();
    return clicked || by_key;
}

// Enter answers with what trusts or replaces nothing: Cancel, Don't Send.
void host_key_question(std::optional<RemoteAnswer>& reply, gui::FrameInput& input) {
    // The 2 counts buttons from 0 and so names Cancel. Adding or moving a button means changing
    // it.
    QuestionKeys keys(&input, 2);
    if (button("Connect and Remember", "Trust this key for this server from now on", &keys))
        reply = RemoteAnswer{RemoteAnswer::Yes{true}};
    if (button("Connect Once", {}, &keys)) reply = RemoteAnswer{RemoteAnswer::Yes{false}};
    if (button("Cancel", {}, &keys)) reply = RemoteAnswer::cancel();
}

void sign_in_buttons(PendingQuestion& p, std::string_view confirm, bool entered, std::optional<RemoteAnswer>& reply) {
    // button stands before entered so that it is drawn even when Enter was pressed. Once there is
    // a reply, Cancel is skipped and can't overwrite the text.
    if (button(confirm) || entered) reply = RemoteAnswer{RemoteAnswer::Text{p.secret->take(), p.remember}};
    if (!reply && button("Cancel")) reply = RemoteAnswer::cancel();
}

void unencrypted_question(std::optional<RemoteAnswer>& reply, gui::FrameInput& input) {
    QuestionKeys keys(&input, 1);
    if (button("Connect Anyway", "Don't ask again for this server while Quillaton is open (saved servers remember it)", &keys))
        reply = RemoteAnswer{RemoteAnswer::Yes{true}};
    if (button("Cancel", {}, &keys)) reply = RemoteAnswer::cancel();
}

void edit_conflict_question(std::optional<RemoteAnswer>& reply, gui::FrameInput& input) {
    QuestionKeys keys(&input, 1);
    if (button("Replace It", {}, &keys)) reply = RemoteAnswer{RemoteAnswer::Yes{false}};
    if (button("Don't Send", "Keep the server's copy; your saved copy stays here. Save again to be asked again", &keys))
        reply = RemoteAnswer::cancel();
}

// The secret field and the check box; true when Enter was pressed in it.
bool secret_field(PendingQuestion& p) {
    // Focus is taken once; doing it each frame would pull it back from the check box and buttons.
    if (p.focus) {
        ImGui::SetKeyboardFocusHere();
        p.focus = false;
    }
    ImGui::SetNextItemWidth(kWidth);
    // ImGui edits the SecretBuffer's own bytes, so wiping the buffer clears what was typed into
    // it.
    const bool entered = ImGui::InputText("##secret", p.secret->data(), p.secret->capacity(),
                                          ImGuiInputTextFlags_Password | ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::Checkbox(gui::label(fmt::format("Remember in {}", kKeyring)).c_str(), &p.remember);
    return entered;
}

}  // namespace

void remote_question_window(PendingQuestion& p, std::optional<RemoteAnswer>& reply, gui::FrameInput& input) {
    ImGui::Dummy(ImVec2(kWidth, 0));
    const auto heading = [](std::string_view text) {
        strong_text_line(text);
        ImGui::Dummy(ImVec2(0, 6));
    };
    const auto buttons_gap = [] { ImGui::Dummy(ImVec2(0, 10)); };
    // Set only for a changed key, whose one button is Close; elsewhere Enter belongs to
    // QuestionKeys or the secret field.
    bool enter_closes = false;
    std::visit(
        [&](const auto& q) {
            using Q = std::decay_t<decltype(q)>;
            if constexpr (std::is_same_v<Q, RemoteQuestion::NewServerKey>) {
                heading("Connect to a new server?");
                paragraph(fmt::format("Quillaton hasn't connected to {} before. Before signing in, check that this is the "
                                      "server's key fingerprint (your server's administrator can tell you, or run "
                                      "ssh-keygen -lf on the server's key):",
                                      q.server));
                ImGui::Dummy(ImVec2(0, 2));
                fixed_width(q.fingerprint);
                dim_text_line(q.key_type);
                buttons_gap();
                host_key_question(reply, input);
            } else if constexpr (std::is_same_v<Q, RemoteQuestion::ChangedServerKey>) {
                heading("The server's identity has changed");
                paragraph(fmt::format("{} showed a different key from the one recorded in {}. Someone could be "
                                      "intercepting the connection, so Quillaton won't connect.",
                                      q.server, q.recorded_at),
                          remote_warning_colour());
                paragraph("The key it showed now:");
                fixed_width(q.fingerprint);
                dim_text_line(q.key_type);
                ImGui::Dummy(ImVec2(0, 4));
                paragraph("If the server was reinstalled or its key was replaced on purpose, remove the old line from that "
                          "file and connect again.");
                buttons_gap();
                if (button("Close")) reply = RemoteAnswer::cancel();
                enter_closes = true;
            } else if constexpr (std::is_same_v<Q, RemoteQuestion::Password>) {
                heading("Sign in");
                if (q.again) paragraph("That password didn't work. Try again.", remote_error_colour());
                paragraph(fmt::format("Password for {}", q.server));
                const bool entered = secret_field(p);
                buttons_gap();
                sign_in_buttons(p, "Sign In", entered, reply);
            } else if constexpr (std::is_same_v<Q, RemoteQuestion::Passphrase>) {
                heading("Passphrase for SSH key");
                if (q.again) paragraph("That passphrase didn't unlock the key. Try again.", remote_error_colour());
                paragraph(fmt::format("The key {} is locked with a passphrase.", q.key_file));
                const bool entered = secret_field(p);
                buttons_gap();
                sign_in_buttons(p, "Unlock", entered, reply);
            } else if constexpr (std::is_same_v<Q, RemoteQuestion::Unencrypted>) {
                heading("Connect without encryption?");
                paragraph(fmt::format("{} uses a protocol that isn't encrypted. Your password and the files can be read, "
                                      "and changed, by anyone on the network between here and the server.",
                                      q.server),
                          remote_warning_colour());
                paragraph("Use it only on a network you trust. If the server offers SFTP, FTPS or https, use that instead.");
                buttons_gap();
                unencrypted_question(reply, input);
            } else {
                // The last branch takes whatever kind is left, so a new kind of question needs its
                // own branch above.
                heading("Replace the server's copy?");
                paragraph(fmt::format("You saved {}, but its copy on {} has changed since you opened it, perhaps by "
                                      "someone else.",
                                      q.file_name, q.server_label));
                paragraph("Sending yours replaces those changes.");
                buttons_gap();
                edit_conflict_question(reply, input);
            }
        },
        p.question.value);
    // button leaves the cursor on its row; this ends the row.
    ImGui::NewLine();
    // A button's reply from this frame stands, whatever key came with it.
    if (reply) return;
    if (key_pressed(ImGuiKey_Escape, input)) reply = RemoteAnswer::cancel();
    else if (enter_closes && key_pressed(ImGuiKey_Enter, input)) reply = RemoteAnswer::cancel();
}

void answer_question(PendingQuestion& pending, RemoteAnswer answer, std::vector<SavedSite>& sites) {
    if (const auto* plain = std::get_if<RemoteQuestion::Unencrypted>(&pending.question.value); plain && answer.is_yes()) {
        for (SavedSite& site : sites) {
            // Goes on after a match, as several saved sites can share one root; each is marked and
            // published.
            if (site_root(site) != plain->server) continue;
            site.allow_insecure = true;
            publish_site_settings(site);
        }
    }
    // take() has wiped the buffer only if text was sent; this covers Cancel and Escape.
    pending.secret->wipe();
    if (pending.reply) pending.reply->reply(std::move(answer));
}

void remote_questions_frame(RemoteEnv& app, gui::Frame& frame) {
    QuestionState& state = app.remote.questions;
    // Done on the first frame only: state.questions then holds the receiver, and installing again
    // would cut off those asking through the old channel.
    if (!state.questions) {
        state.questions = install_prompt_handler(frame.repaint);
        // Saved servers that allow a connection in the clear are never asked.
        for (const SavedSite& site : app.files_prefs.sites) publish_site_settings(site);
    }
    // While one question is pending, later ones stay in the channel with their time limits
    // running.
    if (!state.pending) {
        if (auto asked = state.questions->try_recv())
            state.pending = PendingQuestion{std::move(asked->reply), std::make_unique<SecretBuffer>(),
                                            std::move(asked->question), false, true};
    }
    if (!state.pending) return;
    std::optional<RemoteAnswer> reply;
    if (begin_places_modal("remote-ask")) {
        remote_question_window(*state.pending, reply, *frame.input);
        if (reply) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    if (!reply) return;
    // The secret field's own copy of the text goes with its active state.
    ImGui::ClearActiveID();
    // Moved out before it is answered, so the state is already free for the next question.
    PendingQuestion answered = std::move(*state.pending);
    state.pending.reset();
    answer_question(answered, std::move(*reply), app.files_prefs.sites);
    // The next frame can then take a question still waiting in the channel.
    frame.request_repaint();
}

}  // namespace quill
