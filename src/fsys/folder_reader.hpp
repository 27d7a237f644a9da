#pragma once
// Reading one folder on a thread of its own: the thread sends the items in
// batches over a channel and the interface thread polls its handle once a
// frame, so no folder, however large or slow, holds up the window.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fsys/listing_sources.hpp"
#include "base/channel.hpp"

namespace quill {

// What a reading or searching thread sends: batches of items in the order the
// source gave them, then one Done with an optional error or note.
struct ListingMsg {
    enum class Kind : std::uint8_t { Batch, Done };
    Kind kind = Kind::Batch;
    std::vector<FolderEntry> entries;  // Batch
    std::optional<std::string> text;   // Done
    bool note = false;                 // Done: the text is a note (the listing is complete otherwise)

    static ListingMsg batch(std::vector<FolderEntry> entries) { return {Kind::Batch, std::move(entries), {}, false}; }
    static ListingMsg done(std::optional<std::string> text = {}) { return {Kind::Done, {}, std::move(text), false}; }
    static ListingMsg done_with_note(std::string text) { return {Kind::Done, {}, std::move(text), true}; }
};

using EntryList = std::vector<FolderEntry>;
using EntrySnapshot = std::shared_ptr<const EntryList>;

// The interface thread's handle on one running read or search. Dropping it
// asks the thread to stop; the thread is never joined.
class FolderReader {
public:
    FolderReader();
    // A reader over a channel whose sending end somebody else holds.
    FolderReader(Receiver<ListingMsg> receiver, std::shared_ptr<std::atomic<bool>> stop);
    FolderReader(FolderReader&& other) noexcept;
    FolderReader& operator=(FolderReader&& other) noexcept;
    FolderReader(const FolderReader&) = delete;
    FolderReader& operator=(const FolderReader&) = delete;
    ~FolderReader();

    // Takes everything waiting without blocking; true when anything changed
    // (the generation then rose by one).
    bool poll();

    // Every item received so far.
    const EntryList& entries() const { return *entries_; }
    // A reference that stays unchanged while later batches arrive.
    EntrySnapshot snapshot() const { return entries_; }

    // A reader that is done already, with this error and no items.
    static FolderReader failed(std::string text);

    std::shared_ptr<std::atomic<bool>> stop;
    bool done = false;
    std::optional<std::string> error;
    bool note = false;  // `error` is a note: some items couldn't be read or searched
    std::uint64_t generation = 0;
    std::chrono::steady_clock::time_point started;

private:
    void release();
    Receiver<ListingMsg> receiver_;
    std::shared_ptr<EntryList> entries_;
};

// Starts a "vornik-list" thread reading the folder (a local folder, one
// inside an archive, or a server folder). When no thread can be started the
// reader is done at once with "Couldn't start reading: {}"; a read that
// fails on the way ends with "Couldn't read {}: {}", the folder and why
// ("not enough memory").
FolderReader start_reading(std::string path);
// start_reading for work the user didn't ask for (completions): a server
// that would need a question to connect (a password, a new key) isn't
// asked, and the reading ends with why it couldn't connect.
FolderReader start_reading_without_questions(std::string path);

// The thread body: a local folder is sent in batches of at most 512 items,
// at least every 40 ms while items keep coming; archive and server folders in
// one batch. A stop seen between two items ends it without Done.
void read_folder_job(const Sender<ListingMsg>& out, const std::string& path, const std::atomic<bool>& stop);

// The sentence for a system error number met opening a folder.
std::string folder_error_text(int err);

// "{n} item{s} couldn't be read." and its folder twin for the search.
std::string unreadable_items_text(std::uint64_t count);

// A batch waiting to be sent: sent once it holds `full` items, or once 40 ms
// have passed since the last send, whichever comes first.
class PendingBatch {
public:
    explicit PendingBatch(std::size_t full) : full_(full), last_(std::chrono::steady_clock::now()) {
        items.reserve(64);
    }
    bool due() const;
    // Sends the batch (also an empty one when `even_empty`); false when the
    // reader was dropped.
    bool send(const Sender<ListingMsg>& out, bool even_empty = false);
    std::vector<FolderEntry> items;

private:
    std::size_t full_;
    std::chrono::steady_clock::time_point last_;
};

}  // namespace quill
