/*
 * Keeps the colour, tags and note of marked paths in memory and saves them to a text file in the
 * background. Entries are found by path_key, while the path is kept beside the mark. Changes only
 * flag that a save is due; flush then renders the text on the caller's thread and hands it to a
 * detached writer. Writers share one locked record, whose save numbers keep an older text from
 * replacing a newer one and whose count lets wait_for_marks_saves wait for them. Loading moves an
 * unreadable file aside so that a later save can't destroy it.
 */
#include "fsys/marks.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <expected>
#include <ctime>
#include <filesystem>
#include <mutex>

#include <fmt/format.h>

#include "base/path.hpp"
#include "base/path_key.hpp"
#include "base/thread.hpp"
#include "base/utf8.hpp"
#include "platform/file_sync.hpp"
#include "settings/datafolder.hpp"

namespace quill {
namespace {

bool blank(std::string_view s) { return trim_unicode(s).empty(); }

// The whole file, or the system's error (ENOENT when nothing is there).
std::expected<std::string, int> read_whole(const std::string& file) {
    // Follows links, and gives the error as a number so that load_marks can tell a missing file,
    // which is normal, from one that can't be read.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno);
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Kept before close, which may overwrite errno.
            const int e = errno;
            ::close(fd);
            return std::unexpected(e);
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

// The writers' shared record: the number of the last save written and the
// writers still running.
struct Writers {
    // Guards the two numbers below. write_marks_file also holds it for the whole write, so two
    // writers never work on the same ".part" file at once.
    std::mutex lock;
    std::condition_variable ended;
    std::uint64_t last_written = 0;
    // Counts the writers started by flush, from just before their thread starts until their write
    // is over.
    std::size_t running = 0;
};
Writers& writers() {
    // Never destroyed: writers may still run while the process ends.
    static Writers* w = new Writers;
    return *w;
}
// Numbers start at 1, above the initial last_written of 0, so the first save always passes the age
// check.
std::atomic<std::uint64_t> g_save_number{0};

}  // namespace

// A note of nothing but white space counts as none. The colour is tested for presence, so the
// colour 0 still makes a mark non-empty.
bool Mark::empty() const { return !colour && tags.empty() && blank(note); }

// The pointer leads into the stored entry and holds only until that entry is replaced or removed.
// Callers that change a mark copy it first, as set_colour does.
const Mark* Marks::get(std::string_view path) const {
    if (entries_.empty()) return nullptr;
    const auto it = entries_.find(path_key(path));
    return it == entries_.end() ? nullptr : &it->second.mark;
}

// Hands out pointers into the entries, not copies, so the list must be used before the marks
// change again.
std::vector<std::pair<const std::string*, const Mark*>> Marks::iter() const {
    std::vector<std::pair<const std::string*, const Mark*>> out;
    out.reserve(entries_.size());
    for (const auto& [key, entry] : entries_) out.emplace_back(&entry.path, &entry.mark);
    return out;
}

std::vector<std::string> Marks::paths_tagged(std::string_view tag) const {
    const std::string wanted = unicode_lower(tag);
    std::vector<std::string> out;
    for (const auto& [key, entry] : entries_)
        if (std::any_of(entry.mark.tags.begin(), entry.mark.tags.end(),
                        [&](const std::string& t) { return unicode_lower(t) == wanted; }))
            out.push_back(entry.path);
    return out;
}

// The sorted list is rebuilt only when generation_ has moved on since the last call. Duplicates
// are removed by exact spelling, so "Work" and "work" both stay. Although const, the method writes
// its cache, so two threads must not call it at the same time without a lock. The returned list
// changes on a later call after an edit.
const std::vector<std::string>& Marks::known_tags() const {
    if (tags_generation_ != generation_) {
        std::vector<std::string> all;
        for (const auto& [key, entry] : entries_) all.insert(all.end(), entry.mark.tags.begin(), entry.mark.tags.end());
        std::sort(all.begin(), all.end());
        all.erase(std::unique(all.begin(), all.end()), all.end());
        tags_ = std::move(all);
        tags_generation_ = generation_;
    }
    return tags_;
}

// Raises the generation so that known_tags sees the new entry, but doesn't set pending_: loading
// alone causes no save. When two loaded paths share a key, the later one wins.
void Marks::insert_loaded(std::string path, Mark mark) {
    std::string key = path_key(path);
    entries_.insert_or_assign(std::move(key), Entry{std::move(path), std::move(mark)});
    ++generation_;
}

// An empty mark is never stored: setting one removes the entry. So clearing the last colour, tag
// or note through the methods below also drops the path from the file.
void Marks::set(std::string_view path, Mark mark) {
    if (mark.empty()) {
        entries_.erase(path_key(path));
    } else {
        entries_.insert_or_assign(path_key(path), Entry{std::string(path), std::move(mark)});
    }
    save();
}

void Marks::set_colour(std::string_view path, std::optional<std::uint8_t> colour) {
    Mark mark;
    if (const Mark* old = get(path)) mark = *old;
    mark.colour = colour;
    set(path, std::move(mark));
}

void Marks::apply_tag_edit(std::string_view path, const TagEdit& edit) {
    Mark mark;
    if (const Mark* old = get(path)) mark = *old;
    // For one item the edit holds the full new state, so tags and note are replaced. For several
    // items only the tags change and each item keeps its own note.
    if (edit.one_item) {
        mark.tags = edit.tags;
        mark.note = edit.note;
    } else {
        auto listed = [](const std::vector<std::string>& list, const std::string& tag) {
            return std::any_of(list.begin(), list.end(), [&](const std::string& t) { return ascii_iequal(t, tag); });
        };
        // Takes out the tags all items shared before the edit, and those about to be added, so
        // that none appears twice. With tags red, work, home, shared work and edited tags home,
        // new, only red remains here, and the insert below gives red, home, new.
        std::erase_if(mark.tags, [&](const std::string& t) { return listed(edit.shared, t) || listed(edit.tags, t); });
        mark.tags.insert(mark.tags.end(), edit.tags.begin(), edit.tags.end());
    }
    set(path, std::move(mark));
}

void Marks::move_paths(std::string_view from, std::string_view to) {
    if (entries_.empty()) return;
    const std::string source = path_key(from);
    const std::string target = path_key(to);
    std::vector<std::string> moved;
    // Keys are collected first, because extracting entries while looping over them would break the
    // loop.
    for (const auto& [key, entry] : entries_)
        if (path_covers(source, key)) moved.push_back(key);
    if (moved.empty()) return;
    // Everything is taken out before anything is put back. When "/a" moves to "/a/b" and both are
    // marked, storing the first result at once would overwrite the mark of "/a/b" before it had
    // moved to "/a/b/b".
    std::vector<Entry> taken;
    taken.reserve(moved.size());
    for (const std::string& key : moved) {
        auto node = entries_.extract(key);
        // What is left of the key below the moved folder: for the source "/a" and the key "/a/x"
        // it is "/x", and with the target "/b" the new path becomes "/b/x". It is empty for the
        // moved item itself.
        std::string rest = key.substr(source.size());
        if (!rest.empty() && rest.front() != '/') rest.insert(rest.begin(), '/');  // below the root "/"
        node.mapped().path = rest.empty() ? target : path_key(target + rest);
        taken.push_back(std::move(node.mapped()));
    }
    for (Entry& e : taken) {
        std::string key = path_key(e.path);
        // A mark already stored at the new path is replaced by the one that moves there.
        entries_.insert_or_assign(std::move(key), std::move(e));
    }
    save();
}

// Writes nothing itself. Several changes in a row are gathered into one write by the next flush.
void Marks::save() {
    ++generation_;
    pending_ = true;
}

// True only when a writer was started. Without a file the pending flag is still cleared and the
// marks live in memory only.
bool Marks::flush() {
    if (!pending_) return false;
    pending_ = false;
    if (!file_) return false;
    std::string text = render_marks_text(iter());
    // Taken on the calling thread, so the numbers follow the order of the flush calls, whichever
    // writer happens to run first.
    const std::uint64_t number = next_marks_save_number();
    {
        std::lock_guard guard(writers().lock);
        // Raised before the thread starts; otherwise wait_for_marks_saves could see zero and
        // return while this save was still to come.
        ++writers().running;
    }
    // The thread owns its copies of the file name and the text and never touches this object,
    // which may change or go away in the meantime.
    spawn_detached("", [file = *file_, text = std::move(text), number] {
        write_marks_file(file, text, number);
        Writers& w = writers();
        // write_marks_file has taken and released the same lock by now. It isn't recursive, so it
        // must not be held around that call.
        std::lock_guard guard(w.lock);
        --w.running;
        w.ended.notify_all();
    });
    return true;
}

std::string render_marks_text(std::vector<std::pair<const std::string*, const Mark*>> entries) {
    if (entries.empty()) return "[]";
    // Each path's compared form once, its separators as NUL (which no name
    // holds): plain byte order of those texts is the order of components.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::string key = path_key(*entries[i].first);
        // Puts a folder's contents right after the folder. In plain byte order "/a-b" would come
        // before "/a/x", since '-' is less than '/'; with NUL as separator "/a/x" comes first.
        std::replace(key.begin(), key.end(), '/', '\0');
        keys.emplace_back(std::move(key), i);
    }
    std::sort(keys.begin(), keys.end());
    std::vector<std::pair<const std::string*, const Mark*>> sorted;
    sorted.reserve(entries.size());
    for (const auto& k : keys) sorted.push_back(entries[k.second]);
    entries = std::move(sorted);
    std::string out = "[";
    out.reserve(entries.size() * 160);
    // Plain printable ASCII needs no escape: the common case, written as is.
    auto quoted = [&out](const std::string& text) {
        // Bytes outside ASCII fail this test whether char is signed or not: they are either
        // negative or above 0x7E. Such text goes through quoted_text.
        const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
            return c >= 0x20 && c < 0x7F && c != '\\' && c != '"' && c != '\'';
        });
        if (plain) {
            out += '"';
            out += text;
            out += '"';
        } else {
            out += quoted_text(text);
        }
    };
    for (const auto& [path, mark] : entries) {
        out += "\r\n    (";
        quoted(*path);
        out += ", (\r\n        colour: ";
        if (mark->colour) {
            out += "Some(";
            // to_string widens the small number to int, so it is written as digits and not as a
            // character.
            out += std::to_string(*mark->colour);
            out += "),";
        } else {
            out += "None,";
        }
        if (mark->tags.empty()) {
            out += "\r\n        tags: [],";
        } else {
            out += "\r\n        tags: [";
            for (const std::string& tag : mark->tags) {
                out += "\r\n            ";
                quoted(tag);
                out += ',';
            }
            out += "\r\n        ],";
        }
        out += "\r\n        note: ";
        quoted(mark->note);
        out += ",\r\n    )),";
    }
    out += "\r\n]";
    return out;
}

