#pragma once
// The block a copy, move or transfer job shares with the interface:
// progress written by the worker, Pause and Stop written by the interface.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quill {

// Why a copy left an item out while the rest of it went on.
enum class LeftOutWhy : std::uint8_t {
    NameNotUsableHere,  // a name this computer can't give a file ("a\\b")
    NameTooLong,        // longer than this computer's file names can be
    NotSafeToUse,       // listed under a name or address no folder can hold
    NestedTooDeep,      // below the deepest level a walk goes
};

// Items of one kind a copy left out: `count` of them, `name` naming the
// first (a folder's path for NestedTooDeep, none for NotSafeToUse).
struct LeftOut {
    LeftOutWhy why;
    std::string name;
    std::uint64_t count = 1;
};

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

    // Notes an item (or `count` of them) left out for the job's report.
    void leave_out(LeftOutWhy why, std::string name, std::uint64_t count = 1) {
        std::lock_guard guard(left_out_lock_);
        left_out_.push_back(LeftOut{why, std::move(name), count});
    }
    // What was left out since the last call, in the order it was noted.
    std::vector<LeftOut> take_left_out() {
        std::lock_guard guard(left_out_lock_);
        return std::exchange(left_out_, {});
    }

private:
    std::mutex left_out_lock_;
    std::vector<LeftOut> left_out_;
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
