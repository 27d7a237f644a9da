#pragma once
// Work that may never end or may crash, such as a library reading a file
// from outside, done in a child process forked from this one under a
// deadline: a child that runs past it is killed, and a crash there ends
// the child only. The child answers with the bytes it returns (bounded).
//
// The work must not wait on anything another thread of this process
// holds (the child has only the forking thread): it should use only
// libraries this process touches nowhere else.
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace quill::platform {

struct ChildAnswer {
    enum class End : unsigned char {
        Done,      // the work returned: `bytes` is its answer
        TimedOut,  // still working at the deadline: killed
        Failed,    // the child crashed, threw, or couldn't be started
        TooLong,   // its answer passed the bound: killed
    };
    End end = End::Failed;
    std::string bytes;
};

ChildAnswer run_in_child(const std::function<std::string()>& work, std::chrono::milliseconds deadline,
                         std::size_t most_bytes);

}  // namespace quill::platform
