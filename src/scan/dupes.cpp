#include "scan/dupes.hpp"

#include <tbb/parallel_for.h>
#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <span>
#include <system_error>
#include <unordered_map>

#include "base/job_steps.hpp"
#include "base/thread.hpp"
#include "platform/file_content.hpp"

namespace quill {

namespace {

// The first-block digest reads this much of every file; reads go through a
// buffer of kHashBufferBytes per thread.
constexpr std::uint64_t kFirstBlockBytes = 65'536;
constexpr std::size_t kHashBufferBytes = 262'144;
// Groups of three up to this many files are compared side by side, each
// file read once, through buffers of kSideBySideBytes in all per thread;
// larger ones are split by whole-file digests first and each part compared
// with its first file, as two files are compared with each other.
constexpr std::size_t kSideBySideFiles = 16;
constexpr std::size_t kSideBySideBytes = 524'288;
// The most files held open side by side by all threads together, well below
// the usual limit of 1,024 open files; a group that finds no room is
// compared file by file with its first instead.
constexpr std::size_t kSideBySideOpenMost = 256;
std::atomic<std::size_t> g_side_by_side_open{0};

// Takes room for `n` open files from the shared allowance; false when there
// is not enough.
bool take_open_room(std::size_t n) {
    std::size_t held = g_side_by_side_open.load(std::memory_order_relaxed);
    do {
        if (held + n > kSideBySideOpenMost) return false;
    } while (!g_side_by_side_open.compare_exchange_weak(held, held + n, std::memory_order_relaxed));
    return true;
}

struct DigestHash {
    std::size_t operator()(const ContentDigest& d) const {
        std::size_t h;
        std::memcpy(&h, d.data(), sizeof h);
        return h;
    }
};

// XXH3's 128-bit hash, streamed. It is not a cryptographic digest: the
// groups it forms are confirmed byte by byte before they are reported.
struct FastHash {
    XXH3_state_t* state = XXH3_createState();
    FastHash() {
        if (state && XXH3_128bits_reset(state) != XXH_OK) {
            XXH3_freeState(state);
            state = nullptr;
        }
    }
    ~FastHash() { XXH3_freeState(state); }
    FastHash(const FastHash&) = delete;
    FastHash& operator=(const FastHash&) = delete;
    bool update(std::span<const std::byte> bytes) {
        return state && XXH3_128bits_update(state, bytes.data(), bytes.size()) == XXH_OK;
    }
    std::optional<ContentDigest> finish() {
        if (!state) return std::nullopt;
        XXH128_canonical_t canonical;
        XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(state));
        ContentDigest out{};
        static_assert(sizeof canonical.digest == std::tuple_size_v<ContentDigest>);
        std::memcpy(out.data(), canonical.digest, out.size());
        return out;
    }
};

// Splits each group by the digest of its files (files without one drop out),
// keeping the parts of two or more in order of first appearance.
std::vector<std::vector<DupeFile>> split_by_digest(std::vector<std::vector<DupeFile>> groups,
                                                   const std::vector<std::optional<ContentDigest>>& digests) {
    std::vector<std::vector<DupeFile>> out;
    std::size_t flat = 0;
    for (auto& group : groups) {
        std::vector<std::vector<DupeFile>> parts;
        std::unordered_map<ContentDigest, std::size_t, DigestHash> part_of;
        for (DupeFile& file : group) {
            const auto& digest = digests[flat++];
            if (!digest) continue;
            auto [it, inserted] = part_of.try_emplace(*digest, parts.size());
            if (inserted) parts.emplace_back();
            parts[it->second].push_back(std::move(file));
        }
        for (auto& part : parts) {
            if (part.size() >= 2) out.push_back(std::move(part));
        }
    }
    return out;
}

// The digests of every file of every group, in parallel, in flat order.
std::vector<std::optional<ContentDigest>> digests_of(const std::vector<std::vector<DupeFile>>& groups,
                                                     std::uint64_t limit, DupeProgress& progress) {
    std::vector<const DupeFile*> flat;
    for (const auto& group : groups)
        for (const DupeFile& file : group) flat.push_back(&file);
    std::vector<std::optional<ContentDigest>> digests(flat.size());
    tbb::parallel_for(std::size_t{0}, flat.size(),
                      [&](std::size_t i) {
                          digests[i] = content_hash(*flat[i], limit, progress);
                          // A file that drops out here is not compared again, so it is
                          // counted once.
                          if (!digests[i] && !progress.stop.load(std::memory_order_relaxed))
                              progress.unreadable.fetch_add(1, std::memory_order_relaxed);
                      });
    return digests;
}

// Groups by recorded size; then drops what is no longer a regular file and
// folds hard links of one file into its first name.
std::vector<std::vector<DupeFile>> size_groups(std::vector<DupeFile> candidates) {
    std::vector<std::vector<DupeFile>> groups;
    std::unordered_map<std::uint64_t, std::size_t> group_of;
    for (DupeFile& file : candidates) {
        if (file.size == 0) continue;
        auto [it, inserted] = group_of.try_emplace(file.size, groups.size());
        if (inserted) groups.emplace_back();
        groups[it->second].push_back(std::move(file));
    }
    std::erase_if(groups, [](const auto& g) { return g.size() < 2; });

    std::vector<DupeFile*> flat;
    for (auto& group : groups)
        for (DupeFile& file : group) flat.push_back(&file);
    std::vector<std::optional<platform::RegularFileInfo>> infos(flat.size());
    tbb::parallel_for(std::size_t{0}, flat.size(),
                      [&](std::size_t i) { infos[i] = platform::regular_file_info(flat[i]->path); });

    struct IdentityHash {
        std::size_t operator()(const platform::FileIdentity& id) const {
            return std::hash<std::uint64_t>{}(id.inode * 0x9e3779b97f4a7c15ULL ^ id.device);
        }
    };
    std::vector<std::vector<DupeFile>> out;
    std::size_t k = 0;
    for (auto& group : groups) {
        std::vector<DupeFile> distinct;
        std::unordered_map<platform::FileIdentity, std::size_t, IdentityHash> first_name;
        for (DupeFile& file : group) {
            const auto& info = infos[k++];
            // Gone, no longer a regular file, or resized since the scan.
            if (!info || info->size != file.size) continue;
            auto [it, inserted] = first_name.try_emplace(info->identity, distinct.size());
            if (inserted) {
                distinct.push_back(std::move(file));
            } else {
                DupeFile& kept = distinct[it->second];
                kept.links.push_back(DupeLink{std::move(file.node), std::move(file.path)});
                for (DupeLink& link : file.links) kept.links.push_back(std::move(link));
            }
        }
        if (distinct.size() >= 2) out.push_back(std::move(distinct));
    }
    return out;
}

std::uint64_t planned_bytes(const std::vector<std::vector<DupeFile>>& groups, std::uint64_t above,
                            std::uint64_t limit) {
    std::uint64_t sum = 0;
    for (const auto& group : groups)
        for (const DupeFile& file : group)
            if (file.size > above) sum += std::min(file.size, limit);
    return sum;
}

// Not base/path's join: it appends in place, and an empty path stays relative.
void append_path(std::string& path, std::string_view name) {
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
}

void collect(const ScanNode& node, NodePath& node_path, std::string& path, std::uint64_t min_size,
             std::vector<DupeFile>& out) {
    for (std::size_t i = 0; i < node.children.size(); ++i) {
        const ScanNode& child = node.children[i];
        if (!child.is_dir && child.size < min_size) continue;
        const std::size_t path_length = path.size();
        append_path(path, child.name);
        node_path.push_back(static_cast<std::uint32_t>(i));
        if (child.is_dir) collect(child, node_path, path, min_size, out);
        else out.push_back(DupeFile{node_path, path, child.size, {}});
        node_path.pop_back();
        path.resize(path_length);
    }
}

// Reads exactly out.size() bytes unless the file ends or fails first; the
// count read, or nothing on a read error.
std::optional<std::size_t> read_fully(platform::ContentReader& reader, std::span<std::byte> out) {
    std::size_t got = 0;
    while (got < out.size()) {
        auto n = reader.read(out.subspan(got));
        if (!n) return std::nullopt;
        if (*n == 0) break;
        got += *n;
    }
    return got;
}

enum class Match : std::uint8_t { Same, Different, FirstUnreadable, SecondUnreadable, Stopped };

// Whether two files of one recorded size hold the same bytes, read side by
// side until they differ. A file that can't be read, is no longer a regular
// file of that size, or ends elsewhere is unreadable.
Match compare_bytes(const DupeFile& a, const DupeFile& b, DupeProgress& progress) {
    if (progress.stop.load(std::memory_order_relaxed)) return Match::Stopped;
    auto ra = platform::ContentReader::open(a.path, true);
    if (!ra || ra->info().size != a.size) return Match::FirstUnreadable;
    auto rb = platform::ContentReader::open(b.path, true);
    if (!rb || rb->info().size != b.size) return Match::SecondUnreadable;
    thread_local std::vector<std::byte> first(kHashBufferBytes), second(kHashBufferBytes);
    std::uint64_t got = 0;
    while (got < a.size) {
        if (progress.stop.load(std::memory_order_relaxed)) return Match::Stopped;
        const std::size_t ask = static_cast<std::size_t>(std::min<std::uint64_t>(a.size - got, first.size()));
        const auto na = read_fully(*ra, std::span(first.data(), ask));
        if (!na || *na != ask) return Match::FirstUnreadable;
        const auto nb = read_fully(*rb, std::span(second.data(), ask));
        if (!nb || *nb != ask) return Match::SecondUnreadable;
        progress.done.fetch_add(2 * ask, std::memory_order_relaxed);
        if (std::memcmp(first.data(), second.data(), ask) != 0) return Match::Different;
        got += ask;
    }
    // Both must end at their recorded size.
    std::byte probe[1];
    if (auto n = ra->read(std::span(probe, 1)); !n || *n != 0) return Match::FirstUnreadable;
    if (auto n = rb->read(std::span(probe, 1)); !n || *n != 0) return Match::SecondUnreadable;
    return Match::Same;
}

void count_unreadable(DupeProgress& progress) {
    if (!progress.stop.load(std::memory_order_relaxed)) progress.unreadable.fetch_add(1, std::memory_order_relaxed);
}

// One file of a group read side by side with the others: its place in the
// group, its open file and its own part of the thread's buffer.
struct SideBySide {
    std::size_t index;
    platform::ContentReader reader;
    std::size_t slot;
};

// Parts a group of files of one recorded size into sets of files whose
// bytes are equal, reading them all side by side block by block, so each
// file is read once; a file whose block matches no other file's stops being
// read. A file that can't be read, is no longer a regular file of that size,
// or ends elsewhere drops out as unreadable. Sets come in order of their
// first files, each in group order; nothing after a stop.
std::vector<std::vector<DupeFile>> confirm_side_by_side(std::vector<DupeFile> group, DupeProgress& progress) {
    const std::uint64_t size = group.front().size;
    std::vector<std::vector<SideBySide>> sets(1);
    for (std::size_t i = 0; i < group.size(); ++i) {
        if (progress.stop.load(std::memory_order_relaxed)) return {};
        auto reader = platform::ContentReader::open(group[i].path, true);
        if (!reader || reader->info().size != size) {
            count_unreadable(progress);
            continue;
        }
        sets[0].push_back(SideBySide{i, std::move(*reader), sets[0].size()});
    }
    const std::size_t opened = sets[0].size();
    if (opened < 2) return {};
    const std::size_t block = std::clamp<std::size_t>(kSideBySideBytes / opened, kFirstBlockBytes, kHashBufferBytes);
    thread_local std::vector<std::byte> buffers;
    if (buffers.size() < block * opened) buffers.resize(block * opened);
    const auto bytes_of = [&](const SideBySide& f) { return buffers.data() + f.slot * block; };

    for (std::uint64_t got = 0; got < size && !sets.empty();) {
        if (progress.stop.load(std::memory_order_relaxed)) return {};
        const std::size_t ask = static_cast<std::size_t>(std::min<std::uint64_t>(size - got, block));
        std::vector<std::vector<SideBySide>> next;
        for (std::vector<SideBySide>& set : sets) {
            std::vector<std::vector<SideBySide>> parts;
            for (SideBySide& f : set) {
                const auto n = read_fully(f.reader, std::span(bytes_of(f), ask));
                if (!n || *n != ask) {
                    count_unreadable(progress);
                    continue;
                }
                progress.done.fetch_add(ask, std::memory_order_relaxed);
                auto part = std::find_if(parts.begin(), parts.end(), [&](const std::vector<SideBySide>& p) {
                    return std::memcmp(bytes_of(p.front()), bytes_of(f), ask) == 0;
                });
                if (part == parts.end()) part = parts.insert(parts.end(), std::vector<SideBySide>{});
                part->push_back(std::move(f));
            }
            for (auto& part : parts)
                if (part.size() >= 2) next.push_back(std::move(part));
        }
        sets = std::move(next);
        got += ask;
    }

    // Each set with the place of its first file, to put them in order.
    std::vector<std::pair<std::size_t, std::vector<DupeFile>>> found;
    for (std::vector<SideBySide>& set : sets) {
        std::vector<DupeFile> files;
        std::size_t first = 0;
        for (SideBySide& f : set) {
            // Each must end at its recorded size.
            std::byte probe[1];
            if (auto n = f.reader.read(std::span(probe, 1)); !n || *n != 0) {
                count_unreadable(progress);
                continue;
            }
            if (files.empty()) first = f.index;
            files.push_back(std::move(group[f.index]));
        }
        if (files.size() >= 2) found.emplace_back(first, std::move(files));
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::vector<DupeFile>> out;
    for (auto& [first, files] : found) out.push_back(std::move(files));
    return out;
}

// Parts a group whose files are believed equal into sets of files whose
// bytes are equal, each file compared with the first of a set; unreadable
// files drop out. Nothing after a stop.
std::vector<std::vector<DupeFile>> confirm_with_first(std::vector<DupeFile> group, DupeProgress& progress) {
    std::vector<std::vector<DupeFile>> sets;
    const auto unreadable = [&] { count_unreadable(progress); };
    for (DupeFile& file : group) {
        bool placed = false, dropped = false;
        for (std::size_t k = 0; k < sets.size() && !placed && !dropped;) {
            switch (compare_bytes(sets[k].front(), file, progress)) {
                case Match::Same: sets[k].push_back(std::move(file)); placed = true; break;
                case Match::Different: ++k; break;
                case Match::SecondUnreadable: unreadable(); dropped = true; break;
                case Match::FirstUnreadable:
                    // The set's first file went away: the next one stands for it.
                    unreadable();
                    sets[k].erase(sets[k].begin());
                    if (sets[k].empty()) sets.erase(sets.begin() + std::ptrdiff_t(k));
                    break;
                case Match::Stopped: return {};
            }
        }
        if (!placed && !dropped) sets.push_back({std::move(file)});
    }
    std::erase_if(sets, [](const auto& s) { return s.size() < 2; });
    return sets;
}

// Parts a group of one size into sets of equal bytes. Two files are
// compared with each other; a few more are read side by side when there is
// room to hold them open, else split by whole-file digests and each part
// compared with its first file; a larger group came split already.
std::vector<std::vector<DupeFile>> confirm_group(std::vector<DupeFile> group, DupeProgress& progress) {
    const std::size_t n = group.size();
    if (n <= 2 || n > kSideBySideFiles) return confirm_with_first(std::move(group), progress);
    if (take_open_room(n)) {
        struct Room {
            std::size_t n;
            ~Room() { g_side_by_side_open.fetch_sub(n, std::memory_order_relaxed); }
        } room{n};
        return confirm_side_by_side(std::move(group), progress);
    }
    // Planned as read once each; the digests read every file once and the
    // comparisons each file after the first beside the first.
    const std::uint64_t size = group.front().size;
    progress.total.fetch_add((2 * n - 2) * size, std::memory_order_relaxed);
    std::vector<std::vector<DupeFile>> one{std::move(group)};
    const auto digests = digests_of(one, kNoByteLimit, progress);
    std::vector<std::vector<DupeFile>> sets;
    for (auto& part : split_by_digest(std::move(one), digests))
        for (auto& set : confirm_with_first(std::move(part), progress)) sets.push_back(std::move(set));
    return sets;
}

// Every group confirmed byte by byte, in parallel; the reads are added to
// the plan first (each file after the first is read beside the first).
std::vector<std::vector<DupeFile>> confirm_groups(std::vector<std::vector<DupeFile>> groups, DupeProgress& progress) {
    std::uint64_t planned = 0;
    for (const auto& group : groups) {
        const std::uint64_t reads = group.size() <= kSideBySideFiles ? group.size() : 2 * (group.size() - 1);
        planned += reads * group.front().size;
    }
    progress.total.fetch_add(planned);
    std::vector<std::vector<std::vector<DupeFile>>> parts(groups.size());
    tbb::parallel_for(std::size_t{0}, groups.size(),
                      [&](std::size_t i) { parts[i] = confirm_group(std::move(groups[i]), progress); });
    std::vector<std::vector<DupeFile>> out;
    for (auto& sets : parts)
        for (auto& set : sets) out.push_back(std::move(set));
    return out;
}

}  // namespace

std::optional<ContentDigest> content_hash(const DupeFile& file, std::uint64_t limit, DupeProgress& progress) {
    job_step(JobStep::DuplicateFile);
    if (progress.stop.load(std::memory_order_relaxed)) return std::nullopt;
    const bool whole = limit >= file.size;
    auto reader = platform::ContentReader::open(file.path, whole && file.size > kFirstBlockBytes);
    if (!reader) return std::nullopt;
    // A file that changed size since the scan no longer belongs with files of
    // its recorded size.
    if (reader->info().size != file.size) return std::nullopt;

    thread_local std::vector<std::byte> buffer(kHashBufferBytes);
    FastHash hasher;
    const std::uint64_t wanted = std::min(limit, file.size);
    std::uint64_t got = 0;
    while (got < wanted) {
        if (progress.stop.load(std::memory_order_relaxed)) return std::nullopt;
        const std::size_t ask = static_cast<std::size_t>(std::min<std::uint64_t>(wanted - got, buffer.size()));
        auto n = reader->read(std::span(buffer.data(), ask));
        if (!n || *n == 0) return std::nullopt;  // a read error, or the file shrank
        if (!hasher.update(std::span(buffer.data(), *n))) return std::nullopt;
        progress.done.fetch_add(*n, std::memory_order_relaxed);
        got += *n;
    }
    if (whole) {
        // The whole file was wanted: it must end at its recorded size.
        std::byte probe[1];
        auto n = reader->read(std::span(probe, 1));
        if (!n || *n != 0) return std::nullopt;
    }
    return hasher.finish();
}

std::vector<DupeGroup> find_duplicates(std::vector<DupeFile> candidates, DupeProgress& progress) {
    auto groups = size_groups(std::move(candidates));

    // Two files of one block are compared at once; the rest first by digests
    // of the first block, which is the whole file up to 65,536 bytes.
    std::vector<std::vector<DupeFile>> to_compare, hashed;
    for (auto& group : groups)
        (group.size() == 2 && group.front().size <= kFirstBlockBytes ? to_compare : hashed).push_back(std::move(group));
    progress.total.store(planned_bytes(hashed, 0, kFirstBlockBytes));
    auto first = digests_of(hashed, kFirstBlockBytes, progress);
    hashed = split_by_digest(std::move(hashed), first);

    // Above one block: groups of a few files are compared whole, larger ones
    // split by the digests of whole files first.
    std::vector<std::vector<DupeFile>> large;
    for (auto& group : hashed)
        (group.front().size <= kFirstBlockBytes || group.size() <= kSideBySideFiles ? to_compare : large)
            .push_back(std::move(group));
    progress.total.fetch_add(planned_bytes(large, kFirstBlockBytes, kNoByteLimit));
    auto whole = digests_of(large, kNoByteLimit, progress);
    large = split_by_digest(std::move(large), whole);
    for (auto& group : large) to_compare.push_back(std::move(group));

    // Digests only narrow the search: what is reported has equal bytes.
    auto confirmed = confirm_groups(std::move(to_compare), progress);

    std::vector<DupeGroup> result;
    for (auto& files : confirmed) {
        const std::uint64_t size = files.front().size;
        result.push_back(DupeGroup{std::move(files), size});
    }
    std::stable_sort(result.begin(), result.end(),
                     [](const DupeGroup& a, const DupeGroup& b) { return a.wasted() > b.wasted(); });
    return result;
}

std::vector<DupeFile> duplicate_candidates(const ScanNode& root, std::string_view root_path,
                                           std::uint64_t min_size) {
    std::vector<DupeFile> out;
    NodePath node_path;
    std::string path(root_path);
    collect(root, node_path, path, std::max<std::uint64_t>(min_size, 1), out);
    return out;
}

namespace {

// The body of the search thread: runs the search and sends the groups,
// dropped when nobody waits any more.
void duplicates_job(std::vector<DupeFile> candidates, std::shared_ptr<DupeProgress> progress,
                    Sender<std::vector<DupeGroup>> reply) {
    reply.send(find_duplicates(std::move(candidates), *progress));
}

}  // namespace

DupeSearch start_duplicate_search(std::vector<DupeFile> candidates) {
    auto progress = std::make_shared<DupeProgress>();
    auto [tx, rx] = make_channel<std::vector<DupeGroup>>();
    auto shared_candidates = std::make_shared<std::vector<DupeFile>>(std::move(candidates));
    try {
        spawn_detached("vornik-dupes", [shared_candidates, progress, tx = std::move(tx)]() mutable {
            duplicates_job(std::move(*shared_candidates), std::move(progress), std::move(tx));
        });
    } catch (const std::system_error&) {
        // No thread: the reply channel is left without a sender.
    }
    return DupeSearch{std::move(progress), std::move(rx)};
}

}  // namespace quill
