// The scan tree's rules and the local parallel walk.
#include "scan/scan.hpp"

#include "base/path.hpp"
#include "base/release.hpp"
#include "base/text.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <limits>
#include <unordered_map>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <tbb/blocked_range.h>
#include <tbb/combinable.h>
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include "base/units.hpp"
#include "base/utf8.hpp"

namespace quill {
namespace {

// Listings at least this long are classified in parallel.
constexpr std::size_t kParallelClassifyFrom = 1024;
// Folders with at least this many children sort their keys in parallel.
constexpr std::size_t kParallelSortFrom = 4096;

// Runs fn(i) for every i below n; spread over the pool in runs of at most
// `grain` indices, unless n is below `serial_below`.
template <class Fn>
void for_each_index(std::size_t n, std::size_t serial_below, std::size_t grain, Fn&& fn) {
    if (n < serial_below) {
        for (std::size_t i = 0; i < n; ++i) fn(i);
        return;
    }
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, n, grain),
        [&](const tbb::blocked_range<std::size_t>& r) {
            for (std::size_t i = r.begin(); i < r.end(); ++i) fn(i);
        },
        tbb::simple_partitioner());
}

// The star-and-question-mark match on already lower-cased sequences, with one
// restart point. A pattern character equal to the name character is taken
// before a star is, so "*" in a name is matched by "*" as a plain character.
template <class C>
bool match_lowered(std::basic_string_view<C> pattern, std::basic_string_view<C> name) {
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t star_p = std::basic_string_view<C>::npos;
    std::size_t star_n = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == C('?') || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == C('*')) {
            star_p = p;
            star_n = n;
            ++p;
        } else if (star_p != std::basic_string_view<C>::npos) {
            p = star_p + 1;
            n = ++star_n;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == C('*')) ++p;
    return p == pattern.size();
}

// A file-name pattern lower-cased once for the whole scan.
struct NamePattern {
    std::string lowered;
    std::u32string wide;
    bool ascii = true;

    explicit NamePattern(std::string_view pattern) {
        lowered = unicode_lower(trim_unicode(pattern));
        ascii = is_ascii(lowered);
        wide = to_u32(lowered);
    }
};

// A name lower-cased once and tested against any number of patterns.
class LoweredName {
public:
    explicit LoweredName(std::string_view name) : lowered_(unicode_lower(name)), ascii_(is_ascii(lowered_)) {}

    bool matches(const NamePattern& pattern) {
        if (ascii_ && pattern.ascii) {
            return match_lowered<char>(pattern.lowered, lowered_);
        }
        if (!wide_ready_) {
            wide_ = to_u32(lowered_);
            wide_ready_ = true;
        }
        return match_lowered<char32_t>(pattern.wide, wide_);
    }

private:
    std::string lowered_;
    bool ascii_;
    bool wide_ready_ = false;
    std::u32string wide_;
};

// Both texts folded: true when the path is the entry or lies below it.
bool at_or_below(std::string_view folded_path, std::string_view folded_entry) {
    if (folded_entry.empty() || !folded_path.starts_with(folded_entry)) return false;
    return folded_path.size() == folded_entry.size() || folded_path[folded_entry.size()] == '/';
}

bool excluded_by(const std::vector<std::string>& folded_entries, std::string_view folded_path) {
    return std::any_of(folded_entries.begin(), folded_entries.end(),
                       [&](const std::string& entry) { return at_or_below(folded_path, entry); });
}

enum class Outcome : std::uint8_t { Skip, File, Folder };

// Each scanning thread's heap is given room for the nodes it is about to
// make in steps of this much, instead of growing a page at a time.
constexpr std::size_t kHeapRoomStep = 8u << 20;

// Called before a thread allocates a folder's list of `count` nodes: once
// the nodes this thread made since its last step fill that step, the next
// step is taken.
void make_room_for_nodes(std::size_t count) {
    thread_local std::size_t left = 0;
    const std::size_t bytes = count * sizeof(ScanNode);
    if (bytes <= left) {
        left -= bytes;
        return;
    }
    reserve_thread_heap(kHeapRoomStep);
    left = bytes < kHeapRoomStep ? kHeapRoomStep - bytes : 0;
}

// Stands for a leaf's empty list of children where a node is made member by
// member: the list is made in its place, with nothing left to destroy.
struct NoChildren {
    operator std::vector<ScanNode>() const { return {}; }
};

// What child order looks at, for one entry of a folder being sorted: the
// entries themselves stay put while their keys are sorted, so every entry
// moves once, into its final place. `place` is the entry's place in the list
// before sorting; `rank` breaks the last ties, which makes the order stable.
struct OrderKey {
    std::uint64_t size;
    const std::string* name;
    std::uint32_t rank;
    std::uint32_t place;
};

// A type rather than a function, so that the sorts inline it.
struct KeyBefore {
    bool operator()(const OrderKey& a, const OrderKey& b) const {
        if (a.size != b.size) return a.size > b.size;
        const int c = a.name->compare(*b.name);
        return c != 0 ? c < 0 : a.rank < b.rank;
    }
};