namespace {

// Fields may come in any order. A missing one keeps the value mark came with, an unknown one is
// skipped, and one given twice is an error. The record's end, where no further name comes, is the
// only successful way out.
RecordStatus read_mark(RecordReader& in, Mark& mark) {
    if (auto s = in.begin_record("Mark"); !s) return s;
    bool seen_colour = false, seen_tags = false, seen_note = false;
    for (;;) {
        auto name = in.next_field();
        if (!name) return std::unexpected(name.error());
        if (!*name) return {};
        auto once = [&](bool& seen) -> RecordStatus {
            if (seen) return std::unexpected(record_detail::repeated_field(in, **name, "Mark"));
            seen = true;
            return {};
        };
        RecordStatus status;
        if (**name == "colour") {
            status = once(seen_colour);
            if (status) status = read_value(in, mark.colour);
        } else if (**name == "tags") {
            status = once(seen_tags);
            if (status) status = read_value(in, mark.tags);
        } else if (**name == "note") {
            status = once(seen_note);
            if (status) status = read_value(in, mark.note);
        } else {
            status = in.skip_value();
        }
        if (!status) return status;
    }
}

}  // namespace

// All or nothing: the first error discards the pairs read so far, so load_marks never takes over
// half a file. Each element must be a tuple of exactly two members, which is why a third
// next_member call has to find nothing.
RecordResult<std::vector<std::pair<std::string, Mark>>> parse_marks_text(std::string_view text) {
    RecordReader in(text);
    std::vector<std::pair<std::string, Mark>> out;
    if (auto s = in.begin_list(); !s) return std::unexpected(s.error());
    for (;;) {
        auto more = in.next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        if (auto s = in.begin_tuple(); !s) return std::unexpected(s.error());
        const std::string size_error = "Expected a pair of a path and a mark";
        auto member = in.next_member();
        if (!member) return std::unexpected(member.error());
        if (!*member) return std::unexpected(in.error(RecordErrorKind::UnexpectedKind, size_error));
        auto path = in.read_text();
        if (!path) return std::unexpected(path.error());
        member = in.next_member();
        if (!member) return std::unexpected(member.error());
        if (!*member) return std::unexpected(in.error(RecordErrorKind::UnexpectedKind, size_error));
        Mark mark;
        if (auto s = read_mark(in, mark); !s) return std::unexpected(s.error());
        member = in.next_member();
        if (!member) return std::unexpected(member.error());
        if (*member) return std::unexpected(in.error(RecordErrorKind::UnexpectedKind, size_error));
        out.emplace_back(std::move(*path), std::move(mark));
    }
    if (auto s = in.finish(); !s) return std::unexpected(s.error());
    return out;
}

