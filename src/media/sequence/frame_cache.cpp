/*
 * Keeps decoded frames in memory around a moving playhead, within a byte budget. Each loader
 * thread, under the cache's lock, picks the nearest unread slot in play order and evicts frames
 * farther ahead to make room, then drops the lock to decode and takes it again to store the
 * result. Changing the playhead, scale or budget wakes the loaders to choose afresh. Pixel buffers
 * of released frames go round through a small pool with a lock of its own; the pool never takes
 * the cache's lock, so it may be called with that one held.
 */
#include "media/sequence/frame_cache.hpp"

#include <algorithm>
#include <thread>
#include <utility>

#include "base/thread.hpp"

namespace quill {

void FrameBufferPool::give(UninitVector<std::uint16_t> pixels) {
    if (pixels.capacity() == 0) return;
    std::lock_guard guard(lock_);
    if (closed_ || buffers_.size() >= keep_) return;  // freed on the way out, without the lock
    buffers_.push_back(std::move(pixels));
}

UninitVector<std::uint16_t> FrameBufferPool::take() {
    std::lock_guard guard(lock_);
    if (buffers_.empty()) return {};
    auto out = std::move(buffers_.back());
    buffers_.pop_back();
    return out;
}

void FrameBufferPool::close() {
    // Declared before the guard so that it is destroyed after it: the buffers are freed once the
    // lock is released.
    std::vector<UninitVector<std::uint16_t>> gone;
    std::lock_guard guard(lock_);
    // From here on give() turns buffers away, so frames released later free their memory instead
    // of refilling the pool.
    closed_ = true;
    gone.swap(buffers_);
}

std::size_t FrameBufferPool::kept() const {
    std::lock_guard guard(lock_);
    return buffers_.size();
}

namespace {

// Frames of the cache hand their pixels to its pool when the last holder
// lets go of them, wherever that is.
std::shared_ptr<const Frame> pooled_frame(Frame frame, const std::shared_ptr<FrameBufferPool>& pool) {
    // The deleter holds the pool weakly, so a frame may outlive the cache: if the pool is gone the
    // pixels are simply freed with the frame.
    return std::shared_ptr<const Frame>(new Frame(std::move(frame)),
                                        [pool = std::weak_ptr<FrameBufferPool>(pool)](const Frame* f) {
                                            std::unique_ptr<Frame> owned(const_cast<Frame*>(f));
                                            if (auto p = pool.lock()) p->give(std::move(owned->pixels));
                                        });
}

}  // namespace

FrameCache::FrameCache(std::vector<std::optional<std::string>> frames, std::uint64_t budget, std::uint32_t scale,
                       FrameLoader loader)
    : frames_(std::move(frames)),
      loader_(std::move(loader)),
      pool_(std::make_shared<FrameBufferPool>(1)),
      budget_(budget),
      scale_(scale) {}

// Replaces the pool without taking the lock, so it must run before any loader starts and before
// any frame is handed out.
void FrameCache::set_loader_count(unsigned count) { pool_ = std::make_shared<FrameBufferPool>(std::max(1u, count)); }

std::uint64_t FrameCache::distance_ahead(std::uint64_t slot) const {
    const auto n = static_cast<std::int64_t>(frames_.size());
    if (n == 0) return 0;
    // Steps from the playhead to the slot in the direction of play, wrapping round. With 10
    // frames, the playhead at 8 and forward play, slot 1 gives -7, then 3; in reverse it gives 7.
    // The slot just passed is therefore the farthest, at n - 1.
    std::int64_t d = (static_cast<std::int64_t>(slot) - static_cast<std::int64_t>(playhead_)) * direction_;
    d %= n;
    if (d < 0) d += n;
    return static_cast<std::uint64_t>(d);
}

void FrameCache::set_playhead(std::uint64_t index, std::int64_t direction) {
    const std::int64_t sign = direction < 0 ? -1 : 1;
    std::lock_guard guard(lock_);
    if (playhead_ == index && direction_ == sign) return;
    playhead_ = index;
    direction_ = sign;
    wake_.notify_all();
}

void FrameCache::set_scale(std::uint32_t scale) {
    // Outlives the lock's block below, so the old frames are let go of after unlocking.
    std::map<std::uint64_t, std::shared_ptr<const Frame>> dropped;
    {
        std::lock_guard guard(lock_);
        if (scale == scale_) return;
        scale_ = scale;
        // Reads in flight at the old scale compare this number when they finish and discard their
        // result. Their slots stay in loading_ until then, and become candidates again afterwards.
        ++generation_;
        dropped.swap(cached_);
        failed_.clear();
        used_ = 0;
        largest_ = 0;
        wake_.notify_all();
    }
}

void FrameCache::set_budget(std::uint64_t bytes) {
    std::vector<std::shared_ptr<const Frame>> dropped;
    std::lock_guard guard(lock_);
    budget_ = bytes;
    // Drops the farthest frame ahead first. Unlike make_room this spares nothing: a budget smaller
    // than one frame empties the cache, the playhead's frame included.
    while (used_ > budget_ && !cached_.empty()) {
        auto best = cached_.begin();
        std::uint64_t best_distance = distance_ahead(best->first);
        for (auto it = std::next(cached_.begin()); it != cached_.end(); ++it) {
            const std::uint64_t d = distance_ahead(it->first);
            if (d >= best_distance) best = it, best_distance = d;
        }
        used_ -= best->second->byte_size();
        dropped.push_back(std::move(best->second));
        cached_.erase(best);
    }
    wake_.notify_all();
}

FrameStatus FrameCache::status(std::uint64_t index) const {
    // frames_ is not changed after construction, so it is read here without the lock.
    if (index >= frames_.size() || !frames_[index]) return {FrameState::Missing, {}};
    std::lock_guard guard(lock_);
    if (cached_.contains(index)) return {FrameState::Ready, {}};
    if (auto f = failed_.find(index); f != failed_.end()) return {FrameState::Failed, f->second};
    if (loading_.contains(index)) return {FrameState::Loading, {}};
    return {FrameState::Waiting, {}};
}

std::pair<std::uint64_t, std::uint64_t> FrameCache::usage() const {
    std::lock_guard guard(lock_);
    return {used_, budget_};
}

std::shared_ptr<const Frame> FrameCache::frame(std::uint64_t index) const {
    std::lock_guard guard(lock_);
    auto it = cached_.find(index);
    // The caller shares ownership: an evicted frame stays valid while it is held, though usage()
    // no longer counts it.
    return it == cached_.end() ? nullptr : it->second;
}

std::size_t FrameCache::loading_count() const {
    std::lock_guard guard(lock_);
    return loading_.size();
}

std::uint32_t FrameCache::scale() const {
    std::lock_guard guard(lock_);
    return scale_;
}

void FrameCache::slot_flags(std::vector<std::uint8_t>& out) const {
    out.assign(frames_.size(), 0);
    for (std::size_t i = 0; i < frames_.size(); ++i)
        if (!frames_[i]) out[i] = kSlotBad;
    std::lock_guard guard(lock_);
    for (const auto& [slot, frame] : cached_) out[slot] |= kSlotInMemory;
    for (const auto& [slot, text] : failed_) out[slot] |= kSlotBad;
}

std::optional<std::uint64_t> FrameCache::next_to_read() const {
    std::lock_guard guard(lock_);
    const auto c = next_candidate();
    if (!c) return std::nullopt;
    return c->slot;
}

// Does not wait for the loaders. One that is in the middle of a read finishes it, stores the
// result and returns at the top of its loop.
void FrameCache::stop() {
    {
        std::lock_guard guard(lock_);
        stop_ = true;
        wake_.notify_all();
    }
    pool_->close();
}

// Call with the lock held. Walks the slots in play order, adding up what the nearer ones take:
// real sizes for cached frames, largest_ for those still being read. With a budget of 100,
// largest_ 30 and three cached frames of 30 ahead, 90 + 30 is over, so nothing is read. The
// playhead's own slot skips both limits.
std::optional<FrameCache::Candidate> FrameCache::next_candidate() const {
    const std::uint64_t n = frames_.size();
    std::uint64_t sum = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::int64_t step = static_cast<std::int64_t>(i) * direction_;
        std::int64_t g = (static_cast<std::int64_t>(playhead_) + step) % static_cast<std::int64_t>(n);
        if (g < 0) g += static_cast<std::int64_t>(n);
        const auto slot = static_cast<std::uint64_t>(g);
        if (!frames_[slot] || failed_.contains(slot)) continue;
        if (auto c = cached_.find(slot); c != cached_.end()) {
            sum += c->second->byte_size();
            continue;
        }
        if (loading_.contains(slot)) {
            sum += largest_;
            continue;
        }
        // The frames nearer the playhead already fill the budget.
        if (i > 0 && sum + largest_ > budget_) return std::nullopt;
        // Until one frame has been stored its size is unknown: beside the
        // playhead's own read only one read at a time, so a sequence of
        // frames of gigabytes never has every loader hold one at once.
        if (i > 0 && largest_ == 0 && !loading_.empty()) return std::nullopt;
        // i equals distance_ahead(slot), which lets make_room compare the candidate with cached
        // frames.
        return Candidate{slot, i};
    }
    return std::nullopt;
}

