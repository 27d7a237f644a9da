#pragma once
// Waits in tests for a background job's one message, polling its receiver as
// the interface does each frame.
#include <chrono>
#include <optional>
#include <thread>

#include "base/channel.hpp"

namespace quill::testing {

template <class T>
std::optional<T> wait_for_message(Receiver<T>& receiver, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (auto value = receiver.try_recv()) return value;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Polls a condition until it holds or the time is up; its last answer.
template <class F>
bool wait_until(F&& done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

}  // namespace quill::testing
