// Times match_stats and reduced_tree over a generated tree of 1,000,000 files
// with the pattern "*.exr, !*_tmp*" (or FILES and PATTERN from the command
// line). Prints the best and the median of several runs of each.
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "scan/filter.hpp"

using namespace quill;

namespace {

// Children in child order, totals summed over them.
void finish(ScanNode& folder) {
    // Adds to the totals already in the folder, so it must run once for a folder, and only after
    // its children have their own totals.
    sort_children(folder.children);
    for (const ScanNode& c : folder.children) {
        folder.size += c.size;
        folder.files += c.files;
        folder.newest = std::max(folder.newest, c.newest);
    }
}

// Builds the tree bottom up from a fixed seed, so a given file count gives the same tree on every
// run. The one counter, made, bounds all three loops: 1,000,000 files fill 10 groups of 100
// folders of 1,000 files, 1,500 files give one group with a full and a half-full folder, and 0
// files give a bare root.
ScanNode generated_tree(std::uint64_t files) {
    constexpr std::uint64_t kPerFolder = 1000;
    constexpr std::uint64_t kFoldersPerGroup = 100;
    const char* exts[] = {"exr", "tif", "jpg", "txt", "EXR", "mov", "json"};
    // The seed must not be zero, since shifts and xors would then give zero for ever.
    std::uint64_t state = 88172645463325252ull;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    ScanNode root;
    root.name = "root";
    root.is_dir = true;
    std::uint64_t made = 0;
    for (std::uint64_t g = 0; made < files; ++g) {
        ScanNode group;
        group.name = fmt::format("group{}", g);
        group.is_dir = true;
        for (std::uint64_t f = 0; f < kFoldersPerGroup && made < files; ++f) {
            ScanNode folder;
            folder.name = fmt::format("shot{:03}", f);
            folder.is_dir = true;
            for (std::uint64_t i = 0; i < kPerFolder && made < files; ++i, ++made) {
                ScanNode file;
                const std::uint64_t r = next();
                // About one name in seven gets the _tmp part, and the extension comes from higher
                // bits of the same number. The index i keeps the names within a folder distinct.
                file.name = fmt::format("shot{:03}_{}{}.{:04}.{}", f, (r % 7 == 0) ? "beauty_tmp" : "beauty",
                                        r % 3, i, exts[(r >> 8) % 7]);
                file.size = 1 + (r >> 20) % 50'000'000;
                file.files = 1;
                file.newest = static_cast<std::int64_t>(1'600'000'000 + (r >> 40) % 100'000'000);
                folder.children.push_back(std::move(file));
            }
            // Has to come before the move into the group, whose own totals are summed from this
            // folder's.
            finish(folder);
            group.children.push_back(std::move(folder));
        }
        finish(group);
        root.children.push_back(std::move(group));
    }
    finish(root);
    return root;
}

template <class Fn>
void time_runs(const char* label, int runs, Fn fn) {
    // Needs at least one run, as front() is read below. The first run counts like the others.
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        // The lambdas in main drop their result before they return, so releasing it is timed too
        // unless something else still holds it.
        fn();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    // With 7 runs the median is ms[3], the fourth fastest; an even number of runs would give the
    // slower of the middle two.
    fmt::print("{:<14} best {:8.1f} ms   median {:8.1f} ms   ({} runs)\n", label, ms.front(), ms[ms.size() / 2], runs);
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t files = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
    const std::string text = argc > 2 ? argv[2] : "*.exr, !*_tmp*";
    auto pattern = Pattern::compile(text, false, false);
    if (!pattern) {
        fmt::print(stderr, "{}: {}\n", pattern.error().term, pattern.error().message);
        return 2;
    }
    const ScanNode tree = generated_tree(files);
    TreeFilter filter;
    filter.pattern = std::make_shared<const Pattern>(*pattern);
    // Stays false throughout, so nothing here asks a run to end early.
    std::atomic<bool> stop{false};
    fmt::print("{} files, pattern \"{}\"\n", tree.files, text);

    std::uint64_t matched = 0, kept = 0;
    time_runs("match_stats", 7, [&] { matched = match_stats(tree, filter, stop)->root.count; });
    time_runs("reduced_tree", 7, [&] { kept = reduced_tree(tree, filter, stop)->tree.files; });
    fmt::print("matches {}, reduced tree files {}\n", matched, kept);
    // The two functions check each other: the matches counted must equal the files left in the
    // reduced tree, or the exit status is 1.
    return matched == kept ? 0 : 1;
}
