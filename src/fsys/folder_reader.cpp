/*
 * Lists a folder on a detached thread and gathers what it finds in a handle that another thread
 * polls. start_reading_as makes a channel and a stop flag, gives the sending end to the thread and
 * keeps the receiving end in a FolderReader. read_folder_job picks a server, archive or local
 * source from the path and sends batches of entries followed by a Done message. poll() adds the
 * batches to a shared entry list, copying it first when a snapshot still holds it. Letting go of
 * the handle sets the stop flag, which the job looks at between items.
 */
#include "fsys/folder_reader.hpp"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "base/thread.hpp"
#include "fsys/archive.hpp"
#include "fsys/location.hpp"
#include "fsys/remote/mod/secrets.hpp"
#include "fsys/remote/walk.hpp"
#include "platform/listing.hpp"

namespace quill {

// --- other sources ----------------------------------------------------------

ListingSources& listing_sources() {
    // Built on first use and shared by all reading threads. read_folder_job reads it without a
    // lock, so the functions in it need to be in place before a read starts.
    static ListingSources sources;
    return sources;
}

// --- texts --------------------------------------------------------------------

std::string folder_error_text(int err) {
    switch (err) {
        case ENOENT: return "This folder doesn't exist (any more).";
        case EACCES:
        case EPERM: return "You don't have permission to open this folder.";
        case ENOTDIR: return "This is a file, not a folder.";
        case ETIMEDOUT:
        case EHOSTDOWN: return "The drive or server didn't answer in time.";
        default: {
            char buf[256];
            // Uses the GNU strerror_r, which returns the text's address: that may be a fixed
            // string rather than buf, so the return value is what gets formatted.
            return fmt::format("Couldn't read this folder: {}", ::strerror_r(err, buf, sizeof buf));
        }
    }
}

std::string unreadable_items_text(std::uint64_t count) {
    return fmt::format("{} item{} couldn't be read.", count, count == 1 ? "" : "s");
}

// --- the reader ---------------------------------------------------------------

FolderReader::FolderReader()
    : stop(std::make_shared<std::atomic<bool>>(false)),
      started(std::chrono::steady_clock::now()),
      entries_(std::make_shared<EntryList>()) {}

FolderReader::FolderReader(Receiver<ListingMsg> receiver, std::shared_ptr<std::atomic<bool>> stop_flag)
    : stop(std::move(stop_flag)),
      started(std::chrono::steady_clock::now()),
      receiver_(std::move(receiver)),
      entries_(std::make_shared<EntryList>()) {}

FolderReader::FolderReader(FolderReader&& other) noexcept
    : stop(std::move(other.stop)),
      done(other.done),
      error(std::move(other.error)),
      note(other.note),
      generation(other.generation),
      started(other.started),
      receiver_(std::move(other.receiver_)),
      entries_(std::move(other.entries_)) {
    // The moved-from reader gets a fresh empty list, because entries() follows the pointer without
    // checking it.
    other.entries_ = std::make_shared<EntryList>();
}

FolderReader& FolderReader::operator=(FolderReader&& other) noexcept {
    if (this != &other) {
        // The old read is told to stop before its flag is replaced; afterwards nothing here could
        // reach that thread any more.
        release();
        stop = std::move(other.stop);
        done = other.done;
        error = std::move(other.error);
        note = other.note;
        generation = other.generation;
        started = other.started;
        receiver_ = std::move(other.receiver_);
        entries_ = std::move(other.entries_);
        other.entries_ = std::make_shared<EntryList>();
    }
    return *this;
}

void FolderReader::release() {
    // The flag is null once a reader was moved from. Relaxed order is enough, since the flag
    // guards no other data: the items travel through the channel.
    if (stop) stop->store(true, std::memory_order_relaxed);
}

FolderReader::~FolderReader() { release(); }

FolderReader FolderReader::failed(std::string text) {
    FolderReader reader;
    // With done set from the start, poll() doesn't count a missing sender as a change of its own.
    reader.done = true;
    reader.error = std::move(text);
    return reader;
}

bool FolderReader::poll() {
    bool changed = false;
    while (auto msg = receiver_.try_recv()) {
        changed = true;
        if (msg->kind == ListingMsg::Kind::Batch) {
            // Copy on write: a count above one means a snapshot() is still held, and its holder
            // was promised a list that doesn't change. Without a snapshot the batch is added in
            // place.
            if (entries_.use_count() > 1) entries_ = std::make_shared<EntryList>(*entries_);
            if (entries_->empty())
                *entries_ = std::move(msg->entries);
            else
                entries_->insert(entries_->end(), std::make_move_iterator(msg->entries.begin()),
                                 std::make_move_iterator(msg->entries.end()));
        } else {
            done = true;
            error = std::move(msg->text);
            note = msg->note;
        }
    }
    // A sender that went away without a Done, such as a job that saw its stop flag, also ends the
    // reading, with no error. Otherwise a caller waiting for done would wait for ever.
    if (!done && receiver_.disconnected()) {
        done = true;
        changed = true;
    }
    // Counts polls that brought something, not messages: three batches taken in one call raise it
    // by one.
    if (changed) ++generation;
    return changed;
}

// --- batches ------------------------------------------------------------------

bool PendingBatch::due() const {
    if (items.size() >= full_) return true;
    // An empty batch is never due, so a long run of items without facts sends no empty messages
    // however much time passes.
    if (items.empty()) return false;
    return std::chrono::steady_clock::now() - last_ >= std::chrono::milliseconds(40);
}

bool PendingBatch::send(const Sender<ListingMsg>& out, bool even_empty) {
    if (items.empty() && !even_empty) return true;
    std::vector<FolderEntry> next;
    next.reserve(64);
    // The swap leaves a fresh vector with room for 64 items behind, so the batch is empty
    // afterwards even when the send fails.
    std::swap(next, items);
    if (!out.send(ListingMsg::batch(std::move(next)))) return false;
    last_ = std::chrono::steady_clock::now();
    return true;
}

// --- the thread -----------------------------------------------------------------

namespace {

// One batch of everything a lister gave, then Done; or Done with its text.
void send_whole(const Sender<ListingMsg>& out, Result<std::vector<FolderEntry>> listed) {
    if (!listed) {
        out.send(ListingMsg::done(listed.error().message));
        return;
    }
    // An empty listing still goes out as an empty batch. Done follows only if the batch was taken,
    // as a failed send means the reader is gone.
    if (out.send(ListingMsg::batch(std::move(*listed)))) out.send(ListingMsg::done());
}

}  // namespace

void read_folder_job(const Sender<ListingMsg>& out, const std::string& path, const std::atomic<bool>& stop) {
    const ListingSources& sources = listing_sources();
    // The path is read once: a server folder, a folder inside an archive
    // file (or the archive file itself), or a folder of this computer.
    const ItemLocation where = ItemLocation::parse(path);
    if (where.is_server()) {
        if (sources.list_server_folder)
            send_whole(out, sources.list_server_folder(path));
        else
            out.send(ListingMsg::done("Server folders can't be read in this version."));
        return;
    }
    // The archive file and the folder inside it. A path that is the archive file itself gets an
    // empty inner folder, meaning its top level.
    std::optional<std::pair<std::string, std::string>> in_archive;
    if (where.is_archive()) in_archive = std::pair{where.archive_file(), where.inner()};
    else if (is_archive_file(path)) in_archive = std::pair{path, std::string()};
    if (in_archive) {
        if (sources.list_archive_folder) {
            auto listed = sources.list_archive_folder(in_archive->first, in_archive->second, stop);
            // A listing its tab has left is dropped, like a stopped folder read.
            if (stop.load(std::memory_order_relaxed)) return;
            send_whole(out, std::move(listed));
        } else
            out.send(ListingMsg::done("This archive couldn't be read: archives can't be opened in this version."));
        return;
    }
    auto stream = platform::FolderStream::open(path);
    if (!stream) {
        out.send(ListingMsg::done(folder_error_text(stream.error())));
        return;
    }
    PendingBatch pending(512);
    std::uint64_t unreadable = 0;
    platform::StreamedName item;
    while (stream->next(item)) {
        if (stop.load(std::memory_order_relaxed)) return;
        auto facts = stream->facts(item.name);
        if (facts) {
            FolderEntry& e = pending.items.emplace_back();
            // Read before the next line moves the name out of item.
            e.hidden = !item.name.empty() && item.name[0] == '.';
            e.name = std::move(item.name);
            e.size = facts->size;
            e.modified = facts->mtime;
            e.is_dir = facts->is_dir;
            e.is_link = facts->is_link;
        } else if (facts.error() != ENOENT) {
            // An item that vanished between its listing and this look (ENOENT) is left out without
            // being counted.
            ++unreadable;
        }
        // Asked after unreadable items too, so that entries already gathered aren't held back by
        // them.
        if (pending.due() && !pending.send(out)) return;
    }
    // Sends the remainder. With nothing left this succeeds without a message, so an empty folder
    // gives just Done.
    if (!pending.send(out)) return;
    out.send(unreadable == 0 ? ListingMsg::done() : ListingMsg::done_with_note(unreadable_items_text(unreadable)));
}

namespace {

FolderReader start_reading_as(std::string path, bool may_ask) {
    auto [tx, rx] = make_channel<ListingMsg>();
    FolderReader reader(std::move(rx), std::make_shared<std::atomic<bool>>(false));
    try {
        // A read that fails on the way (out of memory, say) ends the listing
        // with why, rather than as an empty folder.
        auto failed = [tx, path](std::string_view why) {
            tx.send(ListingMsg::done(fmt::format("Couldn't read {}: {}", ItemLocation::parse(path).display(), why)));
        };
        // The job's closure moves tx away, so failed has to take its copy first. The closure
        // shares the stop flag's ownership, which keeps the flag alive after the reader is
        // dropped.
        spawn_detached(
            "vornik-list",
            [tx = std::move(tx), path, stop = reader.stop, may_ask] {
                // Held in the job's own scope so that it lasts for the whole read, on the thread
                // that does the connecting.
                std::optional<QuestionsDeclined> quiet;
                if (!may_ask) quiet.emplace();
                read_folder_job(tx, path, *stop);
            },
            std::move(failed));
    } catch (const std::system_error& e) {
        return FolderReader::failed(fmt::format("Couldn't start reading: {}", e.what()));
    }
    return reader;
}

}  // namespace

FolderReader start_reading(std::string path) { return start_reading_as(std::move(path), true); }

FolderReader start_reading_without_questions(std::string path) { return start_reading_as(std::move(path), false); }

}  // namespace quill
