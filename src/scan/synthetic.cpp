/*
 * Builds a folder tree of `n` files by recursion from one pseudo-random stream. The public
 * overload seeds the generator and passes it by reference to the recursive one, which draws a
 * folder's own files, then its subfolders, and sums sizes and counts on the way back. Since each
 * draw moves the shared state, adding, dropping or reordering a draw changes whatever is generated
 * after it.
 */
#include "scan/synthetic.hpp"
#include "base/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace quill {

namespace {

// A draw modulo the list's length picks the entry, so adding or moving one renames files in the
// generated trees.
constexpr std::array<std::string_view, 12> kExtensions = {
    "rs", "txt", "png", "jpg", "mp4", "dll", "exe", "zip", "json", "js", "pdf", "gguf"};

// A folder node holding `n` files below it. Start with depth 0 and a freshly
// seeded state; the folder is named "root".
ScanNode synthetic_tree(XorShift64& state, std::uint64_t n, std::uint32_t depth) {
    ScanNode folder;
    folder.name = "root";
    folder.is_dir = true;
    folder.newest = kSyntheticNewest;

    std::uint64_t own_files = n;
    // A folder below 40 files or at depth 7 keeps all its files itself, which bounds the
    // recursion.
    const bool splits = n >= 40 && depth <= 6;
    if (splits) {
        const double u = state.uniform();
        // At most 30 % stay here: n = 1000 and u = 0.5 leave 150 own files and 850 for subfolders.
        own_files = static_cast<std::uint64_t>(u * static_cast<double>(n) * 0.3);
    }

    folder.children.reserve(own_files);
    for (std::uint64_t i = 0; i < own_files; ++i) {
        ScanNode file;
        // The exponent is uniform, so small files are as common as huge ones: sizes run from 2 to
        // about 65.7 million bytes.
        file.size = static_cast<std::uint64_t>(std::exp(state.uniform() * 18.0)) + 1;
        const std::uint64_t pick = state.step() % kExtensions.size();
        file.name = fmt::format("f{}.{}", i, kExtensions[pick]);
        file.files = 1;
        file.newest = kSyntheticNewest;
        folder.children.push_back(std::move(file));
    }

    if (splits) {
        std::uint64_t rest = n - own_files;
        for (std::uint64_t k = 0; rest > 0; ++k) {
            const double u = state.uniform();
            // Takes 5 to 55 % of what is left, rounded up: 100 files and u = 0.4 give 25.
            const double share = std::ceil((u * 0.5 + 0.05) * static_cast<double>(rest));
            // The share is at least 1 (the factor is at least 0.05) and at most `rest`.
            const std::uint64_t m =
                share >= static_cast<double>(rest) ? rest : std::max<std::uint64_t>(1, static_cast<std::uint64_t>(share));
            ScanNode sub = synthetic_tree(state, m, depth + 1);
            sub.name = fmt::format("dir{}", k);
            folder.children.push_back(std::move(sub));
            rest -= m;
        }
    }

    // Size descending; equal sizes keep creation order (files, then folders).
    std::stable_sort(folder.children.begin(), folder.children.end(),
                     [](const ScanNode& a, const ScanNode& b) { return a.size > b.size; });
    for (const ScanNode& child : folder.children) {
        folder.size += child.size;
        folder.files += child.files;
    }
    return folder;
}

}  // namespace

ScanNode synthetic_tree(std::uint64_t n) {
    XorShift64 state;
    return synthetic_tree(state, n, 0);
}

std::optional<std::uint64_t> synthetic_file_count(std::string_view text) {
    return parse_decimal_with_plus(text).transform([](std::uint64_t v) { return std::min(v, kSyntheticMaxFiles); });
}

std::optional<std::uint64_t> synthetic_request_from_env() {
    const char* text = std::getenv("VORNIK_SYNTHETIC");
    if (text == nullptr) return std::nullopt;
    return synthetic_file_count(text);
}

}  // namespace quill
