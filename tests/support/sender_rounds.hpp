#pragma once
// Waits in tests for whole rounds of the edit sender: what a round would
// do has been done once the wait returns.
#include <chrono>
#include <cstdint>

#include "fsys/remote/edit.hpp"
#include "support/channel_wait.hpp"

namespace quill::testing {

// True once `rounds` whole rounds have ended after the one that may be
// running now; false after a minute.
inline bool sender_rounds_passed(std::uint64_t rounds) {
    const std::uint64_t from = edit_sender_rounds();
    return wait_until([&] { return edit_sender_rounds() >= from + rounds + 1; }, std::chrono::minutes(1));
}

}  // namespace quill::testing
