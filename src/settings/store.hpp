#pragma once
// The settings store: one file in the storage folder holding a map from key
// ("settings", "files", "custom_filter", …) to the compact record text of
// one saved record, written in the indented record notation.
//
// The file is never half written: a save goes to a temporary file beside
// it, is flushed to the disk and renamed over it. A store file that is a
// symbolic link is saved through the link to the file it points to. Text
// that could not be read — the whole file, or one record — is never lost:
// before the first save that would replace it, it is kept beside the store
// under a dated name ("settings.unreadable-YYYYMMDD-HHMMSS").
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "settings/record.hpp"

namespace quill {

// Replaces the whole file at `path` with `bytes`: written to a temporary
// file in the same folder, flushed to the disk, then renamed over the
// target. A symbolic link is written through (the link stays); a target
// that is no regular file is refused and left alone. On failure the earlier
// file is untouched and no temporary file stays behind.
Result<void> replace_file_contents(const std::string& path, std::string_view bytes);

class SettingsStore {
public:
    // A larger file is not read (it is kept aside like any unreadable one).
    static constexpr std::uint64_t kMaxFileSize = 64ull << 20;

    // A store without a file: it keeps texts in memory and saves nothing.
    SettingsStore() = default;

    // The store of `folder` (created at the first save). Never fails: a
    // missing file gives an empty store; an unreadable one gives an empty
    // store, a notice for the user and its text kept at the first save.
    static SettingsStore open(std::string folder);

    // The store in the storage folder; nothing when there is none.
    static std::optional<SettingsStore> open_default();

    std::optional<std::string> get(std::string_view key) const;

    // Stores `text` under `key`, replacing what was there. When the old text
    // of the key could not be read (mark_unreadable), it is first written
    // beside the store; if that fails the old text stays and the error is
    // returned.
    Result<void> set(const std::string& key, std::string text);

    // The text under `key` could not be read as its record: keep it aside
    // before it is replaced.
    void mark_unreadable(const std::string& key);

    // Writes the file when anything changed since the last write.
    Result<void> flush();

    // What the user should be told after opening (an unreadable file).
    const std::optional<std::string>& notice() const { return notice_; }

    // The texts set() kept aside so far (marked unreadable, then replaced),
    // in order: the key and the file that holds its old text.
    const std::vector<std::pair<std::string, std::string>>& kept_aside() const { return kept_aside_; }

    // The file "store" in the folder.
    std::string file_path() const;
    const std::map<std::string, std::string, std::less<>>& entries() const { return entries_; }

private:
    std::string aside_path(std::string_view stem) const;

    std::string folder_;  // empty: no file
    std::map<std::string, std::string, std::less<>> entries_;
    std::set<std::string, std::less<>> unreadable_keys_;
    std::optional<std::string> file_aside_;  // where the unreadable file goes at the first save
    bool dirty_ = false;
    std::optional<std::string> notice_;
    std::vector<std::pair<std::string, std::string>> kept_aside_;
};

// Writes a line about a store problem on the error stream (there is no log).
void log_store_problem(std::string_view text);

// Reads the record under `key`: nothing when there is no text or it cannot
// be read (then logged, and the text is kept aside before it is replaced).
template <class T>
std::optional<T> load_record(SettingsStore& store, std::string_view key) {
    auto text = store.get(key);
    if (!text) return std::nullopt;
    auto value = from_record_text<T>(*text);
    if (!value) {
        log_store_problem("the saved record \"" + std::string(key) + "\" can't be read: " + value.error().message);
        store.mark_unreadable(std::string(key));
        return std::nullopt;
    }
    return std::move(*value);
}

// Stores the compact text of `value` under `key`. When it cannot be written
// the key keeps its earlier text; the problem is logged and false returned.
template <class T>
bool save_record(SettingsStore& store, std::string_view key, const T& value) {
    auto text = to_record_text(value);
    if (!text) {
        log_store_problem("the record \"" + std::string(key) + "\" can't be written: " + text.error().message);
        return false;
    }
    if (auto stored = store.set(std::string(key), std::move(*text)); !stored) {
        log_store_problem(stored.error().message);
        return false;
    }
    return true;
}

}  // namespace quill
