#pragma once
// The frames of one sequence in memory: loader threads read them in the
// order the playhead will reach them (from the playhead, in the direction
// of play, around the end), keep them within a byte budget and let go
// first of those needed last.
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "media/sequence/frame.hpp"

namespace quill {

enum class FrameState : std::uint8_t { Missing, Ready, Loading, Waiting, Failed };

struct FrameStatus {
    FrameState state = FrameState::Missing;
    std::string failure;  // Failed: the frame's sentence
    bool operator==(const FrameStatus&) const = default;
};

// Reads one frame at a size divisor; load_frame unless a test gives another.
using FrameLoader = std::function<std::expected<Frame, std::string>(const std::string& path, std::uint32_t scale)>;

// Per slot, for the timeline: bit 0 in memory, bit 1 bad (no file or failed).
inline constexpr std::uint8_t kSlotInMemory = 1, kSlotBad = 2;

// Pixel buffers of frames the cache let go (and nobody draws any more),
// kept for the loaders' next frames: a few, and none once the cache stops.
class FrameBufferPool {
public:
    explicit FrameBufferPool(std::size_t keep) : keep_(keep) {}
    void give(UninitVector<std::uint16_t> pixels);
    // A kept buffer, or an empty one.
    UninitVector<std::uint16_t> take();
    void close();
    std::size_t kept() const;

private:
    mutable std::mutex lock_;
    std::vector<UninitVector<std::uint16_t>> buffers_;
    std::size_t keep_;
    bool closed_ = false;
};

class FrameCache {
public:
    FrameCache(std::vector<std::optional<std::string>> frames, std::uint64_t budget, std::uint32_t scale,
               FrameLoader loader);

    void set_playhead(std::uint64_t index, std::int64_t direction);
    void set_scale(std::uint32_t scale);
    void set_budget(std::uint64_t bytes);
    FrameStatus status(std::uint64_t index) const;
    std::pair<std::uint64_t, std::uint64_t> usage() const;  // used, budget
    std::shared_ptr<const Frame> frame(std::uint64_t index) const;
    std::size_t loading_count() const;
    // Both flags of every slot, copied under one lock.
    void slot_flags(std::vector<std::uint8_t>& out) const;
    std::uint32_t scale() const;
    // The slot a loader would read next, or nothing when it would wait.
    std::optional<std::uint64_t> next_to_read() const;
    void stop();

    std::size_t slot_count() const { return frames_.size(); }

    // The body of one loader thread; ends once stop was asked.
    void run_loader();
    // How many let-go buffers loaders may keep: one each.
    void set_loader_count(unsigned count);
    const std::shared_ptr<FrameBufferPool>& buffer_pool() const { return pool_; }

private:
    struct Candidate {
        std::uint64_t slot;
        std::uint64_t distance;
    };
    // Under the lock: the slot to read next, or nothing to wait for.
    std::optional<Candidate> next_candidate() const;
    std::uint64_t distance_ahead(std::uint64_t slot) const;
    bool make_room(const Candidate& c);

    const std::vector<std::optional<std::string>> frames_;
    const FrameLoader loader_;
    std::shared_ptr<FrameBufferPool> pool_;
    mutable std::mutex lock_;
    std::map<std::uint64_t, std::shared_ptr<const Frame>> cached_;
    std::map<std::uint64_t, std::string> failed_;
    std::set<std::uint64_t> loading_;
    std::uint64_t playhead_ = 0;
    std::int64_t direction_ = 1;
    std::uint64_t budget_ = 0;
    std::uint64_t used_ = 0;
    std::uint64_t largest_ = 0;
    std::uint64_t generation_ = 0;
    std::uint32_t scale_ = 1;
    bool stop_ = false;
    std::condition_variable wake_;
};

// The clip's hold on its cache: letting go of it stops the loaders (the
// cache itself goes with the last loader).
class FrameCacheHandle {
public:
    FrameCacheHandle() = default;
    explicit FrameCacheHandle(std::shared_ptr<FrameCache> cache) : cache_(std::move(cache)) {}
    FrameCacheHandle(FrameCacheHandle&& other) noexcept = default;
    FrameCacheHandle& operator=(FrameCacheHandle&& other) noexcept {
        if (this != &other) {
            release();
            cache_ = std::move(other.cache_);
        }
        return *this;
    }
    FrameCacheHandle(const FrameCacheHandle&) = delete;
    FrameCacheHandle& operator=(const FrameCacheHandle&) = delete;
    ~FrameCacheHandle() { release(); }

    FrameCache* operator->() const { return cache_.get(); }
    FrameCache& operator*() const { return *cache_; }
    const std::shared_ptr<FrameCache>& shared() const { return cache_; }

private:
    void release() {
        if (cache_) cache_->stop();
        cache_.reset();
    }
    std::shared_ptr<FrameCache> cache_;
};

// max(1, min(p − 1, 8)) with p the processor's parallel threads (4 when
// unknown).
unsigned frame_loader_count(unsigned hardware_threads);

// Makes the cache and starts its loader threads (`threads` 0: the count
// above).
FrameCacheHandle start_frame_cache(std::vector<std::optional<std::string>> frames, std::uint64_t budget,
                                   std::uint32_t scale, FrameLoader loader = load_frame, unsigned threads = 0);

}  // namespace quill
