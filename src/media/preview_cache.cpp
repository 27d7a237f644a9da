/*
 * Turns a path into something to show (text, picture, sound, message or nothing) on background
 * threads, and keeps the recent results for a caller that polls. A get call collects a finished
 * load, looks for a matching entry, and otherwise starts a load and returns null until a later
 * call finds the result. The load runs load_preview, which first brings a server or archive item
 * to a temporary copy, then load_local, which picks the reader. Loading threads share with the
 * cache a gate that limits how many run at once, a stop flag and a channel for the result.
 * Textures and temporary copies belong to entries and go through drop when an entry is evicted.
 */
#include "media/preview_cache.hpp"

#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "base/text.hpp"
#include "base/repaint.hpp"
#include "base/thread.hpp"
#include "media/picture.hpp"
#include "media/shell_thumb.hpp"
#include "media/words.hpp"

namespace quill {
namespace {

constexpr std::uint64_t MiB = 1'048'576;
// Entries past this count are left out of the listing's lines but still count in its totals.
constexpr std::uint64_t kArchiveListed = 2000;

// Not base/path's name: a server root gives its "user@host:port" here.
std::string_view base_name(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A null flag means the load can't be stopped. Relaxed order is enough because the flag guards no
// other data.
bool stopped(const std::atomic<bool>* stop) { return stop && stop->load(std::memory_order_relaxed); }

LoadedPreview message(std::string text) { return LoadedPreview{MessagePreview{std::move(text)}, {}}; }

// Moves whichever alternative the reading holds into the wider variant, so each alternative of
// TextReading must convert to PreviewContent.
PreviewContent from_text(TextReading r) {
    return std::visit([](auto&& v) -> PreviewContent { return std::move(v); }, std::move(r));
}

// A load through a temporary copy: the copy stays only for a sound, which
// is played from it later.
LoadedPreview through_copy(LoadedPreview inner, std::shared_ptr<TempCopy> copy) {
    // For other content the last reference goes when this returns, and TempCopy's destructor
    // deletes the file. That is fine because their content was already read into memory.
    if (std::holds_alternative<SoundPreview>(inner.content)) inner.temps.push_back(std::move(copy));
    return inner;
}

LoadedPreview load_local(const std::string& path, PreviewKind kind, std::uint64_t size, const PreviewSources& sources,
                         const std::atomic<bool>* stop) {
    const std::string_view name = base_name(path);
    // Tested before the kind, so a name the archive test accepts gives a listing whatever kind was
    // passed in.
    if (sources.is_archive_name && sources.read_archive && sources.is_archive_name(name)) {
        auto list = sources.read_archive(path);
        if (!list) return message(list.error());
        return LoadedPreview{archive_listing(*list), {}};
    }
    switch (kind) {
        case PreviewKind::Text: return LoadedPreview{from_text(read_text_preview(path)), {}};
        case PreviewKind::Sound: return LoadedPreview{SoundPreview{path}, {}};
        case PreviewKind::Video:
        case PreviewKind::Pdf: {
            auto shot = shell_thumbnail(path, 1024);
            if (!shot) {
                return message(kind == PreviewKind::Video
                                   ? "No picture of this video: the system has no thumbnailer for it"
                                   : "No picture of this PDF: it couldn't be drawn (it may be damaged or "
                                     "password-protected, or the system can't draw PDFs)");
            }
            PicturePreview pic;
            // Works in place, so it must come before the buffer is moved into the preview.
            premultiply_rgba(shot->picture.rgba);
            pic.pixels = std::move(shot->picture.rgba);
            // The thumbnail's own size serves as the shown size too, whereas the image case below
            // takes the shown size from the decoder's separate image_width and image_height.
            pic.width = pic.shown_width = shot->picture.width;
            pic.height = pic.shown_height = shot->picture.height;
            pic.caption = kind == PreviewKind::Video ? "A frame from the video" : "The first page";
            pic.by_system = true;
            return LoadedPreview{std::move(pic), {}};
        }
        case PreviewKind::Image:
        case PreviewKind::HdrImage: {
            if (stopped(stop)) return message("stopped");
            auto decoded = image_thumbnail(path, kind == PreviewKind::HdrImage, size, 2048);
            if (!decoded) return message(decoded.error());
            PicturePreview pic;
            pic.pixels = std::move(decoded->pixels);
            pic.width = decoded->width;
            pic.height = decoded->height;
            pic.shown_width = decoded->image_width;
            pic.shown_height = decoded->image_height;
            pic.caption = std::move(decoded->description);
            return LoadedPreview{std::move(pic), {}};
        }
        case PreviewKind::Other: {
            // An unknown kind is tried as text. Text of up to 1 MiB, by the caller's size, is
            // shown; longer text and non-text give an empty preview, and other outcomes pass
            // through from_text.
            TextReading r = read_text_preview(path);
            if (auto* t = std::get_if<TextPreview>(&r)) {
                if (size <= MiB) return LoadedPreview{std::move(*t), {}};
                return LoadedPreview{NothingPreview{}, {}};
            }
            if (std::holds_alternative<NotTextPreview>(r)) return LoadedPreview{NothingPreview{}, {}};
            return LoadedPreview{from_text(std::move(r)), {}};
        }
    }
    return LoadedPreview{NothingPreview{}, {}};
}

}  // namespace

TempCopy::~TempCopy() {
    // The error_code overload keeps a failed removal from throwing out of the destructor. A folder
    // is removed with its contents.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

// Folders add their size to the total but not to the file count.
TextPreview archive_listing(const std::vector<ArchiveListingEntry>& entries) {
    std::uint64_t files = 0, bytes = 0;
    for (const auto& e : entries) {
        if (!e.is_dir) ++files;
        bytes += e.size;
    }
    // Counts grouped by thousands as the size text would group them.
    std::string text = fmt::format("{}, {} when extracted\n\n", count_text(files, "file", "files"), media_size_text(bytes));
    std::size_t n = 0;
    for (const auto& e : entries) {
        // With 2001 entries, n is 2000 at the last one and the loop ends before it, so 2000 lines
        // are written and the flag below is true. With exactly 2000 it stays false.
        if (n++ == kArchiveListed) break;
        if (e.is_dir) text += fmt::format("{}/\n", e.name);
        else text += fmt::format("{}  ({})\n", e.name, media_size_text(e.size));
    }
    return TextPreview{std::move(text), entries.size() > kArchiveListed};
}

// The server test comes first, then the path inside an archive, then the plain local file. Both
// remote routes end in load_local on the copy, with the original item's kind and size.
LoadedPreview load_preview(const std::string& path, PreviewKind kind, std::uint64_t size, const PreviewSources& sources,
                           const std::atomic<bool>* stop) {
    if (stopped(stop)) return message("stopped");
    if (sources.is_server && sources.is_server(path)) {
        const bool archive = sources.is_archive_name && sources.is_archive_name(base_name(path));
        // A 100 MiB video is refused while a 100 MiB picture is fetched. An unknown kind gets 1
        // MiB, the most load_local would show as text, unless its name is an archive's.
        const std::uint64_t cap = kind == PreviewKind::Video ? 64 * MiB
                                  : kind == PreviewKind::Other ? (archive ? 256 * MiB : MiB)
                                                               : 256 * MiB;
        if (size > cap) return message(fmt::format("Too big to preview from the server ({})", media_size_text(size)));
        if (!sources.fetch_to_temp) return message("Couldn't fetch it from the server: no connection");
        auto copy = sources.fetch_to_temp(path, cap);
        if (!copy) return message("Couldn't fetch it from the server: " + copy.error());
        // Takes ownership before the stop test, so returning early still deletes the fetched copy.
        auto held = std::make_shared<TempCopy>(*copy);
        if (stopped(stop)) return message("stopped");
        return through_copy(load_local(*copy, kind, size, sources, stop), std::move(held));
    }
    if (sources.split_archive) {
        // An empty second part falls through to load_local.
        if (auto split = sources.split_archive(path); split && !split->second.empty()) {
            if (size > 256 * MiB) return message("Too big to preview from inside the archive");
            if (!sources.temp_open_path) return message("Couldn't read it from the archive: no reader");
            auto opened = sources.temp_open_path(split->first, split->second);
            if (!opened) return message("Couldn't read it from the archive: " + opened.error());
            // The first path is what gets deleted later, the second is what gets read; they need
            // not be the same.
            auto held = std::make_shared<TempCopy>(opened->first);
            if (stopped(stop)) return message("stopped");
            return through_copy(load_local(opened->second, kind, size, sources, stop), std::move(held));
        }
    }
    return load_local(path, kind, size, sources, stop);
}

// --- the cache -------------------------------------------------------------------

struct PreviewCache::Gate {
    std::mutex lock;
    std::condition_variable cv;
    // Loads past the wait in get's thread body; those still waiting for a turn aren't counted.
    // Guarded by lock.
    int running = 0;
};

// Shared ownership, because a loading thread may outlive the cache and still has to lower the
// count.
PreviewCache::PreviewCache() : gate_(std::make_shared<Gate>()) {}
PreviewCache::PreviewCache(PreviewCache&& o) noexcept { *this = std::move(o); }
PreviewCache& PreviewCache::operator=(PreviewCache&& o) noexcept {
    if (this == &o) return *this;
    // Must run before release is replaced below, since these textures belong to this cache's own
    // callback.
    for (Entry& e : entries) drop(e);
    loading_path = std::move(o.loading_path);
    loading_time = o.loading_time;
    pending = std::move(o.pending);
    // A moved-from optional still holds a value, so without this the source would go on polling an
    // emptied channel.
    o.pending.reset();
    entries = std::move(o.entries);
    o.entries.clear();
    sources = std::move(o.sources);
    release = std::move(o.release);
    spawn = std::move(o.spawn);
    // Copied rather than moved: the source keeps a usable gate, and running_loads reads it without
    // a null test.
    gate_ = o.gate_ ? o.gate_ : std::make_shared<Gate>();
    // Leaves the source's pointer null, so its destructor doesn't stop the load that now belongs
    // here.
    pending_stop_ = std::move(o.pending_stop_);
    return *this;
}

PreviewCache::~PreviewCache() {
    // The thread is not waited for; it works on its own copies and ends at its next look at the
    // flag.
    if (pending_stop_) pending_stop_->store(true);
    for (Entry& e : entries) drop(e);
}

void PreviewCache::drop(Entry& e) {
    if (auto* pic = std::get_if<PicturePreview>(&e.content); pic && pic->texture && release) release(pic->texture);
    // Zeroed so that dropping the same entry again can't release the texture twice.
    if (auto* pic = std::get_if<PicturePreview>(&e.content)) pic->texture = 0;
    e.temps.clear();
}

// Compares part by part, skipping repeated slashes and "." parts: "/a//b/./c/" equals "/a/b/c". A
// ".." is compared as an ordinary part, not resolved.
bool PreviewCache::same_path(std::string_view a, std::string_view b) {
    auto next = [](std::string_view& s) -> std::optional<std::string_view> {
        for (;;) {
            while (!s.empty() && s.front() == '/') s.remove_prefix(1);
            if (s.empty()) return std::nullopt;
            const auto end = s.find('/');
            const std::string_view part = s.substr(0, end);
            s.remove_prefix(end == std::string_view::npos ? s.size() : end);
            if (part != ".") return part;
        }
    };
    if (a.starts_with('/') != b.starts_with('/')) return false;
    for (;;) {
        auto x = next(a), y = next(b);
        // Equal only when both run out of parts together; "/a" and "/a/b" differ here.
        if (!x || !y) return !x && !y;
        if (*x != *y) return false;
    }
}

// Ignores the modified time, starts no load and leaves the order alone, so it may return an entry
// for an older state of the file.
const PreviewCache::Entry* PreviewCache::peek(std::string_view path) const {
    for (const Entry& e : entries)
        if (same_path(e.path, path)) return &e;
    return nullptr;
}

int PreviewCache::running_loads() const {
    std::lock_guard g(gate_->lock);
    return gate_->running;
}

// Null means not ready yet, so call again. Use the pointer before the next call, which may move or
// evict the entry.
PreviewContent* PreviewCache::get(Repainter* repaint, const std::string& path, const PreviewItem& item) {
    using namespace std::chrono_literals;
    if (pending) {
        if (auto done = pending->try_recv()) {
            pending.reset();
            pending_stop_.reset();
            // Filed under the path the load was started for, which may differ from the one asked
            // for now.
            entries.push_front(Entry{loading_path, loading_time, std::move(done->content), std::move(done->temps)});
            while (entries.size() > kEntries) {
                // The back is the least recently used entry. Popping it alone would not release
                // its texture.
                drop(entries.back());
                entries.pop_back();
            }
        } else if (pending->disconnected()) {
            pending.reset();
            pending_stop_.reset();
        } else if (repaint) {
            // The loading thread asks for no repaint itself, so the caller must be brought back to
            // poll.
            repaint->request_after(40ms);
        }
    }
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        // A changed modified time misses here and leads to a fresh load; the stale entry stays
        // until evicted.
        if (it->modified == item.modified && same_path(it->path, path)) {
            if (it != entries.begin()) {
                // Moved out and erased without drop, because the texture and temporary copies go
                // along to the front.
                Entry moved = std::move(*it);
                entries.erase(it);
                entries.push_front(std::move(moved));
            }
            return &entries.front().content;
        }
    }
    if (pending && loading_time == item.modified && same_path(loading_path, path)) return nullptr;
    // A newer item: the older load stops at its next stage and its result
    // is not waited for.
    if (pending_stop_) pending_stop_->store(true);
    pending.reset();
    auto [tx, rx] = make_channel<LoadedPreview>();
    // A new flag for each load, so stopping the older one leaves this one running.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    const PreviewKind kind = preview_kind(item.name);
    // Captures copies and not the cache itself, which may be moved or destroyed while the thread
    // runs.
    auto body = [tx = std::move(tx), stop, gate = gate_, sources = sources, path, kind, size = item.size] {
        {
            std::unique_lock g(gate->lock);
            while (gate->running >= kRunningLoads) {
                if (stop->load()) return;
                // Timed because setting the stop flag doesn't notify; a waiting load notices it
                // after about 20 ms.
                gate->cv.wait_for(g, std::chrono::milliseconds(20));
            }
            if (stop->load()) return;
            ++gate->running;
        }
        LoadedPreview loaded;
        try {
            loaded = load_preview(path, kind, size, sources, stop.get());
        } catch (const std::exception& e) {
            // Caught here so that the count below is still lowered; otherwise the slot would stay
            // taken.
            loaded = LoadedPreview{MessagePreview{e.what()}, {}};
        }
        {
            std::lock_guard g(gate->lock);
            --gate->running;
            gate->cv.notify_all();
        }
        // A stopped load's result is discarded, and any temporary copies it holds go with it.
        if (!stop->load()) tx.send(std::move(loaded));
    };
    try {
        if (spawn) spawn(std::move(body));
        else spawn_detached("vornik-preview", std::move(body));
    } catch (...) {
        // Not started: the next frame finds no load and tries again.
    }
    loading_path = path;
    loading_time = item.modified;
    pending.emplace(std::move(rx));
    pending_stop_ = stop;
    if (repaint) repaint->request_after(40ms);
    return nullptr;
}

}  // namespace quill