// Moves each entry of `items` to where the sorted keys put it: keys[k].place
// names the entry that belongs at k. One cycle at a time; a placed slot is
// marked by naming itself.
void move_into_key_order(std::vector<ScanNode>& items, std::vector<OrderKey>& keys) {
    const std::size_t n = items.size();
    for (std::size_t start = 0; start < n; ++start) {
        if (keys[start].place == start) continue;
        ScanNode carried = std::move(items[start]);
        std::size_t at = start;
        for (;;) {
            const std::size_t from = keys[at].place;
            keys[at].place = static_cast<std::uint32_t>(at);
            if (from == start) {
                items[at] = std::move(carried);
                break;
            }
            items[at] = std::move(items[from]);
            at = from;
        }
    }
}

// The list to gather `count` keys in, emptied: for a small list, one each
// thread keeps from folder to folder; a large list is sorted in parallel,
// and a thread waiting there may take up another folder, so it gets `own`.
std::vector<OrderKey>& key_list(std::size_t count, std::vector<OrderKey>& own) {
    thread_local std::vector<OrderKey> kept;
    std::vector<OrderKey>& keys = count < kParallelSortFrom ? kept : own;
    keys.clear();
    keys.reserve(count);
    return keys;
}

// A list of at most kRankedUpTo keys whose sizes all lie below
// kPackedSizeLimit is sorted by counting, without a branch that depends on
// the sizes: each key becomes one number, its size, largest first, above
// its index, and its place is how many numbers are below its own. Runs of
// equal sizes (rare: nearly all sizes in a folder differ) are then put in
// order by their names and ranks.
constexpr std::uint64_t kPackedSizeLimit = std::uint64_t{1} << 39;
constexpr unsigned kIndexBits = 24;
constexpr std::size_t kRankedUpTo = 64;

// below[i]: how many of the n packed numbers lie below packed[i]. The list
// is padded to a multiple of four with numbers above every key.
void count_below_plain(const std::int64_t* packed, std::size_t n, std::size_t, std::uint32_t* below) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t own = packed[i];
        std::size_t count = 0;
        for (std::size_t j = 0; j < n; ++j) count += packed[j] < own;
        below[i] = static_cast<std::uint32_t>(count);
    }
}

#if defined(__x86_64__)
// The same, four comparisons to an instruction.
[[gnu::target("avx2")]] void count_below_avx2(const std::int64_t* packed, std::size_t n, std::size_t padded,
                                              std::uint32_t* below) {
    for (std::size_t i = 0; i < n; ++i) {
        const __m256i own = _mm256_set1_epi64x(packed[i]);
        __m256i count = _mm256_setzero_si256();
        for (std::size_t j = 0; j < padded; j += 4) {
            const __m256i other = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(packed + j));
            // All ones (minus one) in each lane where the other lies below.
            count = _mm256_sub_epi64(count, _mm256_cmpgt_epi64(own, other));
        }
        __m128i sum = _mm_add_epi64(_mm256_castsi256_si128(count), _mm256_extracti128_si256(count, 1));
        sum = _mm_add_epi64(sum, _mm_unpackhi_epi64(sum, sum));
        below[i] = static_cast<std::uint32_t>(_mm_cvtsi128_si64(sum));
    }
}

// Eight at a time, each comparison's lanes counted as the bits of a mask;
// lanes past the list's end are left out by the mask.
[[gnu::target("avx512f,popcnt")]] void count_below_avx512(const std::int64_t* packed, std::size_t n, std::size_t,
                                                        std::uint32_t* below) {
    const std::size_t whole = n & ~std::size_t{7};
    const auto tail = static_cast<__mmask8>((1u << (n & 7)) - 1);
    for (std::size_t i = 0; i < n; ++i) {
        const __m512i own = _mm512_set1_epi64(packed[i]);
        unsigned count = 0;
        for (std::size_t j = 0; j < whole; j += 8) {
            const __m512i other = _mm512_loadu_si512(packed + j);
            count += static_cast<unsigned>(__builtin_popcount(_mm512_cmplt_epi64_mask(other, own)));
        }
        if (tail != 0) {
            const __m512i other = _mm512_maskz_loadu_epi64(tail, packed + whole);
            count += static_cast<unsigned>(__builtin_popcount(_mm512_mask_cmplt_epi64_mask(tail, other, own)));
        }
        below[i] = count;
    }
}
#endif

// The count above, four or eight at a time where the processor can.
void count_below(const std::int64_t* packed, std::size_t n, std::size_t padded, std::uint32_t* below) {
#if defined(__x86_64__)
    static const int width = __builtin_cpu_supports("avx512f") ? 8 : __builtin_cpu_supports("avx2") ? 4 : 1;
    if (width == 8) return count_below_avx512(packed, n, padded, below);
    if (width == 4) return count_below_avx2(packed, n, padded, below);
#endif
    count_below_plain(packed, n, padded, below);
}

