#pragma once
// How much memory the computer has for this process: its physical memory,
// or less when the process runs under a memory limit of its control group.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quill::platform {

// The limit a control group sets, from the text of /proc/self/cgroup and a
// reader of files under /sys/fs/cgroup (given a path relative to it):
// version 2's "memory.max" of the "0::" group ("max" is none), else
// version 1's "memory.limit_in_bytes" of the "memory" group (2^62 and above
// is none). Nothing when there is no limit.
std::optional<std::uint64_t> cgroup_memory_limit(
    std::string_view proc_self_cgroup, const std::function<std::optional<std::string>(const std::string&)>& read);

// The smaller of physical memory and the control group's limit; nothing
// when the system can't tell.
std::optional<std::uint64_t> computer_memory_bytes();

// Asks for large pages behind a fresh buffer of many megabytes not yet
// written, so that filling it takes a few page faults instead of thousands;
// a hint only, which the system may ignore.
void prefer_huge_pages(void* data, std::size_t bytes);

}  // namespace quill::platform
