#pragma once
// Repaint requests of the window, callable from any thread. A request after
// a delay brings a frame no later than the delay (sooner when something else
// happens first). Workers hold one to ask for a frame once they reported.
#include <chrono>
#include <memory>

namespace quill {

class Repainter {
public:
    virtual ~Repainter() = default;
    virtual void request() = 0;
    virtual void request_after(std::chrono::milliseconds delay) = 0;
};

// The wake-up of the window's event loop that every worker's result and
// every job's end posts: a value sent on a channel, the last sender of a
// channel gone (its job ended, with or without a message), a value taken
// from a channel (what was taken changes what the next frame shows), a
// detached worker's end. The window sets its repainter while its loop runs;
// with none set (console runs, engine tests) a wake-up does nothing.
// Wake-ups coalesce: one request is passed on until the loop says a frame
// has started, so a busy worker never floods the loop's queue.
void set_interface_wake(std::shared_ptr<Repainter> wake);
void wake_interface();
// The loop's side, as a frame starts: the next wake-up is passed on again.
void interface_wake_taken();

}  // namespace quill
