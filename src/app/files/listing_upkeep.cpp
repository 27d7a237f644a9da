/*
 * Runs one non-blocking pass over a tab: it works out the query, starts or polls the reader that
 * holds the entries, follows a re-read, and brings the display order up to date. The order holds
 * indices into the reader's entries, so the two have to be replaced together. The tab remembers
 * under which key its order was made (arranged), how many entries that covered (job_count) and the
 * key of a running worker (job_key). Comparing these with the key of the current settings decides
 * whether to keep, extend or remake the order. Workers get snapshots and copies and answer through
 * channels, which later passes poll.
 */
#include "app/files/listing_upkeep.hpp"

#include <algorithm>
#include <cerrno>

#include "app/files/name_filter.hpp"
#include "base/thread.hpp"
#include "base/utf8.hpp"

namespace quill {

// The search has already applied the query. Filtering its results again would, for "#red", keep
// only names that contain that very text.
std::string display_filter(const Pane& pane, bool searching) {
    if (searching) return {};
    return filter_with_mask(pane.kind_mask, pane.filter);
}

// For example, 40,000 entries wait 2.25 s; from 100,000 entries on the wait no longer grows.
double reread_delay(std::size_t entries) { return std::min(static_cast<double>(entries) / 20000.0, 5.0) + 0.25; }

namespace {

void repaint(const ListingInputs& in, double seconds) {
    if (in.repaint_after) in.repaint_after(seconds);
}

// The body owns the sending end of its channel. If no thread can be started, the body is destroyed
// with it, and the receiver's disconnected() is how the caller learns of the failure.
void spawn_worker(const ListingInputs& in, std::function<void()> body) {
    if (in.starters.spawn_worker) {
        in.starters.spawn_worker(std::move(body));
        return;
    }
    try {
        spawn_detached("", std::move(body));
    } catch (const std::system_error&) {
        // The receiver sees the worker gone without a message.
    }
}

// The settings of one pass, copied by value into a worker so that it never reads the pane while
// the interface changes it.
struct ArrangeSettings {
    FSort sort;
    bool reversed;
    FGroup group;
    bool show_hidden;
    bool sequences;
};

// Starts a worker arranging a snapshot; it sends what `wrap` makes of the
// arrangement.
template <class Msg, class Wrap>
Receiver<Msg> start_arranging(const ListingInputs& in, EntrySnapshot entries, std::string filter,
                              std::optional<FolderSizes> sizes, ArrangeSettings s, Wrap wrap) {
    auto [tx, rx] = make_channel<Msg>();
    std::function<std::time_t()> clock = in.wall_clock;
    // Everything the worker uses is moved or copied into the closure, and the sizes pointer below
    // refers to the closure's own copy. The reader can go on taking in entries meanwhile.
    spawn_worker(in, [tx = std::move(tx), entries = std::move(entries), filter = std::move(filter),
                      sizes = std::move(sizes), s, wrap = std::move(wrap), clock = std::move(clock)] {
        const std::time_t now = clock ? clock() : std::time(nullptr);
        tx.send(wrap(group_entries(*entries, sizes ? &*sizes : nullptr, s.sort, s.reversed, s.show_hidden, filter,
                                   s.group, s.sequences, now)));
    });
    return std::move(rx);
}

// Leaves arranged and job_count alone: each caller has to set both to match the order it installs.
void install(Tab& tab, Arrangement a) {
    tab.order = std::move(a.order);
    tab.groups = std::move(a.groups);
    tab.seq_rows = std::move(a.seq_rows);
}

}  // namespace

void update_listing(Pane& pane, const ListingInputs& in) {
    Tab& tab = pane.tab();
    const bool is_folder = !tab.place().is_computer();
    const std::string folder = is_folder ? *tab.place().dir : std::string();

    // 1. The folder sizes of the loaded scan.
    if (!tab.folder_sizes || tab.folder_sizes->first != in.scan) {
        // Kept under the scan's identity even when empty, so that the callback isn't asked again
        // on every pass.
        FolderSizes sizes;
        if (is_folder && in.scan != 0 && in.folder_sizes) sizes = in.folder_sizes(folder);
        tab.folder_sizes = std::pair{in.scan, std::move(sizes)};
    }
    // Points into the tab's cache, which is enough for arranging within this pass; workers are
    // given a copy instead.
    const FolderSizes* sizes = tab.folder_sizes->second.empty() ? nullptr : &tab.folder_sizes->second;

    // 2. This frame's settings.
    const ArrangeSettings s{pane.sort, pane.reversed, pane.view == FView::Details ? pane.group : FGroup::None,
                     in.show_hidden, in.sequences};

    // 3. The search query.
    const std::string t(trim_unicode(pane.filter));
    std::optional<std::string> query;
    std::optional<std::string> tag;
    // "#red" is a tag query for "red", while a lone "#" is ordinary filter text.
    const bool tag_query = t.size() > 1 && t[0] == '#' && !trim_unicode(std::string_view(t).substr(1)).empty();
    // The toggle a tag search turned on ends with the search.
    if (!tag_query && pane.subfolders_before_tag) {
        // Has to come before the query and the key below, which both read search_subfolders.
        pane.search_subfolders = *pane.subfolders_before_tag;
        pane.subfolders_before_tag.reset();
    }
    if (tag_query) {
        query = t;
        tag = std::string(trim_unicode(std::string_view(t).substr(1)));
    } else if (pane.search_subfolders && (pane.kind_mask != 0 || !t.empty())) {
        // With subfolders on, a kind mask alone is enough to search. Without them, plain text
        // starts no search and only filters the folder's own listing.
        query = filter_with_mask(pane.kind_mask, t);
    }
    const std::string filter = display_filter(pane, query.has_value());

    // 4. A new search key restarts the listing.
    std::optional<SearchKey> key;
    // Turning hidden files or subfolders on or off changes the key, and so restarts a running
    // search. Without a query both keys are empty, so typing a plain filter keeps the reader.
    if (query) key = SearchKey{*query, in.show_hidden, pane.search_subfolders};
    if (key != tab.search) {
        tab.search = key;
        // Emptying the reader is what makes step 5 start a new one. The jobs go too, because their
        // orders index the old entries.
        tab.reader.reset();
        tab.arranged.reset();
        tab.arrange_job.reset();
        tab.refresh.reset();
        tab.selection.clear();
    }

    // 5. Start.
    if (!tab.reader && is_folder) {
        std::shared_ptr<const TagPathSet> tags;
        // Stays null for a query without a tag; a tag that no path carries gives an empty set
        // instead.
        if (tag) tags = std::make_shared<TagPathSet>(in.tagged_paths ? in.tagged_paths(*tag) : std::vector<std::string>{});
        if (query)
            tab.reader = in.starters.search(folder, *query, in.show_hidden, pane.search_subfolders, tags);
        else
            tab.reader = in.starters.read(folder);
    }
    // 6. Search results don't follow changes.
    if (tab.search) tab.changed_at.reset();
    // 7.
    if (!tab.reader) return;
    FolderReader& reader = *tab.reader;

    // 8. Poll.
    reader.poll();
    if (!reader.done) repaint(in, 0.050);

    // 9. A re-read after a change.
    if (tab.changed_at && !tab.refresh && reader.done && is_folder) {
        // With 40,000 entries and 1 s passed, the next frame is asked for in 1.25 s. A change
        // noted during a re-read waits until that one is over, as this step needs refresh to be
        // empty.
        const double delay = reread_delay(reader.entries().size());
        const double passed = in.now - *tab.changed_at;
        if (passed >= delay) {
            tab.refresh = RefreshRead{in.starters.read(folder), std::nullopt};
            tab.changed_at.reset();
        } else {
            repaint(in, delay - passed);
        }
    }

    // 10. Follow the re-read.
    if (tab.refresh) {
        // The re-read fills a reader of its own, so the old listing stays usable until the new
        // entries and their order are both ready.
        RefreshRead& r = *tab.refresh;
        r.reader.poll();
        repaint(in, 0.040);
        // The missing folder is recognised by its error text, so the reader's message has to come
        // out exactly as folder_error_text words it. An error that comes with a note passes both
        // error branches, and its entries are arranged like any others.
        if (r.reader.done && r.reader.error && !r.reader.note && *r.reader.error == folder_error_text(ENOENT)) {
            // The folder itself went: the list says so rather than show what was in it.
            tab.reader = std::move(r.reader);
            // r refers into tab.refresh, so its reader has to be moved out before this reset.
            tab.refresh.reset();
            tab.arrange_job.reset();
            tab.arranged.reset();
            tab.order.clear();
            tab.groups.clear();
            tab.seq_rows.clear();
            tab.selection.clear();
            tab.focused_name.reset();
            return;
        } else if (r.reader.done && r.reader.error && !r.reader.note) {
            tab.refresh.reset();  // the folder failed: the old listing stays
        } else if (r.reader.done && !r.worker) {
            // The key travels with the arrangement. If a setting changes while the worker runs,
            // the installed key differs from the current one and step 13 arranges again.
            const ArrangeKey reported{filter, r.reader.generation, in.scan, s.reversed, s.show_hidden,
                                      s.sort, s.group, s.sequences};
            std::optional<FolderSizes> copy;
            if (sizes) copy = *sizes;
            r.worker = start_arranging<std::pair<ArrangeKey, Arrangement>>(
                in, r.reader.snapshot(), filter, std::move(copy), s,
                [reported](Arrangement a) { return std::pair{reported, std::move(a)}; });
        } else if (r.worker) {
            if (auto msg = r.worker->try_recv()) {
                tab.reader = std::move(r.reader);
                tab.refresh.reset();
                // An arrangement still under way was made for the replaced entries, so its indices
                // would no longer fit.
                tab.arrange_job.reset();
                install(tab, std::move(msg->second));
                tab.arranged = msg->first;
                tab.job_count = tab.reader->entries().size();
                // The selection is kept by name, so it survives the new order; names that are gone
                // from the folder drop out.
                std::set<std::string> names;
                for (const FolderEntry& e : tab.reader->entries())
                    if (tab.selection.contains(e.name)) names.insert(e.name);
                tab.selection = std::move(names);
            } else if (r.worker->disconnected()) {
                // The worker ended without a result: the old listing stays, and no new re-read
                // starts until changed_at is set again.
                tab.refresh.reset();
            }
        }
    }
    // Taken after step 10, which may have put another reader in place; n has to count the entries
    // now shown.
    FolderReader& shown = *tab.reader;
    const std::size_t n = shown.entries().size();

    // 11. The current key.
    const ArrangeKey current{filter, shown.generation, in.scan, s.reversed, s.show_hidden, s.sort, s.group, s.sequences};

    // 12. Collect the arrangement worker.
    if (tab.arrange_job) {
        if (auto a = tab.arrange_job->try_recv()) {
            tab.arrange_job.reset();
            // A result for other settings is dropped, and step 13 can start the right one in this
            // same pass.
            if (tab.job_key.same_settings(current)) {
                install(tab, std::move(*a));
                append_matching_entries(tab.order, shown.entries(), tab.job_count, s.show_hidden, filter);
                // Entries that came after the worker started stand unsorted at
                // the end: once the read is over they get a full arrangement.
                const bool tail = tab.job_count < n;
                // If the worker started with 5,000 entries and there are now 8,000, the last 3,000
                // were just appended. Once the read is done, keeping the job's older key makes
                // step 13 sort them in; during the read the current key stands and later entries
                // are appended too.
                tab.arranged = tail && shown.done ? tab.job_key : current;
                tab.job_count = n;
            }
        } else if (tab.arrange_job->disconnected()) {
            tab.arrange_job.reset();
        } else {
            repaint(in, 0.030);
        }
    }

    // 13. Arrange when needed.
    if (tab.arranged != current && !tab.arrange_job) {
        // 3,000 entries are still arranged here, 3,001 are not. While a worker runs this step is
        // skipped, so a tab has one arrangement job at a time.
        if (n <= kArrangeInlineLimit) {
            const std::time_t now = in.wall_clock ? in.wall_clock() : std::time(nullptr);
            install(tab, group_entries(shown.entries(), sizes, s.sort, s.reversed, s.show_hidden, filter, s.group,
                                       s.sequences, now));
            tab.arranged = current;
            tab.job_count = n;
        } else if (tab.arranged && tab.arranged->same_settings(current) && !shown.done) {
            // Only the entries that came after the order was made: frames
            // folded into a sequence row are no rows of their own, so the
            // largest index in the order doesn't tell where it ends.
            append_matching_entries(tab.order, shown.entries(), std::min<std::size_t>(tab.job_count, n),
                                    s.show_hidden, filter);
            tab.groups.clear();
            tab.arranged = current;
            tab.job_count = n;
        } else {
            std::optional<FolderSizes> copy;
            if (sizes) copy = *sizes;
            tab.arrange_job = start_arranging<Arrangement>(in, shown.snapshot(), filter, std::move(copy), s,
                                                           [](Arrangement a) { return a; });
            // arranged is left as it is, since the order on screen is still the old one; job_key
            // tells step 12 what the result was made for.
            tab.job_key = current;
            tab.job_count = n;
            repaint(in, 0.030);
        }
    }

    // 14. A pending focus.
    if (tab.pending_focus) {
        const auto& entries = shown.entries();
        // Looks through the order rather than the entries, so a name that the filter hides isn't
        // found.
        const bool found = std::any_of(tab.order.begin(), tab.order.end(),
                                       [&](std::uint32_t i) { return entries[i].name == *tab.pending_focus; });
        if (found) {
            if (tab.selection.empty()) tab.selection.insert(*tab.pending_focus);
            tab.focused_name = tab.pending_focus;
            tab.anchor = tab.pending_focus;
            tab.pending_focus.reset();
            tab.scroll_to_focus = true;
        } else if (shown.done) {
            // The read is over and the name isn't listed. The rename is dropped with it, so that
            // it can't start on a later, unrelated focus.
            tab.pending_focus.reset();
            tab.rename_after_focus = false;
        }
    }
}

}  // namespace quill