std::optional<std::string> marks_file_path() {
    auto folder = app_data_dir();
    if (!folder) return std::nullopt;
    return *folder + "/" + std::string(kMarksFileName);
}

// A missing file gives empty marks that still know where to save. Any other read error, and any
// parse error, leads to the file being moved aside.
Marks load_marks(std::optional<std::string> file) {
    Marks marks(file);
    if (!file) return marks;
    auto text = read_whole(*file);
    if (!text && text.error() == ENOENT) return marks;
    if (text) {
        auto pairs = parse_marks_text(*text);
        if (pairs) {
            for (auto& [path, mark] : *pairs) marks.insert_loaded(std::move(path), std::move(mark));
            return marks;
        }
    }
    // The next save would replace what couldn't be read: keep it aside.
    const std::string aside = fmt::format("{}.unreadable-{}", *file, static_cast<long long>(std::time(nullptr)));
    // After the move marks keeps its file name, so the next save starts a new file there while the
    // old contents survive under the other name. The time in the name keeps failures at different
    // seconds apart.
    if (::rename(file->c_str(), aside.c_str()) == 0)
        marks.set_notice(fmt::format("Your marks file couldn't be read, so colours, tags and notes start empty. It was kept as {}.",
                                     utf8_lossy(aside)));
    else {
        marks = Marks(std::nullopt);  // couldn't keep it: never write over it this run
        marks.set_notice(fmt::format("Your marks file {} couldn't be read or moved aside, so marks you set now aren't saved.",
                                     utf8_lossy(*file)));
    }
    return marks;
}

