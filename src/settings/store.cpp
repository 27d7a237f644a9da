/*
 * Keeps saved records in memory as a map from key to text and writes that map back as one file.
 * open fills it from the disk, set changes it and raises dirty_, and flush writes only while
 * dirty_ is set and a folder is known. Unreadable text takes a second path: open picks a name
 * under which flush keeps a whole unreadable file before replacing it, while set writes a single
 * marked record beside the store before overwriting it. When flush fails it leaves dirty_ set, so
 * a later call tries again.
 */
#include "settings/store.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "settings/datafolder.hpp"
#include "platform/replace_file.hpp"

namespace quill {

namespace fs = std::filesystem;

namespace {

// The name of the store's file in its folder.
constexpr std::string_view kFileName = "store";

// A key as part of a file name: letters, digits, "_" and "-" only.
std::string file_stem(std::string_view key) {
    std::string out;
    for (char c : key) {
        // Each byte outside this set becomes one "_", so a key holding a path separator can't lead
        // out of the folder. Different keys may share a stem: "a/b" and "a_b" both give "a_b";
        // aside_path then numbers the clash.
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                           c == '-';
        out += plain ? c : '_';
    }
    return out.empty() ? "record" : out;
}

std::string save_failure(const std::string& path, const platform::ReplaceError& error) {
    return fmt::format("Couldn't save {}: {}.", path, error.reason());
}

std::string local_stamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    return fmt::format("{:%Y%m%d-%H%M%S}", fmt::localtime(now));
}

}  // namespace

void log_store_problem(std::string_view text) { fmt::print(stderr, "settings store: {}\n", text); }

Result<void> replace_file_contents(const std::string& path, std::string_view bytes) {
    if (auto replaced = platform::replace_file_contents(path, bytes); !replaced)
        return fail(save_failure(path, replaced.error()));
    return {};
}

SettingsStore SettingsStore::open(std::string folder) {
    SettingsStore store;
    store.folder_ = std::move(folder);
    const std::string path = store.file_path();
    std::error_code ec;
    // Looks at the entry itself, not at what a link points to: a link whose target is gone counts
    // as present and is reported below as unreadable, while a missing entry gives an empty store
    // without a notice.
    const auto status = fs::symlink_status(path, ec);
    if (ec || status.type() == fs::file_type::not_found) return store;

    std::string problem;
    std::string text;
    if (!fs::is_regular_file(path, ec)) {
        problem = "it is not a file";
    } else if (const auto size = fs::file_size(path, ec); ec) {
        problem = ec.message();
    } else if (size > kMaxFileSize) {
        // A file of exactly 64 MiB is still read; one byte more ends here, before its contents are
        // loaded.
        problem = fmt::format("it is {} bytes long, more than settings ever need", size);
    } else {
        std::ifstream in(path, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!in && !in.eof()) problem = "it can't be read";
    }
    if (problem.empty()) {
        auto entries = from_record_text<std::map<std::string, std::string, std::less<>>>(text);
        if (entries) {
            store.entries_ = std::move(*entries);
            return store;
        }
        problem = text.empty() ? "it is empty" : entries.error().message;
    }
    // Only the name is settled here. The file stays where it is until flush replaces it, so a run
    // that saves nothing leaves the folder as it was.
    store.file_aside_ = store.aside_path(kFileName);
    log_store_problem(fmt::format("{} can't be read ({}); starting with the defaults", path, problem));
    store.notice_ = fmt::format(
        "Quillaton couldn't read its saved settings, so it started with the defaults. "
        "Nothing is lost: the old file is kept as {}.",
        *store.file_aside_);
    return store;
}

std::optional<SettingsStore> SettingsStore::open_default() {
    const auto folder = storage_folder();
    if (!folder) return std::nullopt;
    return open(*folder);
}

std::string SettingsStore::file_path() const { return (fs::path(folder_) / std::string(kFileName)).string(); }

std::string SettingsStore::aside_path(std::string_view stem) const {
    const std::string base = (fs::path(folder_) / (file_stem(stem) + ".unreadable-" + local_stamp())).string();
    std::string candidate = base;
    std::error_code ec;
    for (int n = 2; fs::exists(fs::symlink_status(candidate, ec)); ++n) candidate = fmt::format("{}-{}", base, n);
    return candidate;
}

std::optional<std::string> SettingsStore::get(std::string_view key) const {
    const auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

void SettingsStore::mark_unreadable(const std::string& key) {
    if (entries_.contains(key)) unreadable_keys_.insert(key);
}

Result<void> SettingsStore::set(const std::string& key, std::string text) {
    const auto it = entries_.find(key);
    // Equal text returns before the unreadable check, so storing the same unreadable text again
    // neither writes a copy nor marks the store as changed.
    if (it != entries_.end() && it->second == text) return {};
    if (it != entries_.end() && unreadable_keys_.contains(key)) {
        if (!folder_.empty()) {
            std::error_code ec;
            fs::create_directories(folder_, ec);
            const std::string aside = aside_path(key);
            if (auto kept = replace_file_contents(aside, it->second); !kept) {
                return fail(fmt::format("The unreadable saved text of \"{}\" couldn't be kept aside, so it stays: {}",
                                        key, kept.error().message));
            }
            log_store_problem(fmt::format("the unreadable text of \"{}\" is kept in {}", key, aside));
            kept_aside_.emplace_back(key, aside);
        }
        // Without this the new text would itself be kept aside at the next change. A store without
        // a folder drops the mark too, having nowhere to write.
        unreadable_keys_.erase(key);
    }
    entries_.insert_or_assign(key, std::move(text));
    dirty_ = true;
    return {};
}

Result<void> SettingsStore::flush() {
    if (!dirty_ || folder_.empty()) return {};
    std::error_code ec;
    fs::create_directories(folder_, ec);
    const std::string path = file_path();
    // A store that is a link is saved through it (the user put it elsewhere
    // on purpose); anything but a regular file is left alone.
    const auto target = platform::replace_target(path);
    if (!target) return fail(save_failure(path, target.error()));
    if (file_aside_) {
        // Keep the file that couldn't be read before it is replaced: a second
        // name for it (or a copy where links aren't possible).
        if (fs::exists(fs::symlink_status(*target, ec))) {
            // The name dates from open; if something has taken it since, a new one is picked
            // instead of overwriting that entry.
            if (fs::exists(fs::symlink_status(*file_aside_, ec))) file_aside_ = aside_path(kFileName);
            std::error_code link_error;
            fs::create_hard_link(*target, *file_aside_, link_error);
            if (link_error) {
                std::error_code copy_error;
                fs::copy_file(*target, *file_aside_, copy_error);
                if (copy_error)
                    return fail(fmt::format("The unreadable settings file couldn't be kept as {}, so it stays: {}.",
                                            *file_aside_, copy_error.message()));
            }
        }
        // Reached only once the old file is kept or found gone. An earlier failure leaves the name
        // set, so the next flush tries again before replacing anything.
        file_aside_.reset();
    }
    auto text = to_indented_text(entries_);
    if (!text) return fail(text.error().message);
    if (auto saved = replace_file_contents(path, *text); !saved) return saved;
    dirty_ = false;
    return {};
}

}  // namespace quill