// False, with the keys untouched, when a size is too large to pack.
bool sort_keys_by_counting(std::vector<OrderKey>& keys) {
    const std::size_t n = keys.size();
    const std::size_t padded = (n + 3) & ~std::size_t{3};
    std::array<std::int64_t, kRankedUpTo> packed;
    std::array<std::uint32_t, kRankedUpTo> below;
    std::array<OrderKey, kRankedUpTo> sorted;
    std::uint64_t largest = 0;
    for (std::size_t i = 0; i < n; ++i) {
        largest = std::max(largest, keys[i].size);
        packed[i] = static_cast<std::int64_t>(((kPackedSizeLimit - 1 - keys[i].size) << kIndexBits) | i);
    }
    if (largest >= kPackedSizeLimit) return false;
    for (std::size_t i = n; i < padded; ++i) packed[i] = std::numeric_limits<std::int64_t>::max();
    count_below(packed.data(), n, padded, below.data());
    for (std::size_t i = 0; i < n; ++i) sorted[below[i]] = keys[i];
    for (std::size_t run = 0; run < n;) {
        std::size_t end = run + 1;
        while (end < n && sorted[end].size == sorted[run].size) ++end;
        if (end - run > 1) std::sort(sorted.begin() + run, sorted.begin() + end, KeyBefore{});
        run = end;
    }
    std::copy(sorted.begin(), sorted.begin() + n, keys.begin());
    return true;
}

void sort_keys(std::vector<OrderKey>& keys) {
    if (keys.size() >= kParallelSortFrom) {
        tbb::parallel_sort(keys.begin(), keys.end(), KeyBefore{});
        return;
    }
    if (keys.size() < 2) return;
    if (keys.size() <= kRankedUpTo && sort_keys_by_counting(keys)) return;
    std::sort(keys.begin(), keys.end(), KeyBefore{});
}

// The totals of a folder's files as the walk made them: the files then
// stand in child order already.
struct FileTotals {
    std::uint64_t bytes = 0;
    std::int64_t newest = 0;
};

// A folder's finished node from its children: the files first, in child
// order when the walk put them there, then its `folder_count` finished
// subfolders. Sorts them into child order and adds up the totals; with
// `walked` given, the files are known to be in order and summed there.
ScanNode finished_folder(const std::string& name, std::vector<ScanNode> children, std::size_t folder_count,
                         const FileTotals* walked = nullptr) {
    const std::size_t file_count = children.size() - folder_count;
    ScanNode out;
    out.name = name;
    out.is_dir = true;
    // The walk leaves the files in child order; a list filled otherwise, or
    // one with subfolders, is sorted here.
    bool in_order = true;
    std::size_t k = 0;
    if (walked) {
        out.size = walked->bytes;
        out.files = file_count;
        out.newest = walked->newest;
        k = file_count;
    }
    for (; k < children.size(); ++k) {
        const ScanNode& c = children[k];
        out.size += c.size;
        out.files += c.files;
        out.newest = std::max(out.newest, c.newest);
        if (k != 0 && k < file_count && child_order(c, children[k - 1])) in_order = false;
    }
    if (folder_count != 0 || !in_order) {
        // Ties are ranked as listed, subfolders before files.
        const std::size_t count = children.size();
        std::vector<OrderKey> own_keys;
        std::vector<OrderKey>& keys = key_list(count, own_keys);
        for (std::size_t i = 0; i < count; ++i) {
            const auto rank = static_cast<std::uint32_t>(i < file_count ? folder_count + i : i - file_count);
            keys.push_back(OrderKey{children[i].size, &children[i].name, rank, static_cast<std::uint32_t>(i)});
        }
        sort_keys(keys);
        move_into_key_order(children, keys);
    }
    out.children = std::move(children);
    return out;
}

struct ExtTotals {
    std::uint64_t bytes = 0;
    std::uint64_t files = 0;
};

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

using ExtMap = std::unordered_map<std::string, ExtTotals, TextHash, std::equal_to<>>;

// One thread's totals per extension as they stand in names, not yet folded
// to lower case. Extensions of up to eight bytes, nearly all of them, are
// kept by their bytes as one number in a small open table, the first byte
// lowest: a name holds no zero byte, so the zero-padded number is the text.
// Longer ones, and short ones once the table is three quarters full, go to
// the map.
class ExtTable {
public:
    // Counts a file by its name's extension (see extension()). Made in the
    // caller's loop, but for the rare names that take the long way.
    [[gnu::always_inline]] void add_file(std::string_view name, std::uint64_t bytes) {
        std::uint64_t key = 0;
        if (used_ < kSlots * 3 / 4 && short_extension_key(name, key)) {
            add_key(key, bytes);
            return;
        }
        add(extension(name), bytes);
    }

