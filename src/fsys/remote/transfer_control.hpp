#pragma once
// The block a copy, move or transfer job shares with the interface:
// progress written by the worker, Pause and Stop written by the interface.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace quill {

struct TransferControl {
    std::atomic<std::uint64_t> total_bytes{0};
    std::atomic<std::uint64_t> bytes_done{0};
    std::atomic<std::uint64_t> total_items{0};
    std::atomic<std::uint64_t> items_done{0};
    std::atomic<bool> paused{false};
    std::atomic<bool> stopped{false};
    std::atomic<bool> measuring{false};
    // FIFOs, sockets and devices left out of the folders copied.
    std::atomic<std::uint64_t> specials_skipped{0};

    // The name of the file being worked on, empty when none.
    std::string status() const;

private:
    friend void set_status(TransferControl& control, std::string_view text);
    mutable std::mutex status_lock_;
    std::string status_;
};

// Replaces the status text under its lock.
void set_status(TransferControl& control, std::string_view text);

// Waits in 100 ms steps while paused and not stopped; false once stopped.
bool pause_gate(TransferControl& control);

// Takes bytes back from `bytes_done` (a file that starts over), never
// below 0.
void take_back_bytes(TransferControl& control, std::uint64_t bytes);

}  // namespace quill
