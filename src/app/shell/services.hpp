#pragma once
// What a workspace may ask of the application around it. A workspace keeps
// its own state and reaches no other workspace's: what it wants done
// elsewhere (such as opening the image-sequence player) it
// posts here as a request, and the App, the only code that knows every
// workspace, routes the requests in the order they came, before and after
// each frame's drawing.
#include <utility>
#include <variant>
#include <vector>

#include "media/sequence/player.hpp"

namespace quill {

// Open the image-sequence player over the window on these sequences (the
// first two), replacing an open player.
struct OpenSequencePlayer {
    std::vector<FrameList> lists;
};

using Request = std::variant<OpenSequencePlayer>;

// The queue of requests between the workspaces and the App.
class Services {
public:
    void post(Request request) { queue_.push_back(std::move(request)); }
    // The requests posted so far, oldest first; the queue is empty after.
    std::vector<Request> take() { return std::exchange(queue_, {}); }
    bool pending() const { return !queue_.empty(); }

private:
    std::vector<Request> queue_;
};

}  // namespace quill