    // Calls fn(extension, totals) for every extension met.
    template <class Fn>
    void each(Fn&& fn) const {
        for (const Slot& slot : slots_) {
            if (!slot.taken) continue;
            char text[sizeof slot.key];
            std::size_t length = 0;
            for (std::uint64_t rest = slot.key; rest != 0; rest >>= 8) text[length++] = static_cast<char>(rest & 0xff);
            fn(std::string_view(text, length), slot.totals);
        }
        for (const auto& [ext, totals] : longer_) fn(std::string_view(ext), totals);
    }

private:
    // An extension by its text: the long way.
    [[gnu::noinline]] void add(std::string_view ext, std::uint64_t bytes) {
        if (ext.size() <= sizeof(std::uint64_t) && used_ < kSlots * 3 / 4) {
            // Byte by byte rather than by a copy of variable length, which
            // would be a call for every file and a read of what it stored.
            std::uint64_t key = 0;
            for (std::size_t i = 0; i < ext.size(); ++i)
                key |= std::uint64_t(static_cast<unsigned char>(ext[i])) << (8 * i);
            add_key(key, bytes);
            return;
        }
        auto it = longer_.find(ext);
        if (it == longer_.end()) it = longer_.emplace(std::string(ext), ExtTotals{}).first;
        it->second.bytes += bytes;
        it->second.files += 1;
    }

    // The key of a name's extension from the name's last eight bytes, read
    // as one number, when the extension is shorter than that and the name
    // is not: the last dot is found among them without a loop, so a name's
    // length and its extension's cost no guessing. False for the names
    // this cannot answer, which go the long way.
    static bool short_extension_key(std::string_view name, std::uint64_t& key) {
        if (name.size() < sizeof(std::uint64_t)) return false;
        std::uint64_t word;
        std::memcpy(&word, name.data() + name.size() - sizeof word, sizeof word);
        // The high bit of each byte that is a dot, exactly.
        constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fULL;
        const std::uint64_t t = word ^ 0x2e2e2e2e2e2e2e2eULL;
        const std::uint64_t dots = ~(((t & kLow7) + kLow7) | t | kLow7);
        if (dots == 0) return false;
        // Byte `last` of the word is the name's last dot.
        const unsigned last = (63 - static_cast<unsigned>(std::countl_zero(dots))) / 8;
        // A dot that ends the name, or that begins it and is its only one,
        // leaves no extension.
        if (last == sizeof word - 1 || (last == 0 && name.size() == sizeof word)) {
            key = 0;
            return true;
        }
        key = word >> (8 * (last + 1));
        return true;
    }

    void add_key(std::uint64_t key, std::uint64_t bytes) {
        // The empty extension is key 0, so slots are marked by `taken`.
        std::size_t at = static_cast<std::size_t>((key * 0x9e3779b97f4a7c15ULL) >> 56) & (kSlots - 1);
        for (;;) {
            Slot& slot = slots_[at];
            if (!slot.taken) {
                slot.taken = true;
                slot.key = key;
                ++used_;
            } else if (slot.key != key) {
                at = (at + 1) & (kSlots - 1);
                continue;
            }
            slot.totals.bytes += bytes;
            slot.totals.files += 1;
            return;
        }
    }

    static constexpr std::size_t kSlots = 256;
    struct Slot {
        std::uint64_t key = 0;
        ExtTotals totals;
        bool taken = false;
    };
    std::array<Slot, kSlots> slots_{};
    std::size_t used_ = 0;
    ExtMap longer_;
};

// The threads' tables as one list: extensions folded to lower case and
// merged, largest total first, ties in extension order.
std::vector<ExtStat> merged_extensions(tbb::combinable<ExtTable>& tables) {
    std::vector<ExtStat> list;
    tables.combine_each([&](const ExtTable& table) {
        table.each([&](std::string_view ext, const ExtTotals& totals) {
            list.push_back(ExtStat{unicode_lower(ext), totals.bytes, totals.files});
        });
    });
    std::sort(list.begin(), list.end(),
              [](const ExtStat& a, const ExtStat& b) { return a.extension < b.extension; });
    std::vector<ExtStat> merged;
    for (ExtStat& e : list) {
        if (!merged.empty() && merged.back().extension == e.extension) {
            merged.back().bytes += e.bytes;
            merged.back().files += e.files;
        } else {
            merged.push_back(std::move(e));
        }
    }
    std::stable_sort(merged.begin(), merged.end(),
                     [](const ExtStat& a, const ExtStat& b) { return a.bytes > b.bytes; });
    return merged;
}

// A listing's entries, once their names have moved into the tree, are kept
// on their thread for the next folder's listing, unless the list has grown
// past this many entries.
constexpr std::size_t kSpareEntriesUpTo = 1024;

std::vector<platform::FolderEntry>& spare_entries() {
    thread_local std::vector<platform::FolderEntry> spare;
    return spare;
}

// The ancestors of a folder being walked: each folder links its own node in
// front of its parent's chain. Links live on the walking stack.
struct Chain {
    LiveNode* node;
    const Chain* up;
};

