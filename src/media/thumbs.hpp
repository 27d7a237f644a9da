#pragma once
// The thumbnails of the Icons and Gallery lists: pictures made on a small
// pool of worker threads for the cells drawn in the last frame, newest
// request first, uploaded as textures a few a frame and kept within a
// memory budget that drops the ones not seen for longest.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/channel.hpp"

namespace quill {

class Repainter;

// A finished thumbnail: the toolkit's texture and its size in pixels.
struct ThumbTexture {
    std::uintptr_t texture = 0;
    float width = 0, height = 0;
};

// A picture a worker made: premultiplied RGBA, 8 bits a channel.
struct ThumbPicture {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0, height = 0;
};

// What a cell asks for, and the job a worker takes.
struct ThumbRequest {
    std::string path;
    std::uint64_t stamp = 0;
    std::uint64_t size = 0;  // the file's size in bytes; 0 when the caller didn't say
    bool operator==(const ThumbRequest&) const = default;
};

struct ThumbResult {
    std::string path;
    std::uint64_t stamp = 0;
    std::optional<ThumbPicture> picture;
};

// How workers reach files that are not local: whether a path names a
// server file, and a copy of one into a local temporary file (at most
// `limit` bytes). Without them every path is read as a local file.
struct ThumbSources {
    std::function<bool(const std::string& path)> is_server;
    std::function<std::optional<std::string>(const std::string& path, std::uint64_t limit)> fetch_to_temp;
};

// The picture of one job: server images through a temporary copy (deleted
// once decoded), local videos, sounds and PDFs through the desktop's
// thumbnails, everything else through the picture decoder; none when no
// picture can be made.
std::optional<ThumbPicture> make_thumb_picture(const ThumbRequest& job, const ThumbSources& sources);

// Workers for n hardware threads: 1 below 2, n / 2 below 8, else 4; 2 when
// n is unknown (0).
unsigned thumb_worker_count(unsigned hardware_threads);

// The job list shared with the workers.
struct ThumbJobs {
    std::mutex lock;
    std::condition_variable wake;
    std::vector<ThumbRequest> list;  // workers take from the end
    bool closed = false;             // the store is gone: workers end
    std::function<std::optional<ThumbPicture>(const ThumbRequest&)> make;
};

struct Thumbs {
    enum class State : std::uint8_t { Ready, Waiting, Failed, Pending = Waiting };
    struct Entry {
        State state = State::Waiting;
        std::uint64_t stamp = 0;
        ThumbTexture picture;
        std::uint64_t last_used = 0;  // the frame it was last drawn in
        std::uint64_t bytes = 0;      // width × height × 4 of the texture
    };
    using Request = ThumbRequest;

    static constexpr std::uint64_t kTrimAbove = 167'772'160;  // 160 MiB
    static constexpr std::uint64_t kTrimTo = 125'829'120;     // 120 MiB
    static constexpr int kUploadsPerFrame = 12;

    std::optional<Receiver<ThumbResult>> pool;
    std::vector<ThumbRequest> requests;
    std::map<std::string, Entry> entries;
    std::shared_ptr<ThumbJobs> jobs;
    std::uint64_t frame = 0;
    std::uint64_t texture_bytes = 0;

    // Set up by the window: the picture maker of the workers (the real one
    // when empty), and the texture calls of the interface thread (without
    // them textures are only numbered, as in the headless harness).
    std::function<std::optional<ThumbPicture>(const ThumbRequest&)> make;
    ThumbSources sources;
    std::function<std::uintptr_t(const std::string& name, const ThumbPicture&)> upload;
    std::function<void(std::uintptr_t)> release;
    unsigned workers = 0;  // 0: by the hardware threads

    Thumbs() = default;
    Thumbs(const Thumbs&) = delete;
    Thumbs& operator=(const Thumbs&) = delete;
    Thumbs(Thumbs&& other) noexcept { *this = std::move(other); }
    Thumbs& operator=(Thumbs&& other) noexcept;
    ~Thumbs();

    // The texture to draw for the file as it is now, or none (a request is
    // noted unless the picture failed for this very stamp).
    std::optional<ThumbTexture> get(const std::string& path, std::uint64_t stamp, std::uint64_t file_size);
    // The lists' older call: the same without the file's size.
    std::optional<ThumbTexture> request(const std::string& path, std::uint64_t stamp, float cell_size);

    // Hands this frame's requests to the pool (started on the first one).
    void dispatch();
    // Takes up to 12 finished pictures, trims the budget; true while any
    // entry waits (a repaint after 30 ms is then asked for).
    bool collect_ready(Repainter* repaint);

private:
    void drop_texture(Entry& e);
    void close();
    std::uintptr_t next_fake_texture_ = 1;
};

// A worker's loop: takes the newest job, makes its picture, sends it; ends
// once the receiving side is gone.
void thumb_worker(std::shared_ptr<ThumbJobs> jobs, Sender<ThumbResult> out);

}  // namespace quill
