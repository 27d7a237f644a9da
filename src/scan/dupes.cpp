#include "scan/dupes.hpp"

#include <openssl/evp.h>
#include <tbb/parallel_for.h>

#include <algorithm>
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

struct DigestHash {
    std::size_t operator()(const ContentDigest& d) const {
        std::size_t h;
        std::memcpy(&h, d.data(), sizeof h);
        return h;
    }
};

struct Sha256 {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    Sha256() {
        if (ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) {
            EVP_MD_CTX_free(ctx);
            ctx = nullptr;
        }
    }
    ~Sha256() { EVP_MD_CTX_free(ctx); }
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    bool update(std::span<const std::byte> bytes) {
        return ctx && EVP_DigestUpdate(ctx, bytes.data(), bytes.size()) == 1;
    }
    std::optional<ContentDigest> finish() {
        ContentDigest out{};
        unsigned int length = 0;
        if (!ctx || EVP_DigestFinal_ex(ctx, out.data(), &length) != 1 || length != out.size()) return std::nullopt;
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
    Sha256 hasher;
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

    // Digests of the first block, which is the whole file up to 65,536 bytes.
    progress.total.store(planned_bytes(groups, 0, kFirstBlockBytes));
    auto first = digests_of(groups, kFirstBlockBytes, progress);
    groups = split_by_digest(std::move(groups), first);

    // Digests of whole files: those above one block are read again.
    progress.total.fetch_add(planned_bytes(groups, kFirstBlockBytes, kNoByteLimit));
    std::vector<std::vector<DupeFile>> small, large;
    for (auto& group : groups) (group.front().size > kFirstBlockBytes ? large : small).push_back(std::move(group));
    auto whole = digests_of(large, kNoByteLimit, progress);
    large = split_by_digest(std::move(large), whole);

    std::vector<DupeGroup> result;
    for (auto* part : {&small, &large})
        for (auto& files : *part) {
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
