#pragma once
// The bridge between the remote layer's workers and the user: a handler
// installed into the remote layer puts each question on a channel and
// waits (at most 900 seconds) for its reply; the interface takes one
// question at a time and shows it in the modal dialog "remote-ask".
#include <array>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/channel.hpp"
#include "base/repaint.hpp"
#include "fsys/remote/mod/secrets.hpp"
#include "saved/places.hpp"

namespace quill {

struct RemoteEnv;
namespace gui {
struct Frame;
class FrameInput;
}

// Where one reply goes: the worker waits on it; a reply given after the
// worker stopped waiting is dropped.
class ReplySlot {
public:
    // Gives the reply, or none once `wait` ran out or the slot was dropped.
    std::optional<RemoteAnswer> wait(std::chrono::milliseconds limit);
    // False when the worker no longer waits (the reply is dropped).
    bool reply(RemoteAnswer answer);

private:
    std::mutex lock_;
    std::condition_variable ready_;
    std::optional<RemoteAnswer> answer_;
    bool abandoned_ = false;
};

struct AskedQuestion {
    RemoteQuestion question;
    std::shared_ptr<ReplySlot> reply;
};

// A password or passphrase as it is typed: a fixed buffer, wiped when the
// question goes and whenever it is emptied.
class SecretBuffer {
public:
    SecretBuffer() = default;
    SecretBuffer(const SecretBuffer&) = delete;
    SecretBuffer& operator=(const SecretBuffer&) = delete;
    ~SecretBuffer() { wipe(); }
    char* data() { return bytes_.data(); }
    std::size_t capacity() const { return bytes_.size(); }
    std::string take();  // the text, leaving the buffer wiped
    void wipe();

private:
    std::array<char, 512> bytes_{};
};

// The question the dialog shows.
struct PendingQuestion {
    std::shared_ptr<ReplySlot> reply;
    std::unique_ptr<SecretBuffer> secret = std::make_unique<SecretBuffer>();
    RemoteQuestion question;
    bool remember = false;
    bool focus = true;
};

// The question side of the Files state.
struct QuestionState {
    std::optional<Receiver<AskedQuestion>> questions;
    std::optional<PendingQuestion> pending;
};

// Installs the handler into the remote layer (replacing an earlier one)
// and gives the receiving end of its questions. Workers wait `limit` for a
// reply.
Receiver<AskedQuestion> install_prompt_handler(std::shared_ptr<Repainter> repaint,
                                               std::chrono::milliseconds limit = std::chrono::seconds(900));

// The dialog's body for one frame; writes `reply` when the user answered.
void remote_question_window(PendingQuestion& pending, std::optional<RemoteAnswer>& reply, gui::FrameInput& input);

// Carries out an answer: "Connect Anyway" marks every saved site of that
// server as allowed and publishes its settings; then the reply is sent.
void answer_question(PendingQuestion& pending, RemoteAnswer answer, std::vector<SavedSite>& sites);

// Each frame of the Files and Remote workspaces: installs the handler the
// first time, takes the next question when none shows, shows it.
void remote_questions_frame(RemoteEnv& app, gui::Frame& frame);

}  // namespace quill