class Walker {
public:
    // With `extensions` given, every file the walk keeps is counted there,
    // on the thread that lists it.
    Walker(const ScanOptions& options, ScanProgress& progress, tbb::combinable<ExtTable>* extensions)
        : options_(options), progress_(progress), extensions_(extensions) {
        for (const std::string& entry : options.exclude_folders) {
            std::string folded = fold_folder_path(entry);
            if (!folded.empty()) excluded_.push_back(std::move(folded));
        }
        for (const std::string& p : options.exclude_files) exclude_files_.emplace_back(p);
        for (const std::string& p : options.include_files) include_files_.emplace_back(p);
        filtered_ = options.skip_hidden || options.min_size != 0 || options.age_cutoff != 0 ||
                    !exclude_files_.empty() || !include_files_.empty() || !excluded_.empty();
    }

    // Walks a folder into its live node. With `finished` given (a caller
    // without a live tree), the folder's finished node goes there once its
    // walk ends, and the live node keeps only its totals.
    // `parent`: the folder holding this one, when it is held open.
    void walk_dir(const std::string& path, std::optional<std::uint64_t> device, LiveNode& node,
                  const Chain* ancestors, ScanNode* finished, const platform::HeldFolder* parent = nullptr);

private:
    Outcome classify_entry(const platform::FolderEntry& entry, std::uint64_t listed_device,
                           const std::string& path) const;
    // `device`: the folder's file system as its parent's listing gave it,
    // or nothing for the folder the walk starts from.
    // A folder inside a held one is opened from it by its name, and is held
    // in `keep` for its own subfolders.
    Result<platform::FolderListing> list(const std::string& path, std::optional<std::uint64_t> device,
                                         const platform::HeldFolder* parent, const std::string& name,
                                         platform::HeldFolder& keep) const {
        if (options_.lister) return options_.lister(path);
        static const platform::HeldFolder none;
        return platform::list_folder_in(parent ? *parent : none, name, path, device ? &*device : nullptr, &keep,
                                        std::move(spare_entries()));
    }

    const ScanOptions& options_;
    ScanProgress& progress_;
    tbb::combinable<ExtTable>* const extensions_;
    std::vector<std::string> excluded_;
    std::vector<NamePattern> exclude_files_;
    std::vector<NamePattern> include_files_;
    // False when no entry is left out by its name, size, time or path, so
    // only the file system of a subfolder needs a look.
    bool filtered_ = false;
};

Outcome Walker::classify_entry(const platform::FolderEntry& entry, std::uint64_t listed_device,
                               const std::string& path) const {
    if (progress_.cancel.load(std::memory_order_relaxed)) return Outcome::Skip;
    if (options_.skip_hidden && !entry.name.empty() && entry.name.front() == '.') return Outcome::Skip;
    if (entry.kind == platform::EntryKind::Other) return Outcome::Skip;
    if (entry.kind == platform::EntryKind::File) {
        if (entry.size < options_.min_size) return Outcome::Skip;
        if (options_.age_cutoff != 0 && entry.mtime < options_.age_cutoff) return Outcome::Skip;
        if (!exclude_files_.empty() || !include_files_.empty()) {
            LoweredName name(entry.name);
            for (const NamePattern& p : exclude_files_) {
                if (name.matches(p)) return Outcome::Skip;
            }
            if (!include_files_.empty()) {
                bool any = false;
                for (const NamePattern& p : include_files_) {
                    if (name.matches(p)) {
                        any = true;
                        break;
                    }
                }
                if (!any) return Outcome::Skip;
            }
        }
        return Outcome::File;
    }
    // A folder.
    if (options_.one_file_system && entry.device != listed_device) return Outcome::Skip;
    if (!excluded_.empty()) {
        // Built paths end in a name, never in "/"; they are compared as they stand.
        const std::string full = quill::join(path, entry.name);
        if (excluded_by(excluded_, full)) return Outcome::Skip;
    }
    return Outcome::Folder;
}

