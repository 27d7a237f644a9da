/*
 * Works out how much memory the process can count on and asks the kernel to back large buffers
 * with huge pages. computer_memory_bytes takes the physical size from sysconf, hands the text of
 * /proc/self/cgroup to cgroup_memory_limit with a reader rooted at /sys/fs/cgroup, and gives the
 * smaller of the two figures. The parser reaches files through that callback alone, so it can run
 * on made-up text. Nothing here keeps state between calls.
 */
#include "platform/memory.hpp"
#include "base/path.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <limits>
#include <sstream>

namespace quill::platform {
namespace {

// The whole text has to be a number once trailing newlines and spaces are gone. The word "max",
// which cgroup v2 writes for no limit, therefore gives none, as do empty text and a value too
// large for 64 bits.
std::optional<std::uint64_t> number_in(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

std::optional<std::string> read_small_file(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

std::optional<std::uint64_t> cgroup_memory_limit(
    std::string_view proc_self_cgroup, const std::function<std::optional<std::string>(const std::string&)>& read) {
    std::optional<std::uint64_t> v2, v1;
    std::size_t pos = 0;
    while (pos < proc_self_cgroup.size()) {
        const std::size_t end = std::min(proc_self_cgroup.find('\n', pos), proc_self_cgroup.size());
        const std::string_view line = proc_self_cgroup.substr(pos, end - pos);
        pos = end + 1;
        const auto first = line.find(':');
        // Only the first two colons split the line, so a group path may hold colons itself.
        const auto second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view id = line.substr(0, first);
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string_view group = line.substr(second + 1);
        if (id == "0" && controllers.empty()) {
            if (auto text = read(quill::join(group, "memory.max"))) v2 = number_in(*text);
        } else {
            bool memory = false;
            std::size_t c = 0;
            // Runs while c <= size so that the last name is tested too. For "cpu,memory" c goes 0,
            // 4, 11, and the names compared are "cpu" and "memory". Whole names are compared, so a
            // longer name containing "memory" doesn't match.
            while (c <= controllers.size()) {
                const std::size_t comma = std::min(controllers.find(',', c), controllers.size());
                if (controllers.substr(c, comma - c) == "memory") memory = true;
                c = comma + 1;
            }
            if (!memory) continue;
            if (auto text = read("/memory" + quill::join(group, "memory.limit_in_bytes"))) {
                auto n = number_in(*text);
                // Cgroup v1 has no word for "unlimited" and shows a huge number instead, so values
                // from 2^62 up count as no limit.
                if (n && *n < (std::uint64_t{1} << 62)) v1 = n;
            }
        }
    }
    return v2 ? v2 : v1;
}

std::optional<std::uint64_t> computer_memory_bytes() {
    std::optional<std::uint64_t> physical;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && page_size > 0) {
        const auto p = static_cast<std::uint64_t>(pages), s = static_cast<std::uint64_t>(page_size);
        // The division tests for overflow before multiplying; a product that wouldn't fit becomes
        // the largest value.
        physical = p > std::numeric_limits<std::uint64_t>::max() / s ? std::numeric_limits<std::uint64_t>::max()
                                                                      : p * s;
    }
    std::optional<std::uint64_t> limit;
    if (auto groups = read_small_file("/proc/self/cgroup"))
        limit = cgroup_memory_limit(*groups, [](const std::string& rel) { return read_small_file("/sys/fs/cgroup" + rel); });
    if (physical && limit) return std::min(*physical, *limit);
    return physical ? physical : limit;
}

void prefer_huge_pages(void* data, std::size_t bytes) {
    constexpr std::uintptr_t kHuge = 2u << 20;
    // The start is rounded up and the end down to 2 MiB, so the advice never touches memory
    // outside the buffer. For 6 MiB starting at 3 MiB it covers 4 to 8 MiB; 1 MiB starting there
    // holds no whole huge page and makes no call.
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHuge - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace quill::platform