// Evicts the frames farthest ahead (beyond the candidate) until the reads
// in flight fit; false when the candidate must wait.
bool FrameCache::make_room(const Candidate& c) {
    // Reads in flight are reckoned at the largest size seen, plus one for the candidate, which
    // isn't in loading_ yet. With 90 used, largest_ 30 and one read running, that is 150; a budget
    // of 100 takes two evictions of 30 to reach 90.
    const auto needed = [&] { return used_ + largest_ * (loading_.size() + 1); };
    while (needed() > budget_) {
        auto best = cached_.end();
        std::uint64_t best_distance = 0;
        for (auto it = cached_.begin(); it != cached_.end(); ++it) {
            const std::uint64_t d = distance_ahead(it->first);
            if (d > c.distance && (best == cached_.end() || d >= best_distance)) best = it, best_distance = d;
        }
        // Nothing farther than the candidate is left to evict. The playhead's frame is read even
        // over budget, or a frame larger than the budget could never be shown.
        if (best == cached_.end()) return c.distance == 0;
        used_ -= best->second->byte_size();
        // Let go of the frame after the lock: a caller may still draw it.
        std::shared_ptr<const Frame> gone = std::move(best->second);
        cached_.erase(best);
        (void)gone;
    }
    return true;
}

void FrameCache::run_loader() {
    std::unique_lock guard(lock_);
    while (true) {
        if (stop_) return;
        const auto candidate = next_candidate();
        if (!candidate || !make_room(*candidate)) {
            // Waiting releases the lock, so the choice is made again from the start after waking.
            wake_.wait(guard);
            continue;
        }
        const std::uint64_t slot = candidate->slot;
        // Marked before unlocking, so no other loader picks the same slot.
        loading_.insert(slot);
        // Taken under the same lock as the scale, so the two belong together when the result is
        // checked.
        const std::uint64_t generation = generation_;
        const std::uint32_t scale = scale_;
        guard.unlock();
        // The buffer of a frame just let go (by make_room, say) is filled again.
        auto& spare = spare_frame_pixels();
        if (spare.capacity() == 0) spare = pool_->take();
        std::expected<Frame, std::string> result = std::unexpected(std::string());
        try {
            result = loader_(*frames_[slot], scale);
        } catch (const std::bad_alloc&) {
            // A frame too large for the memory left fails alone; the loader goes on.
            result = std::unexpected(std::string("Couldn't read it: there isn't enough memory for this frame"));
        }
        pool_->give(std::exchange(spare, {}));  // not taken: kept for another loader
        std::shared_ptr<const Frame> frame;
        if (result) frame = pooled_frame(std::move(*result), pool_);
        guard.lock();
        // Done for outdated results too, or the slot would count as loading for good.
        loading_.erase(slot);
        if (generation == generation_) {
            if (!result) {
                failed_[slot] = std::move(result.error());
            } else {
                largest_ = std::max(largest_, frame->byte_size());
                // used_ stays the sum of byte_size() over cached_; eviction subtracts the same
                // figure.
                used_ += frame->byte_size();
                if (auto old = cached_.find(slot); old != cached_.end()) used_ -= old->second->byte_size();
                cached_[slot] = std::move(frame);
            }
        }
        wake_.notify_all();
        // Still set only when the scale changed during the read, since storing moves the pointer
        // away.
        if (frame) {
            // A dropped result is freed without the lock held.
            guard.unlock();
            frame.reset();
            guard.lock();
        }
    }
}

unsigned frame_loader_count(unsigned hardware_threads) {
    const unsigned p = hardware_threads == 0 ? 4 : hardware_threads;
    // Leaves one hardware thread free, within 1 to 8 loaders: 16 threads give 8, 4 give 3, 1 gives
    // 1, and an unknown count (0) is taken as 4.
    return std::max(1u, std::min(p - 1, 8u));
}

FrameCacheHandle start_frame_cache(std::vector<std::optional<std::string>> frames, std::uint64_t budget,
                                   std::uint32_t scale, FrameLoader loader, unsigned threads) {
    auto cache = std::make_shared<FrameCache>(std::move(frames), budget, scale, std::move(loader));
    const unsigned count = threads != 0 ? threads : frame_loader_count(std::thread::hardware_concurrency());
    // Must come before the threads are spawned, as they use the pool without the lock.
    cache->set_loader_count(count);
    // Each thread shares ownership of the cache, so it lives until the last loader returns, and
    // the loaders return only after stop().
    for (unsigned i = 0; i < count; ++i) spawn_detached("", [cache] { cache->run_loader(); });
    return FrameCacheHandle(cache);
}

}  // namespace quill