void Walker::walk_dir(const std::string& path, std::optional<std::uint64_t> device, LiveNode& node,
                      const Chain* ancestors, ScanNode* finished, const platform::HeldFolder* parent) {
    if (progress_.cancel.load(std::memory_order_relaxed)) {
        if (finished) *finished = finished_folder(node.name, {}, 0);
        node.done.store(true, std::memory_order_release);
        return;
    }
    if (progress_.path_wanted.load(std::memory_order_relaxed)) {
        std::unique_lock guard(progress_.path_lock, std::try_to_lock);
        if (guard.owns_lock()) {
            progress_.current_path.assign(path);
            progress_.path_wanted.store(false, std::memory_order_relaxed);
        }
    }

    // Held until every subfolder has been walked.
    platform::HeldFolder held;
    Result<platform::FolderListing> listing = list(path, device, parent, node.name, held);
    if (!listing) {
        progress_.unreadable.fetch_add(1, std::memory_order_relaxed);
        listing = platform::FolderListing{};
    }
    std::vector<platform::FolderEntry>& entries = listing->entries;
    const std::uint64_t listed_device = listing->device;

    // Each entry's outcome is kept in its kind: what is left out becomes Other.
    const auto classify = [&](std::size_t i) {
        platform::FolderEntry& e = entries[i];
        switch (classify_entry(e, listed_device, path)) {
            case Outcome::File: e.kind = platform::EntryKind::File; break;
            case Outcome::Folder: e.kind = platform::EntryKind::Folder; break;
            case Outcome::Skip: e.kind = platform::EntryKind::Other; break;
        }
    };
    if (filtered_) {
        for_each_index(entries.size(), kParallelClassifyFrom, 256, classify);
    } else if (options_.one_file_system) {
        for (platform::FolderEntry& e : entries)
            if (e.kind == platform::EntryKind::Folder && e.device != listed_device) e.kind = platform::EntryKind::Other;
    }

    // The files as finished leaves in child order, sorted here while their
    // facts are at hand (a folder without subfolders then has nothing left
    // to sort when it is finished), with room behind them for the
    // subfolders' nodes once they are finished. Most folders hold no
    // subfolder, so their lists are only made for the first one.
    std::vector<OrderKey> own_keys;
    std::vector<OrderKey>& keys = key_list(entries.size(), own_keys);
    std::vector<std::shared_ptr<LiveNode>> folders;
    std::vector<std::uint64_t> folder_devices;
    FileTotals totals;
    ExtTable* const ext_table = extensions_ != nullptr && !entries.empty() ? &extensions_->local() : nullptr;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        platform::FolderEntry& e = entries[i];
        if (e.kind == platform::EntryKind::File) {
            totals.bytes += e.size;
            totals.newest = std::max(totals.newest, e.mtime);
            if (ext_table) ext_table->add_file(e.name, e.size);
            const auto rank = static_cast<std::uint32_t>(keys.size());
            keys.push_back(OrderKey{e.size, &e.name, rank, static_cast<std::uint32_t>(i)});
        } else if (e.kind == platform::EntryKind::Folder) {
            folders.push_back(std::make_shared<LiveNode>(std::move(e.name)));
            folder_devices.push_back(e.device);
        }
    }
    const std::size_t file_count = keys.size();
    const std::size_t folder_count = folders.size();
    const std::uint64_t bytes = totals.bytes;
    const std::int64_t newest = totals.newest;
    sort_keys(keys);
    std::vector<ScanNode> files;
    make_room_for_nodes(file_count + folder_count);
    files.reserve(file_count + folder_count);
    for (const OrderKey& key : keys) {
        platform::FolderEntry& e = entries[key.place];
        // Each member set once, rather than the whole node cleared first;
        // the empty list of children is made in place (NoChildren), not
        // moved from a list that then has to be destroyed.
        files.emplace_back(NoChildren{}, std::move(e.name), e.size, std::uint64_t{1}, e.mtime, false);
    }
    // The listing's names have moved out; keep its room for the next
    // listing, or let it go before walking on.
    if (entries.capacity() <= kSpareEntriesUpTo) {
        entries.clear();
        spare_entries() = std::move(entries);
    } else {
        std::vector<platform::FolderEntry>().swap(entries);
    }

    // The three counters side by side, so their line comes over once.
    progress_.folders.fetch_add(1, std::memory_order_relaxed);
    progress_.files.fetch_add(file_count, std::memory_order_relaxed);
    progress_.bytes.fetch_add(bytes, std::memory_order_relaxed);

    {
        std::lock_guard guard(node.lock);
        if (!finished) node.own_files = std::move(files);
        node.subfolders = std::move(folders);
    }
    // Only this walk ever changes the list; readers take the lock, and
    // reading it here beside them needs none.
    const std::vector<std::shared_ptr<LiveNode>>& children = node.subfolders;
    // Without a live tree nothing reads the running totals of the folders
    // being walked; the root gets its totals from the finished tree.
    if (file_count != 0 && !finished) {
        node.size.fetch_add(bytes, std::memory_order_relaxed);
        node.files.fetch_add(file_count, std::memory_order_relaxed);
        node.raise_newest(newest);
        for (const Chain* up = ancestors; up != nullptr; up = up->up) {
            up->node->size.fetch_add(bytes, std::memory_order_relaxed);
            up->node->files.fetch_add(file_count, std::memory_order_relaxed);
            up->node->raise_newest(newest);
        }
    }

    const Chain self{&node, ancestors};
    if (!finished) {
        for_each_index(children.size(), 2, 1, [&](std::size_t i) {
            LiveNode& child = *children[i];
            walk_dir(quill::join(path, child.name), folder_devices[i], child, &self, nullptr, &held);
        });
        node.done.store(true, std::memory_order_release);
        return;
    }
    // Each subfolder is finished into its place behind the files, and then
    // this folder, while what it holds is still at hand in the caches.
    files.resize(file_count + folder_count);
    for_each_index(children.size(), 2, 1, [&](std::size_t i) {
        LiveNode& child = *children[i];
        walk_dir(quill::join(path, child.name), folder_devices[i], child, &self, &files[file_count + i], &held);
    });
    std::vector<std::shared_ptr<LiveNode>> walked;
    {
        std::lock_guard guard(node.lock);
        walked.swap(node.subfolders);
    }
    walked.clear();
    *finished = finished_folder(node.name, std::move(files), folder_count, &totals);
    node.done.store(true, std::memory_order_release);
}

