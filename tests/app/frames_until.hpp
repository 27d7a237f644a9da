#pragma once
// Waiting in harness tests for work that runs on its own threads.
#include <chrono>
#include <thread>

namespace quill::testing {

// Runs `frame` until `done` holds, 2 ms apart; false once `limit` has passed.
template <class Frame, class Done>
bool frames_until(Frame frame, Done done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace quill::testing