// Writes to a ".part" file beside the real one and renames it over the real one only when every
// step worked. Until then the old file stays untouched, and readers see either the old or the new
// contents, never a mixture.
bool write_marks_file(const std::string& file, const std::string& text, std::uint64_t number) {
    Writers& w = writers();
    std::lock_guard guard(w.lock);
    // If save 7 took the lock before save 6, last_written is 7 and save 6 stops here instead of
    // bringing back older marks.
    if (w.last_written > number) return false;
    w.last_written = number;
    std::error_code ec;
    if (const std::string_view folder = parent(file); !folder.empty())
        std::filesystem::create_directories(std::string(folder), ec);
    const std::string part = file + ".part";
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // From here on the stream owns fd and fclose closes it; only when fdopen fails does it have to
    // be closed by hand.
    std::FILE* out = ::fdopen(fd, "wb");
    if (!out) {
        ::close(fd);
        return false;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    // ok stands last so that the sync and the fclose run even after a failed step; with ok first,
    // a short write would skip fclose and leave the file open. The sync comes before the rename,
    // so that the contents are handed to the disk before the new file takes the old one's name.
    ok = !platform::sync_file(out) && ok;
    ok = std::fclose(out) == 0 && ok;
    if (!ok) return false;
    return ::rename(part.c_str(), file.c_str()) == 0;
}

std::uint64_t next_marks_save_number() { return ++g_save_number; }

// Returns at once when no writer runs, and false when the limit passes first. The lock is released
// during the wait, so writers can finish. Direct calls of write_marks_file aren't counted.
bool wait_for_marks_saves(std::chrono::milliseconds limit) {
    Writers& w = writers();
    std::unique_lock guard(w.lock);
    return w.ended.wait_for(guard, limit, [&] { return w.running == 0; });
}

}  // namespace quill