void gather_extensions(const ScanNode& folder, tbb::combinable<ExtTable>& tables) {
    ExtTable* local = nullptr;
    std::size_t subfolder_count = 0;
    for (const ScanNode& child : folder.children) {
        if (child.is_dir) {
            ++subfolder_count;
            continue;
        }
        if (!local) local = &tables.local();
        local->add_file(child.name, child.size);
    }
    if (subfolder_count == 0) return;
    std::vector<const ScanNode*> subfolders;
    subfolders.reserve(subfolder_count);
    for (const ScanNode& child : folder.children)
        if (child.is_dir) subfolders.push_back(&child);
    for_each_index(subfolders.size(), 2, 1, [&](std::size_t i) { gather_extensions(*subfolders[i], tables); });
}

}  // namespace

// --- records ----------------------------------------------------------------

const ScanNode* node_at(const ScanNode& root, std::span<const std::uint32_t> path) {
    const ScanNode* node = &root;
    for (std::uint32_t i : path) {
        if (i >= node->children.size()) return nullptr;
        node = &node->children[i];
    }
    return node;
}

ScanNode* node_at(ScanNode& root, std::span<const std::uint32_t> path) {
    return const_cast<ScanNode*>(node_at(static_cast<const ScanNode&>(root), path));
}

bool child_order(const ScanNode& a, const ScanNode& b) {
    if (a.size != b.size) return a.size > b.size;
    // std::string compares char_traits<char>, which orders bytes as unsigned.
    return a.name < b.name;
}

void sort_children(std::vector<ScanNode>& children) {
    const std::size_t n = children.size();
    if (n < 2) return;
    std::vector<OrderKey> keys(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto at = static_cast<std::uint32_t>(i);
        keys[i] = OrderKey{children[i].size, &children[i].name, at, at};
    }
    sort_keys(keys);
    move_into_key_order(children, keys);
}

ScanNode leaf_node(LiveFile file) {
    return ScanNode{.children = {}, .name = std::move(file.name), .size = file.size, .files = 1,
                    .newest = file.mtime, .is_dir = false};
}

// --- exclusion and patterns -------------------------------------------------

std::string fold_folder_path(std::string_view text) {
    // Linux paths are case-sensitive and "\" is an ordinary name character:
    // only white space around the text and trailing "/" are dropped.
    return std::string(trim_back(trim_unicode(text), "/"));
}

bool ScanOptions::is_excluded_folder(std::string_view path) const {
    if (exclude_folders.empty()) return false;
    // A real folder's path is compared as it stands: a Linux name may begin
    // or end with blanks, and "Old " is another folder than "Old".
    const std::string_view folded_path = trim_back(path, "/");
    return std::any_of(exclude_folders.begin(), exclude_folders.end(), [&](const std::string& entry) {
        return at_or_below(folded_path, fold_folder_path(entry));
    });
}

// --- the walk ----------------------------------------------------------------

namespace {
std::string resolve_root_link(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path p(path);
    if (!std::filesystem::is_symlink(p, ec) || !std::filesystem::is_directory(p, ec)) return path;
    auto target = std::filesystem::canonical(p, ec);
    return ec ? path : target.string();
}
}  // namespace

std::uint32_t clamp_scan_threads(std::uint32_t threads) { return std::min(threads, kMaxScanThreads); }

ScanNode scan_folder(const std::string& path, const ScanOptions& options, ScanProgress& progress,
                     const std::shared_ptr<LiveNode>& root, std::vector<ExtStat>* extensions) {
    std::shared_ptr<LiveNode> live = root ? root : std::make_shared<LiveNode>(path_display_name(path));
    std::optional<tbb::combinable<ExtTable>> tables;
    if (extensions) tables.emplace();
    Walker walker(options, progress, extensions ? &*tables : nullptr);
    // The folder asked for may itself be a symbolic link (a home folder
    // moved to another disk, say): the user means what it points to. Links
    // met below it are never followed.
    const std::string walk_path = options.lister ? path : resolve_root_link(path);
    ScanNode finished;
    ScanNode* const finished_there = options.live_tree ? nullptr : &finished;
    auto walk = [&] { walker.walk_dir(walk_path, std::nullopt, *live, nullptr, finished_there); };

    const std::uint32_t threads = clamp_scan_threads(options.threads);
    bool walked = false;
    if (threads != 0) {
        std::optional<tbb::global_control> wider;
        std::optional<tbb::task_arena> arena;
        try {
            // A pool larger than the machine needs the process-wide worker
            // limit raised while this scan runs.
            if (static_cast<int>(threads) > tbb::info::default_concurrency()) {
                wider.emplace(tbb::global_control::max_allowed_parallelism, threads);
            }
            arena.emplace(static_cast<int>(threads));
            arena->initialize();
        } catch (...) {
            arena.reset();
        }
        if (arena) {
            arena->execute(walk);
            walked = true;
        }
    }
    if (!walked) walk();

    if (extensions) *extensions = merged_extensions(*tables);
    if (finished_there) {
        live->size.store(finished.size, std::memory_order_relaxed);
        live->files.store(finished.files, std::memory_order_relaxed);
        live->raise_newest(finished.newest);
    }
    progress.done.store(true, std::memory_order_release);
    return finished_there ? std::move(finished) : finish_node(*live);
}

