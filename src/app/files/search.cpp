/*
 * Walks a folder tree with its own stack instead of recursion and sends the matches in batches
 * over a channel. start_searching makes the channel, the reader and the thread; search_folder_job
 * then takes one folder at a time off the stack and lists it through the server source or the
 * platform's stream. Its items go to a FolderVisit, which pushes the subfolders to enter and
 * collects the matches. Reader and thread share the stop flag, which is looked at between folders
 * and not within one.
 */
#include "app/files/search.hpp"

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "app/files/name_filter.hpp"
#include "base/path.hpp"
#include "base/path_key.hpp"
#include "base/thread.hpp"
#include "fsys/remote/mod/address.hpp"
#include "platform/listing.hpp"
#include "scan/scan.hpp"

namespace quill {

TagPathSet::TagPathSet(const std::vector<std::string>& paths) {
    // The paths are kept as place_key results, and contains turns its argument into the same kind
    // of key, so both sides have to keep using that one function.
    for (const std::string& p : paths) keys_.insert(place_key(p));
}

bool TagPathSet::contains(std::string_view path) const { return keys_.contains(place_key(path)); }

namespace {

// A folder still to be read. `relative` is empty for the folder the search started in, which is
// how the job tells a failure there from one further down.
struct Pending {
    std::string path;
    std::string relative;
};

// The file systems of the system's own state: never searched from above.
bool is_system_state_folder(std::string_view path) {
    // Whole paths are compared, so a search started in /proc/1 isn't held up here: its subfolders
    // have longer paths.
    return path == "/proc" || path == "/sys" || path == "/dev";
}

// The items of one folder, looked at only as far as the search needs: the
// folder's record tells folders and links apart, and only matches and
// entries of an unknown kind are looked up.
struct FolderVisit {
    // The references point into the job's current loop turn, so a visit must not outlive the
    // folder it was made for.
    const std::string& folder;
    const std::string& relative;
    const NameFilter& filter;
    const TagPathSet* tags;
    bool show_hidden;
    bool descend;
    std::vector<Pending>& stack;
    std::vector<FolderEntry>& found;
    std::uint64_t& results;

    // With `relative` "a/b" the name "c.txt" becomes "a/b/c.txt"; in the starting folder it stays
    // "c.txt".
    std::string relative_name(std::string_view name) const {
        return relative.empty() ? std::string(name) : relative + "/" + std::string(name);
    }

    // One item whose kind is known: entered when it is a folder to search,
    // reported once `complete` has looked it up when it matches.
    void consider(FolderEntry entry, const std::function<bool(FolderEntry&)>& complete) {
        entry.hidden = !entry.name.empty() && entry.name[0] == '.';
        // show_hidden bears on entering alone: a hidden item that matches is still reported, with
        // its flag set.
        const bool enter = descend && entry.is_dir && !entry.is_link && (show_hidden || !entry.hidden);
        std::string full;
        if (enter || tags) full = quill::join(folder, entry.name);
        if (enter && !is_system_state_folder(full)) stack.push_back({full, relative_name(entry.name)});
        // With tags given the query plays no part. The full path compared here was built above, as
        // `tags` is one of the two reasons to build it.
        const bool match = tags ? tags->contains(full) : filter.matches(entry.name, entry.is_dir);
        if (!match || !complete(entry)) return;
        // Renamed last, because `complete` looks the item up in its folder by the bare name.
        entry.name = relative_name(entry.name);
        found.push_back(std::move(entry));
        ++results;
    }
};

}  // namespace

void search_folder_job(const Sender<ListingMsg>& out, const std::string& folder, const std::string& query,
                       bool show_hidden, bool descend, const TagPathSet* tags, const std::atomic<bool>& stop) {
    const bool server = is_server_path(folder);
    const NameFilter filter(query);
    std::vector<Pending> stack{{folder, ""}};
    std::uint64_t results = 0;
    std::uint64_t unsearched = 0;
    PendingBatch pending(512);
    while (!stack.empty()) {
        if (stop.load(std::memory_order_relaxed)) return;
        // Moved out before the visit, since pushing subfolders may reallocate the stack and would
        // leave a reference into it dangling.
        Pending here = std::move(stack.back());
        stack.pop_back();
        FolderVisit visit{here.path, here.relative, filter, tags, show_hidden, descend, stack, pending.items, results};
        if (server) {
            const auto& list = listing_sources().list_server_folder;
            Result<std::vector<FolderEntry>> listed =
                list ? list(here.path) : fail("Server folders can't be read in this version.");
            if (!listed) {
                // A starting folder that can't be read ends the search with its error; one below
                // it is counted and passed over.
                if (here.relative.empty()) {
                    out.send(ListingMsg::done(listed.error().message));
                    return;
                }
                ++unsearched;
                continue;
            }
            for (FolderEntry& e : *listed) visit.consider(std::move(e), [](FolderEntry&) { return true; });
        } else {
            auto stream = platform::FolderStream::open(here.path);
            if (!stream) {
                if (here.relative.empty()) {
                    out.send(ListingMsg::done(folder_error_text(stream.error())));
                    return;
                }
                ++unsearched;
                continue;
            }
            platform::StreamedName item;
            auto look_up = [&](FolderEntry& e) {
                auto facts = stream->facts(e.name);
                if (!facts) return false;  // an item that can't be read is skipped
                e.size = facts->size;
                e.modified = facts->mtime;
                e.is_dir = facts->is_dir;
                e.is_link = facts->is_link;
                return true;
            };
            while (stream->next(item)) {
                FolderEntry e;
                e.name = std::move(item.name);
                // The folder's record doesn't settle what these are, so they are looked up before
                // consider decides on entering them. Other kinds are looked up only after they
                // matched.
                if (item.type == platform::NameType::Unknown || item.type == platform::NameType::Link) {
                    if (!look_up(e)) continue;
                    visit.consider(std::move(e), [](FolderEntry&) { return true; });
                } else {
                    e.is_dir = item.type == platform::NameType::Folder;
                    visit.consider(std::move(e), look_up);
                }
            }
        }
        if (pending.due() && !pending.send(out)) return;
        // Tested between folders, so the count can pass the limit by what the last folder held.
        if (results >= kSearchResultLimit) {
            pending.send(out, true);
            out.send(ListingMsg::done_with_note(
                fmt::format("Stopped at {} results: type more to narrow the search.", kSearchResultLimit)));
            return;
        }
    }
    pending.send(out, true);
    out.send(unsearched == 0 ? ListingMsg::done()
                             : ListingMsg::done_with_note(fmt::format("{} folder{} couldn't be searched.", unsearched,
                                                            unsearched == 1 ? "" : "s")));
}

FolderReader start_searching(std::string folder, std::string query, bool show_hidden, bool descend,
                             std::shared_ptr<const TagPathSet> tags) {
    auto [tx, rx] = make_channel<ListingMsg>();
    // Made before the thread, which takes its copy of the stop flag from it.
    FolderReader reader(std::move(rx), std::make_shared<std::atomic<bool>>(false));
    try {
        spawn_detached("vornik-search", [tx = std::move(tx), folder = std::move(folder), query = std::move(query),
                                         show_hidden, descend, tags = std::move(tags), stop = reader.stop] {
            search_folder_job(tx, folder, query, show_hidden, descend, tags.get(), *stop);
        });
    } catch (const std::system_error& e) {
        return FolderReader::failed(fmt::format("Couldn't start searching: {}", e.what()));
    }
    return reader;
}

}  // namespace quill
