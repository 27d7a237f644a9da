#pragma once
// One item's preview, loaded in the background and kept in a small cache:
// `PreviewCache::get` answers at once with a finished preview or starts a
// load on a "vornik-preview" thread and answers "not yet". At most two
// loads run at a time; a load the user has moved on from stops between its
// stages, and only the newest result is waited for. Temporary copies a
// preview needs (a sound inside an archive or on a server) belong to its
// cache entry and are removed when it leaves.
#include <atomic>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/channel.hpp"
#include "media/preview_kind.hpp"

namespace quill {

class Repainter;

struct PicturePreview {
    std::vector<std::uint8_t> pixels;  // premultiplied RGBA; emptied once uploaded
    std::uint32_t width = 0, height = 0;
    std::uint32_t shown_width = 0, shown_height = 0;  // the picture's own size
    std::string caption;
    bool by_system = false;  // a video frame or PDF page, not a decoded image
    std::uintptr_t texture = 0;
};
struct SoundPreview {
    std::string path;  // the local file to play
    bool operator==(const SoundPreview&) const = default;
};
struct NothingPreview {
    bool operator==(const NothingPreview&) const = default;
};
using PreviewContent =
    std::variant<PicturePreview, SoundPreview, TextPreview, NotTextPreview, NothingPreview, MessagePreview>;

// A temporary file or folder, removed with everything in it when the last
// holder lets go.
class TempCopy {
public:
    explicit TempCopy(std::string path) : path_(std::move(path)) {}
    TempCopy(const TempCopy&) = delete;
    TempCopy& operator=(const TempCopy&) = delete;
    ~TempCopy();
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// One entry of an archive's list as the listing shows it.
struct ArchiveListingEntry {
    std::string name;
    std::uint64_t size = 0;
    bool is_dir = false;
};

// How loads reach archives and servers; without them every path is read
// as a local file.
struct PreviewSources {
    std::function<bool(const std::string& path)> is_server;
    // A local copy of a server file of at most `cap` bytes.
    std::function<std::expected<std::string, std::string>(const std::string& path, std::uint64_t cap)> fetch_to_temp;
    // (archive file, path inside) for a path through an archive.
    std::function<std::optional<std::pair<std::string, std::string>>(const std::string& path)> split_archive;
    std::function<bool(std::string_view name)> is_archive_name;
    std::function<std::expected<std::vector<ArchiveListingEntry>, std::string>(const std::string& archive)> read_archive;
    // Extracts one member into a new temporary folder: (folder, file).
    std::function<std::expected<std::pair<std::string, std::string>, std::string>(const std::string& archive,
                                                                                  const std::string& inner)>
        temp_open_path;
};

struct LoadedPreview {
    PreviewContent content;
    std::vector<std::shared_ptr<TempCopy>> temps;  // kept while the content needs them
};

// The load itself, on the loader thread; `stop` is checked between stages.
LoadedPreview load_preview(const std::string& path, PreviewKind kind, std::uint64_t size,
                           const PreviewSources& sources, const std::atomic<bool>* stop = nullptr);

// The listing text of an archive's entries.
TextPreview archive_listing(const std::vector<ArchiveListingEntry>& entries);

// What `get` needs of the item shown.
struct PreviewItem {
    std::string name;
    std::uint64_t size = 0;
    std::int64_t modified = 0;
};

struct PreviewCache {
    struct Entry {
        std::string path;
        std::int64_t modified = 0;
        PreviewContent content;
        std::vector<std::shared_ptr<TempCopy>> temps;
    };
    static constexpr std::size_t kEntries = 8;
    static constexpr int kRunningLoads = 2;

    std::string loading_path;
    std::int64_t loading_time = 0;
    std::optional<Receiver<LoadedPreview>> pending;
    std::deque<Entry> entries;  // most recently used first

    PreviewSources sources;
    std::function<void(std::uintptr_t)> release;  // a picture's texture
    // Starts a load's thread; tests may run it in place.
    std::function<void(std::function<void()>)> spawn;
    // Paths are equal when their components are (repeated and trailing
    // separators and "." components aside).
    static bool same_path(std::string_view a, std::string_view b);

    PreviewCache();
    PreviewCache(const PreviewCache&) = delete;
    PreviewCache& operator=(const PreviewCache&) = delete;
    PreviewCache(PreviewCache&&) noexcept;
    PreviewCache& operator=(PreviewCache&&) noexcept;
    ~PreviewCache();

    // The preview of the item, or none while it loads.
    PreviewContent* get(Repainter* repaint, const std::string& path, const PreviewItem& item);
    // The most recent entry for the path, whatever its time; the order stays.
    const Entry* peek(std::string_view path) const;
    // How many loads run now (for tests and the bench).
    int running_loads() const;

private:
    struct Gate;
    void drop(Entry& e);
    std::shared_ptr<Gate> gate_;
    std::shared_ptr<std::atomic<bool>> pending_stop_;
};

}  // namespace quill