ScanNode finish_node(LiveNode& live) {
    std::vector<std::shared_ptr<LiveNode>> subfolders;
    std::vector<ScanNode> children;
    {
        std::lock_guard guard(live.lock);
        subfolders.swap(live.subfolders);
        children.swap(live.own_files);
    }
    // The files stand first; the walk left room behind them for the
    // subfolders, which are finished into it.
    const std::size_t file_count = children.size();
    const std::size_t folder_count = subfolders.size();
    children.resize(file_count + folder_count);
    for_each_index(folder_count, 2, 1,
                   [&](std::size_t i) { children[file_count + i] = finish_node(*subfolders[i]); });
    // The subfolders' live nodes were all made by the thread that walked this
    // folder, in its heap: let go of them here, one after another, rather
    // than from every thread at once contending for that heap's lock.
    std::vector<std::shared_ptr<LiveNode>>().swap(subfolders);
    return finished_folder(live.name, std::move(children), folder_count);
}

std::vector<ExtStat> extension_stats(const ScanNode& tree) {
    tbb::combinable<ExtTable> tables;
    if (tree.is_dir) {
        gather_extensions(tree, tables);
    } else {
        // A lone file counts as the whole tree.
        tables.local().add_file(tree.name, tree.size);
    }
    return merged_extensions(tables);
}

// --- small helpers -----------------------------------------------------------

std::string path_display_name(std::string_view path) {
    // The last component that is neither empty nor "." (base/path's name
    // would give "."); a path ending in ".." or without any component is
    // shown whole.
    std::string_view rest = path;
    for (;;) {
        rest = trim_back(rest, "/");
        if (rest.empty()) return std::string(path);
        const std::size_t slash = rest.rfind('/');
        std::string_view last = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
        if (last == ".") {
            rest.remove_suffix(last.size());
            if (rest.empty()) return std::string(path);
            continue;
        }
        if (last == "..") return std::string(path);
        return std::string(last);
    }
}

bool wildcard_match(std::string_view pattern, std::string_view name) {
    NamePattern compiled(pattern);
    LoweredName lowered(name);
    return lowered.matches(compiled);
}

std::optional<std::uint64_t> parse_size(std::string_view text) {
    std::string lowered = lower(trim_unicode(text));
    std::string_view s = lowered;
    std::size_t len = 0;
    while (len < s.size() && ((s[len] >= '0' && s[len] <= '9') || s[len] == '.')) ++len;
    const std::string_view number = s.substr(0, len);
    if (number.empty()) return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec != std::errc() || end != number.data() + number.size()) {
        // A run of digits too long for a double still reads as "very large".
        if (ec != std::errc::result_out_of_range) return std::nullopt;
        value = std::numeric_limits<double>::infinity();
    }

    std::string_view unit = trim_unicode(s.substr(len));
    const double base = static_cast<double>(size_unit_base());
    double multiplier = 0;
    if (unit.empty()) {
        multiplier = base * base;
    } else {
        while (unit.ends_with("ib")) unit.remove_suffix(2);
        while (unit.ends_with("b")) unit.remove_suffix(1);
        if (unit.empty()) {
            multiplier = 1;
        } else if (unit == "k") {
            multiplier = base;
        } else if (unit == "m") {
            multiplier = base * base;
        } else if (unit == "g") {
            multiplier = base * base * base;
        } else if (unit == "t") {
            multiplier = base * base * base * base;
        } else {
            return std::nullopt;
        }
    }
    const double bytes = value * multiplier;
    // 2^64 is exactly representable; anything at or above it saturates.
    if (!(bytes < 18446744073709551616.0)) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(bytes);
}

std::optional<double> parse_size_box(std::string_view text) {
    const std::string_view trimmed = trim_unicode(text);
    if (trimmed.empty() || lower(trimmed) == "off") return 0.0;
    const std::optional<std::uint64_t> bytes = parse_size(trimmed);
    if (!bytes) return std::nullopt;
    return static_cast<double>(*bytes);
}

}  // namespace quill
