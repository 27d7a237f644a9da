#pragma once
// Small tree builders for the map tests: folders whose totals are the sums
// of their children, children in child order, and a deterministic random
// tree of any size.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "scan/scan.hpp"

namespace quill::testing {

inline ScanNode file_node(std::string name, std::uint64_t size, std::int64_t newest = 0) {
    ScanNode n;
    n.name = std::move(name);
    n.size = size;
    n.files = 1;
    n.newest = newest;
    return n;
}

// Sums sizes, counts and times of the children; sorts them by size
// descending, then name.
inline void finish_folder(ScanNode& n) {
    n.size = 0;
    n.files = 0;
    n.newest = 0;
    for (const auto& c : n.children) {
        n.size += c.size;
        n.files += c.files;
        n.newest = std::max(n.newest, c.newest);
    }
    std::stable_sort(n.children.begin(), n.children.end(), [](const ScanNode& a, const ScanNode& b) {
        if (a.size != b.size) return a.size > b.size;
        return a.name < b.name;
    });
}

inline ScanNode folder_node(std::string name, std::vector<ScanNode> children) {
    ScanNode n;
    n.name = std::move(name);
    n.is_dir = true;
    n.children = std::move(children);
    finish_folder(n);
    return n;
}

// A folder of files with the given sizes, named f0, f1, …
inline ScanNode folder_of_sizes(const std::vector<std::uint64_t>& sizes) {
    std::vector<ScanNode> kids;
    kids.reserve(sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) kids.push_back(file_node("f" + std::to_string(i), sizes[i]));
    return folder_node("dir", std::move(kids));
}

struct Lcg {
    std::uint64_t s;
    std::uint64_t next() {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return s >> 33;
    }
};

inline const char* const kTestExtensions[] = {"jpg", "png", "txt", "mp4", "exr", "dll", "cpp", ""};

// About `files` files in folders of up to `fanout` entries, a few levels
// deep; sizes spread over several orders of magnitude, some zero.
inline ScanNode random_tree(std::uint64_t seed, std::uint64_t files, std::uint32_t fanout = 12,
                            std::uint32_t depth = 0) {
    Lcg rng{seed * 0x9E3779B97F4A7C15ull + 1};
    std::vector<ScanNode> kids;
    std::uint64_t left = files;
    std::uint32_t index = 0;
    while (left > 0) {
        const bool sub = depth < 6 && left > 4 && rng.next() % 3 == 0;
        if (sub) {
            const std::uint64_t take = std::max<std::uint64_t>(1, left / (2 + rng.next() % fanout));
            kids.push_back(random_tree(rng.next(), take, fanout, depth + 1));
            kids.back().name = "d" + std::to_string(index++);
            left -= take;
        } else {
            const std::uint64_t r = rng.next();
            std::uint64_t size = (r % 10 == 0) ? 0 : (1ull << (r % 24)) + r % 977;
            const char* ext = kTestExtensions[r % 8];
            std::string name = "f" + std::to_string(index++);
            if (*ext) name += std::string(".") + ext;
            kids.push_back(file_node(std::move(name), size, 1'600'000'000 + static_cast<std::int64_t>(r % 100'000'000)));
            --left;
        }
    }
    return folder_node("root", std::move(kids));
}

}  // namespace quill::testing
