/*
 * Makes thumbnails on detached worker threads and keeps their textures in a map by path. While
 * drawing, get() returns a ready texture or notes a request; dispatch() then turns the noted
 * requests into jobs, and collect_ready() uploads what came back and trims old textures. Only the
 * job list is shared, under its own lock, and results return through a channel, so the entries and
 * texture calls belong to the interface thread. An entry's stamp ties request, job and result to
 * one state of the file.
 */
#include "media/thumbs.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>
#include <utility>

#include "base/path.hpp"
#include "base/repaint.hpp"
#include "base/thread.hpp"
#include "media/picture.hpp"
#include "media/preview_kind.hpp"
#include "media/shell_thumb.hpp"

namespace quill {
namespace {

constexpr std::uint64_t kServerImageLimit = 25'165'824;  // 24 MiB
constexpr std::uint32_t kEdge = 256;

std::optional<ThumbPicture> decoded(const std::string& path, bool hdr, std::uint64_t size) {
    auto pic = image_thumbnail(path, hdr, size, kEdge);
    if (!pic) return std::nullopt;
    return ThumbPicture{std::move(pic->pixels), pic->width, pic->height};
}

}  // namespace

unsigned thumb_worker_count(unsigned n) {
    if (n == 0) return 2;
    if (n < 2) return 1;
    if (n < 8) return n / 2;
    return 4;
}

std::optional<ThumbPicture> make_thumb_picture(const ThumbRequest& job, const ThumbSources& sources) {
    const std::string_view name = quill::name(job.path);
    const PreviewKind kind = preview_kind(name);
    const bool hdr = kind == PreviewKind::HdrImage;
    if (sources.is_server && sources.is_server(job.path)) {
        // A size of 0 means unknown and passes this test; the limit given to the fetch still
        // applies then.
        if ((kind != PreviewKind::Image && !hdr) || job.size > kServerImageLimit || !sources.fetch_to_temp)
            return std::nullopt;
        auto copy = sources.fetch_to_temp(job.path, kServerImageLimit);
        if (!copy) return std::nullopt;
        auto pic = decoded(*copy, hdr, job.size);
        // The copy was only needed for this picture.
        ::unlink(copy->c_str());
        return pic;
    }
    std::uint64_t size = job.size;
    // Callers such as Thumbs::request() pass no size. If stat fails too, the size stays 0.
    if (size == 0) {
        struct stat st {};
        if (::stat(job.path.c_str(), &st) == 0) size = static_cast<std::uint64_t>(st.st_size);
    }
    if (kind == PreviewKind::Video || kind == PreviewKind::Sound || kind == PreviewKind::Pdf) {
        auto shell = shell_thumbnail(job.path, kEdge);
        if (!shell) return std::nullopt;
        // The shell picture has straight alpha, but a ThumbPicture must be premultiplied.
        premultiply_rgba(shell->picture.rgba);
        return ThumbPicture{std::move(shell->picture.rgba), shell->picture.width, shell->picture.height};
    }
    return decoded(job.path, hdr, size);
}

void thumb_worker(std::shared_ptr<ThumbJobs> jobs, Sender<ThumbResult> out) {
    for (;;) {
        ThumbRequest job;
        {
            std::unique_lock g(jobs->lock);
            // The lock is held only while taking a job, so workers make their pictures in parallel
            // and jobs->make must stand being called from several threads at once.
            jobs->wake.wait(g, [&] { return !jobs->list.empty() || jobs->closed; });
            if (jobs->closed) return;
            job = std::move(jobs->list.back());
            jobs->list.pop_back();
        }
        std::optional<ThumbPicture> picture;
        try {
            picture = jobs->make(job);
        } catch (...) {
            // An exception must not leave the thread, which would end the program. It becomes an
            // empty result, so the entry turns Failed instead of waiting forever.
            picture.reset();
        }
        if (!out.send(ThumbResult{std::move(job.path), job.stamp, std::move(picture)})) return;
    }
}

Thumbs::~Thumbs() { close(); }

void Thumbs::close() {
    // Textures go first, while release is still set.
    for (auto& [path, e] : entries) drop_texture(e);
    entries.clear();
    if (jobs) {
        std::lock_guard g(jobs->lock);
        // Workers hold their own reference to the job list, so it outlives this object until the
        // last one ends. Sleeping workers wake and return; a busy one finishes its picture first.
        jobs->closed = true;
        jobs->list.clear();
        jobs->wake.notify_all();
    }
    jobs.reset();
    pool.reset();
}

Thumbs& Thumbs::operator=(Thumbs&& o) noexcept {
    if (this == &o) return *this;
    // Must run before the members are replaced, so that the old textures go back through the old
    // release function.
    close();
    pool = std::move(o.pool);
    o.pool.reset();
    requests = std::move(o.requests);
    entries = std::move(o.entries);
    o.entries.clear();
    jobs = std::move(o.jobs);
    frame = o.frame;
    texture_bytes = std::exchange(o.texture_bytes, 0);
    make = std::move(o.make);
    sources = std::move(o.sources);
    upload = std::move(o.upload);
    release = std::move(o.release);
    workers = o.workers;
    next_fake_texture_ = o.next_fake_texture_;
    return *this;
}

void Thumbs::drop_texture(Entry& e) {
    if (e.state != State::Ready) return;
    if (release && e.picture.texture) release(e.picture.texture);
    // The clamp keeps the unsigned total from wrapping below zero.
    texture_bytes -= std::min(texture_bytes, e.bytes);
    e.picture = {};
    e.bytes = 0;
}

std::optional<ThumbTexture> Thumbs::get(const std::string& path, std::uint64_t stamp, std::uint64_t file_size) {
    auto it = entries.find(path);
    if (it != entries.end() && it->second.stamp == stamp) {
        switch (it->second.state) {
            case State::Ready:
                it->second.last_used = frame;
                return it->second.picture;
            case State::Failed: return std::nullopt;
            case State::Waiting: break;
        }
    }
    // A waiting entry is asked for again each frame on purpose: dispatch() drops queued jobs whose
    // path was not requested.
    requests.push_back({path, stamp, file_size});
    return std::nullopt;
}

std::optional<ThumbTexture> Thumbs::request(const std::string& path, std::uint64_t stamp, float) {
    return get(path, stamp, 0);
}

void Thumbs::dispatch() {
    std::vector<ThumbRequest> asked = std::move(requests);
    requests.clear();
    if (!pool) {
        if (asked.empty()) return;
        auto [tx, rx] = make_channel<ThumbResult>();
        jobs = std::make_shared<ThumbJobs>();
        if (make) {
            // The maker and sources are copied when the pool starts; changing them later does not
            // reach running workers.
            jobs->make = make;
        } else {
            jobs->make = [sources = sources](const ThumbRequest& job) { return make_thumb_picture(job, sources); };
        }
        const unsigned n = workers ? workers : thumb_worker_count(std::thread::hardware_concurrency());
        for (unsigned i = 0; i < n; ++i) spawn_detached("", [jobs = jobs, tx] { thumb_worker(jobs, tx); });
        pool.emplace(std::move(rx));
    }
    std::lock_guard g(jobs->lock);
    std::set<std::string_view> wanted;
    // These views point into asked, which must stay unchanged while they are in use.
    for (const ThumbRequest& r : asked) wanted.insert(r.path);
    // Jobs for cells not drawn in the last frame leave the queue, and their
    // entries go, so they are asked for again when they come back.
    std::erase_if(jobs->list, [&](const ThumbRequest& job) {
        if (wanted.contains(job.path)) return false;
        auto it = entries.find(job.path);
        if (it != entries.end() && it->second.state == State::Waiting) entries.erase(it);
        return true;
    });
    // Workers take from the end, so pushing in reverse serves the first cell first: requests A, B,
    // C are queued as C, B, A, ahead of older jobs.
    for (auto r = asked.rbegin(); r != asked.rend(); ++r) {
        auto it = entries.find(r->path);
        // Already queued or in a worker's hands; this also skips a path asked for twice in one
        // frame.
        if (it != entries.end() && it->second.state == State::Waiting && it->second.stamp == r->stamp) continue;
        if (it == entries.end()) it = entries.emplace(r->path, Entry{}).first;
        // A changed stamp lands here with the old texture still held, so it is released before the
        // entry is overwritten.
        drop_texture(it->second);
        it->second = Entry{State::Waiting, r->stamp, {}, 0, 0};
        jobs->list.push_back(*r);
    }
    if (!jobs->list.empty()) jobs->wake.notify_all();
}

bool Thumbs::collect_ready(Repainter* repaint) {
    ++frame;
    if (!pool) return false;
    // Discarded and failed results count towards the limit too.
    for (int i = 0; i < kUploadsPerFrame; ++i) {
        auto result = pool->try_recv();
        if (!result) break;
        auto it = entries.find(result->path);
        // The entry may have gone, or been asked for again with a newer stamp, while the worker
        // was busy; such a late picture is discarded.
        if (it == entries.end() || it->second.state != State::Waiting || it->second.stamp != result->stamp) continue;
        Entry& e = it->second;
        if (!result->picture || result->picture->width == 0 || result->picture->height == 0) {
            e = Entry{State::Failed, result->stamp, {}, 0, 0};
            continue;
        }
        const ThumbPicture& pic = *result->picture;
        const std::uint64_t bytes = std::uint64_t(pic.width) * pic.height * 4;
        // Numbering starts at 1 because 0 means the upload failed.
        const std::uintptr_t texture = upload ? upload("thumb:" + result->path, pic) : next_fake_texture_++;
        if (texture == 0) {
            e = Entry{State::Failed, result->stamp, {}, 0, 0};
            continue;
        }
        texture_bytes += bytes;
        e = Entry{State::Ready, result->stamp, ThumbTexture{texture, float(pic.width), float(pic.height)}, frame, bytes};
    }
    if (texture_bytes > kTrimAbove) {
        std::vector<std::map<std::string, Entry>::iterator> old;
        // The frame counter has already moved on. At frame 10, an entry drawn in frame 9 is kept
        // and one from frame 8 may go.
        for (auto it = entries.begin(); it != entries.end(); ++it)
            if (it->second.state == State::Ready && it->second.last_used + 1 < frame) old.push_back(it);
        std::stable_sort(old.begin(), old.end(),
                         [](const auto& a, const auto& b) { return a->second.last_used < b->second.last_used; });
        // Trimming starts above 160 MiB but goes down to 120 MiB, so it doesn't run again at the
        // next upload. It may stop short when the rest was drawn just now.
        for (auto it : old) {
            if (texture_bytes <= kTrimTo) break;
            drop_texture(it->second);
            entries.erase(it);
        }
    }
    for (const auto& [path, e] : entries) {
        if (e.state == State::Waiting) {
            // Results are only picked up by this call, so another frame is needed while something
            // waits.
            if (repaint) repaint->request_after(std::chrono::milliseconds(30));
            return true;
        }
    }
    return false;
}

}  // namespace quill
