/*
 * Carries the panes and tabs through their changes: moving between folders, opening and closing
 * tabs, splitting, swapping desks, and going to and from the saved preferences. Each move ends in
 * enter_folder, which drops what the tab had worked out for the old folder. A tab's `order` holds
 * row numbers into its reader's entries, so the questions at the end look at the reader first,
 * while selection and focus go by name and can outlast a reload. The live desk is spread over
 * `panes`, `closed_tabs`, `focused` and some fields of `prefs`, which have to be moved together.
 */
#include "app/files/files_state.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <system_error>

#include "app/files/search.hpp"
#include "app/files/favourites.hpp"
#include "base/path.hpp"
#include "base/thread.hpp"
#include "base/utf8.hpp"
#include "fsys/remote/mod/listing_cache.hpp"
#include "fsys/remote/walk.hpp"
#include "platform/folders.hpp"

namespace quill {

// Evens out the generation in a copy and then uses ==, so whatever else that operator compares
// counts as a setting without being listed here.
bool ArrangeKey::same_settings(const ArrangeKey& other) const {
    ArrangeKey a = *this;
    a.generation = other.generation;
    return a == other;
}

// --- panes and desks ------------------------------------------------------------

Pane Pane::from_saved(const std::vector<Location>& places, std::uint64_t active, FSort sort, bool reversed,
                      FView view) {
    Pane pane;
    for (const Location& place : places) pane.tabs.emplace_back(place);
    // A pane must never be without a tab: the clamp below takes size() - 1, which would wrap
    // around at zero.
    if (pane.tabs.empty()) {
        auto home = platform::home_folder();
        pane.tabs.emplace_back(home && !home->empty() ? Location::folder(*home) : Location::computer());
    }
    // A saved index past the end lands on the last tab; with 3 tabs, 7 becomes 2.
    pane.current = static_cast<std::size_t>(std::min<std::uint64_t>(active, pane.tabs.size() - 1));
    pane.sort = sort;
    pane.reversed = reversed;
    pane.view = view;
    return pane;
}

// Each tab is written as its present place alone, so its history does not come back through
// from_saved. Neither function carries the grouping.
PaneSave Pane::save() const {
    PaneSave s;
    for (const Tab& t : tabs) s.tabs.push_back(t.place());
    s.active = current;
    s.sort = sort;
    s.reversed = reversed;
    s.view = view;
    return s;
}

void Pane::set_look(const FolderLook& look) {
    view = look.view;
    sort = look.sort;
    reversed = look.reversed;
    group = look.group;
}

namespace {

// The fields a desk swaps besides its panes, named alike in the record, the
// live desk and the saved Remote desk.
template <class To, class From>
void copy_desk_fields(To& to, const From& from) {
    // A setting that belongs to a desk has to be added here, or it would stay behind when desks
    // are swapped. Panes, closed tabs and focus are not covered, so callers move those themselves.
    to.second = from.second;
    to.dock = from.dock;
    to.split_ratio = from.split_ratio;
    to.preview_width = from.preview_width;
    to.preview = from.preview;
    to.split = from.split;
    to.last_split = from.last_split;
}

}  // namespace

DeskSave Desk::capture() const {
    DeskSave s;
    // Comes first because it fills `second` with the remembered second pane; a live second pane
    // then replaces that, and with a single pane the remembered one stays.
    copy_desk_fields(s, *this);
    if (!panes.empty()) s.first = panes[0].save();
    if (panes.size() > 1) s.second = panes[1].save();
    s.two = panes.size() > 1;
    return s;
}

// --- the state ------------------------------------------------------------------

FilesPanes::FilesPanes(FilesPrefs saved) : prefs(std::move(saved)) {
    ensure_favourite_groups(prefs);
    panes.push_back(Pane::from_saved(prefs.tabs, prefs.active, prefs.sort, prefs.reversed, prefs.view));
    if (prefs.split != Split::Single) panes.push_back(Pane::from_saved(prefs.second));
    // Set only when the record has none. It is the look that remember_folder_looks falls back to
    // for folders without one of their own.
    if (!prefs.base_look) prefs.base_look = FolderLook{panes[0].view, panes[0].sort, panes[0].reversed, FGroup::None};
}

// Needs at least one pane, so it must not be called between take_live_desk and install_desk. With
// one pane, `second` keeps what set_split last stored there.
FilesPrefs FilesPanes::to_prefs() const {
    FilesPrefs p = prefs;
    const PaneSave first = panes[0].save();
    p.tabs = first.tabs;
    p.active = first.active;
    p.sort = first.sort;
    p.reversed = first.reversed;
    p.view = first.view;
    if (panes.size() > 1) p.second = panes[1].save();
    // Has to come last, as it reads the main fields just written and may move them into the Remote
    // desk.
    desks_to_prefs(p);
    return p;
}

namespace {

// The record's main fields (the desk saved there) as a saved desk, and a
// saved desk written into them.
DeskSave main_desk_of(const FilesPrefs& p, bool two) {
    DeskSave d;
    copy_desk_fields(d, p);
    d.first = PaneSave{p.tabs, p.active, p.sort, p.reversed, p.view};
    d.two = two;
    return d;
}

void set_main_desk(FilesPrefs& p, const DeskSave& d) {
    p.tabs = d.first.tabs;
    p.active = d.first.active;
    p.sort = d.first.sort;
    p.reversed = d.first.reversed;
    p.view = d.first.view;
    copy_desk_fields(p, d);
    // The constructor decides by the split whether to build a second pane, so a desk with one pane
    // must be recorded as Single.
    if (!d.two) p.split = Split::Single;
}

}  // namespace

// On entry the main fields of `p` describe the live desk. If that is the Remote one, they are
// moved to remote_desk first and the parked desk is written over them after; the other order would
// lose the live desk. With nothing parked, remote_desk stays as it was.
void FilesPanes::desks_to_prefs(FilesPrefs& p) const {
    // Set aside because remote_desk is replaced whole below by a desk that was built without these
    // settings.
    const TransferPrefs transfers = p.remote_desk.transfers;
    if (parked && remote_live) {
        p.remote_desk = main_desk_of(p, panes.size() > 1);
        set_main_desk(p, parked->capture());
    } else if (parked) {
        p.remote_desk = parked->capture();
    }
    p.remote_desk.transfers = transfers;
}

Desk FilesPanes::take_live_desk() {
    Desk d;
    d.panes = std::move(panes);
    // A moved-from vector has no promised contents, so it is cleared. No pane is left after this,
    // and install_desk must follow before anything asks for the current pane or tab.
    panes.clear();
    d.closed_tabs = std::move(closed_tabs);
    closed_tabs.clear();
    copy_desk_fields(d, prefs);
    d.focused = focused;
    focused = 0;
    return d;
}

void FilesPanes::install_desk(Desk d) {
    panes = std::move(d.panes);
    closed_tabs = std::move(d.closed_tabs);
    copy_desk_fields(prefs, d);
    // An empty desk gives 0, since size() - 1 would wrap; otherwise a stale index falls back to
    // the last pane.
    focused = std::min(d.focused, panes.empty() ? 0 : panes.size() - 1);
}

// --- navigation -------------------------------------------------------------------

void FilesPanes::show_tagged(const std::string& folder, const std::string& tag) {
    if (panes.empty()) return;
    // Must precede the filter, because entering a folder clears it.
    go_to(Location::folder(folder));
    pane().filter = "#" + tag;
    // Kept only the first time: a second tag search would otherwise store the true set below as if
    // it were the earlier choice.
    if (!pane().subfolders_before_tag) pane().subfolders_before_tag = pane().search_subfolders;
    pane().search_subfolders = true;
}

void FilesPanes::go_to(Location place) {
    // Going to the place already shown adds no history and keeps the selection, filter and scroll
    // position.
    if (same_place(place, tab().place())) return;
    tab().history.push(std::move(place));
    enter_folder();
}

// Expects the history to name the new place already. Dropping the reader and the arranged rows
// together matters, because row numbers from the old listing mean nothing in the next one.
void FilesPanes::enter_folder() {
    Tab& t = tab();
    t.reader.reset();
    t.refresh.reset();
    t.order.clear();
    t.groups.clear();
    t.arranged.reset();
    t.arrange_job.reset();
    t.changed_at.reset();
    t.selection.clear();
    t.focused_name.reset();
    t.anchor.reset();
    t.folder_sizes.reset();
    t.scroll = 0;
    t.view_height = 0;
    t.scroll_to_focus = true;
    pane().filter.clear();
    typed_path.reset();
    if (t.place().is_computer()) return;
    const std::string& path = *t.place().dir;
    // Taking the old entry out before the insert moves a folder to the front without doubling it:
    // with A, B, C, entering C gives C, A, B.
    std::erase_if(prefs.recent, [&](const std::string& r) { return same_path(r, path); });
    // A server is remembered by its root, so several folders on it share one entry. Stored entries
    // that do not parse are compared as plain text.
    if (auto server = parse_server_path(path)) {
        const std::string root = server->root_text();
        std::erase_if(prefs.recent_servers, [&](const std::string& r) {
            auto other = parse_server_path(r);
            return (other ? other->root_text() : r) == root;
        });
        prefs.recent_servers.insert(prefs.recent_servers.begin(), root);
        if (prefs.recent_servers.size() > kRecentServersLimit) prefs.recent_servers.resize(kRecentServersLimit);
    }
    prefs.recent.insert(prefs.recent.begin(), path);
    if (prefs.recent.size() > kRecentLimit) prefs.recent.resize(kRecentLimit);
}

void FilesPanes::go_to_and_select(Location place, const std::vector<std::string>& names) {
    go_to(std::move(place));
    // Set after go_to, which clears the selection when the folder changes. If the folder is
    // already shown, the names simply replace the selection.
    tab().selection = std::set<std::string>(names.begin(), names.end());
    tab().pending_focus = names.empty() ? std::nullopt : std::optional<std::string>(names.back());
}

void FilesPanes::open_in_new_tab(Location place) {
    Pane& p = pane();
    // The new tab goes right after the current one: with A, B, C and B current, it lands at index
    // 2 and becomes current there.
    p.tabs.insert(p.tabs.begin() + static_cast<std::ptrdiff_t>(p.current + 1), Tab(std::move(place)));
    ++p.current;
    enter_folder();
}

void FilesPanes::go_back() {
    History& h = tab().history;
    if (h.back.empty()) return;
    Location old = std::move(h.current);
    h.current = std::move(h.back.back());
    h.back.pop_back();
    // Copied, not moved, because focus_name_of needs the old place below. Going back from
    // /srv/data/img to /srv/data thus puts the focus on img.
    h.forward.push_back(old);
    enter_folder();
    focus_name_of(old);
}

void FilesPanes::go_forward() {
    History& h = tab().history;
    if (h.forward.empty()) return;
    h.back.push_back(std::move(h.current));
    h.current = std::move(h.forward.back());
    h.forward.pop_back();
    enter_folder();
}

void FilesPanes::go_up() {
    // A copy, since go_to changes the place this tab reports. The move is pushed as history, so
    // Back returns to the child.
    const Location old = tab().place();
    auto parent = path_parent(old);
    if (!parent) return;
    go_to(std::move(*parent));
    focus_name_of(old);
}

void FilesPanes::focus_name_of(const Location& place) {
    if (place.is_computer()) return;
    // The name's bytes as the listing holds them, so a name that isn't UTF-8
    // is found too.
    tab().pending_focus = last_part(*place.dir);
}

void FilesPanes::refresh() {
    // A server folder is listed afresh, not from the listings kept of it.
    if (const Location place = tab().place(); !place.is_computer() && is_server_path(*place.dir))
        forget_server_listings(*place.dir);
    tab().reload();
}

// The reader keeps its error as text, so the test compares with the text for ENOENT. A folder that
// is still loading, carries a note or failed for another reason does not count as gone.
bool Tab::folder_gone() const {
    return reader && reader->done && !reader->note && reader->error == folder_error_text(ENOENT);
}

void Tab::reload() {
    // A focus already waiting wins; otherwise the focused name is kept so that it can be found
    // again in the new listing. Unlike enter_folder, this leaves selection, filter and scroll
    // alone.
    if (!pending_focus) pending_focus = focused_name;
    refresh.reset();
    changed_at.reset();
    reader.reset();
    arranged.reset();
    folder_sizes.reset();
}

void FilesPanes::close_tab(std::size_t index) {
    Pane& p = pane();
    // The last tab of a pane cannot be closed, which keeps the pane from becoming empty.
    if (p.tabs.size() <= 1 || index >= p.tabs.size()) return;
    Location place = p.tabs[index].place();
    p.tabs.erase(p.tabs.begin() + static_cast<std::ptrdiff_t>(index));
    // Keeps the same tab current where it can. With A, B, C and C current, closing A moves the
    // index from 2 to 1, still C; closing C gives B. If B is current and closed, the index stays 1
    // and now means C.
    if ((index < p.current || p.current == p.tabs.size()) && p.current > 0) --p.current;
    p.filter.clear();
    closed_tabs.push_back(std::move(place));
    // The newest closed tab is at the back, so the oldest is dropped from the front.
    if (closed_tabs.size() > kClosedTabsLimit) closed_tabs.erase(closed_tabs.begin());
    typed_path.reset();
}

void FilesPanes::close_other_tabs(std::size_t index) {
    Pane& p = pane();
    if (index >= p.tabs.size()) return;
    // Runs from the end so that an erase does not shift the tabs still to be visited. Keeping C of
    // A, B, C, D records D, B, A.
    for (std::size_t i = p.tabs.size(); i-- > 0;) {
        if (i == index) continue;
        closed_tabs.push_back(p.tabs[i].place());
        p.tabs.erase(p.tabs.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (closed_tabs.size() > kClosedTabsLimit)
        closed_tabs.erase(closed_tabs.begin(),
                          closed_tabs.begin() + static_cast<std::ptrdiff_t>(closed_tabs.size() - kClosedTabsLimit));
    // Only the kept tab is left, wherever it stood before.
    p.current = 0;
    p.filter.clear();
    typed_path.reset();
}

void FilesPanes::focus_pane(std::size_t index) {
    // Focusing the pane that already has the focus does nothing, so a half-typed path survives it.
    if (index >= panes.size() || index == focused) return;
    focused = index;
    typed_path.reset();
}

void FilesPanes::set_split(Split mode) {
    prefs.split = mode;
    if (mode == Split::Single && panes.size() > 1) {
        prefs.second = panes[1].save();
        // Moved out before the clear, which would destroy it.
        Pane keep = std::move(panes[focused]);
        panes.clear();
        panes.push_back(std::move(keep));
        focused = 0;
    } else if (mode != Split::Single && panes.size() == 1) {
        // A remembered second pane returns with its tabs; failing that, the new pane gets one tab
        // at the first pane's place, with its sort and view but not its history.
        if (!prefs.second.tabs.empty()) {
            panes.push_back(Pane::from_saved(prefs.second));
        } else {
            const Pane& first = panes[0];
            panes.push_back(Pane::from_saved({first.tab().place()}, 0, first.sort, first.reversed, first.view));
        }
    }
}

void FilesPanes::remember_folder_looks() {
    for (Pane& p : panes) {
        const Location& place = p.tab().place();
        // A changed place means the look has to be fetched; the same place with a changed look
        // means it was altered there and has to be stored.
        const bool is_new = !p.seen_place || !same_place(*p.seen_place, place);
        if (is_new) {
            bool found = false;
            if (prefs.remember_looks && !place.is_computer()) {
                for (const auto& [path, look] : prefs.folder_looks) {
                    if (same_path(path, *place.dir)) {
                        p.set_look(look);
                        found = true;
                        break;
                    }
                }
            }
            if (!found && prefs.remember_looks && prefs.base_look) p.set_look(*prefs.base_look);
            p.seen_place = place;
            // Recorded after the look is applied, so that the next call does not take it for a
            // change and store it.
            p.seen_look = p.look();
        } else if (p.look() != p.seen_look) {
            if (prefs.remember_looks && !place.is_computer()) {
                const std::string& path = *place.dir;
                std::erase_if(prefs.folder_looks, [&](const auto& entry) { return same_path(entry.first, path); });
                // A look equal to the base is not stored. The old entry is already gone, so the
                // folder follows the base again.
                if (!(prefs.base_look && *prefs.base_look == p.look())) {
                    prefs.folder_looks.insert(prefs.folder_looks.begin(), {path, p.look()});
                    if (prefs.folder_looks.size() > kFolderLooksLimit) prefs.folder_looks.resize(kFolderLooksLimit);
                }
            }
            // Updated even while remembering is off, so changes made in that time are not stored
            // once it is switched on.
            p.seen_look = p.look();
        }
    }
}

bool FilesPanes::is_favourite(std::string_view path) const { return favourite_keys.holds(prefs.favourites, path); }

// --- questions --------------------------------------------------------------------

std::optional<FolderEntry> FilesPanes::focused_entry() const {
    const Tab& t = tab();
    if (!t.focused_name || !t.reader) return std::nullopt;
    // Searches the whole listing, not just the arranged rows, so an item hidden by a filter is
    // still found.
    for (const FolderEntry& e : t.reader->entries())
        if (e.name == *t.focused_name) return e;
    return std::nullopt;
}

std::optional<std::pair<std::string, FolderEntry>> FilesPanes::focused_item_path() const {
    auto entry = focused_entry();
    if (!entry || tab().place().is_computer()) return std::nullopt;
    return std::pair{quill::join(*tab().place().dir, entry->name), *entry};
}

std::vector<std::string> Tab::row_members(std::uint32_t row) const {
    std::vector<std::string> out;
    if (!reader || place().is_computer() || row >= reader->entries().size()) return out;
    const std::string& folder = *place().dir;
    const EntryList& entries = reader->entries();
    // `row` is an index into the entries, not a position on screen. A row that stands for a
    // sequence yields the path of each member, any other just its own.
    if (auto it = seq_rows.find(row); it != seq_rows.end()) {
        for (std::uint32_t m : it->second.members) out.push_back(quill::join(folder, entries[m].name));
    } else {
        out.push_back(quill::join(folder, entries[row].name));
    }
    return out;
}

std::vector<std::string> Tab::selected_entries() const {
    std::vector<std::string> out;
    if (place().is_computer() || !reader) return out;
    // Walking `order` gives the paths as displayed and leaves out selected names that are not
    // among the arranged rows.
    for (std::uint32_t row : order) {
        if (!selection.contains(reader->entries()[row].name)) continue;
        auto members = row_members(row);
        out.insert(out.end(), members.begin(), members.end());
    }
    return out;
}

std::optional<std::size_t> Tab::position_of(std::string_view name) const {
    if (!reader) return std::nullopt;
    for (std::size_t p = 0; p < order.size(); ++p)
        if (reader->entries()[order[p]].name == name) return p;
    return std::nullopt;
}

std::vector<SequenceFrames> Tab::selected_sequences() const {
    std::vector<SequenceFrames> out;
    if (!reader) return out;
    for (std::uint32_t row : order) {
        if (!seq_rows.contains(row) || !selection.contains(reader->entries()[row].name)) continue;
        if (auto frames = sequence_frames(row)) out.push_back(std::move(*frames));
    }
    return out;
}

namespace {

// The frame number between a name's prefix and suffix; none when the middle
// is empty, a lone sign, or not an unsigned decimal number.
std::optional<std::uint64_t> frame_number(std::string_view name, const Sequence& s) {
    // The + 1 demands at least one character between the two parts and keeps them from
    // overlapping: with prefix "ab" and suffix "b", the name "ab" would otherwise pass both tests.
    if (name.size() < s.prefix.size() + s.suffix.size() + 1 || !name.starts_with(s.prefix) ||
        !name.ends_with(s.suffix))
        return std::nullopt;
    std::string_view middle = name.substr(s.prefix.size(), name.size() - s.prefix.size() - s.suffix.size());
    // std::from_chars accepts no plus sign, so one is taken off here.
    if (!middle.empty() && middle[0] == '+') middle.remove_prefix(1);
    if (middle.empty()) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(middle.data(), middle.data() + middle.size(), value);
    // The whole middle must be used up: "0042" gives 42, "12a" is refused, and a number too large
    // for 64 bits comes back as an error.
    if (ec != std::errc() || end != middle.data() + middle.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<SequenceFrames> Tab::sequence_frames(std::uint32_t row) const {
    if (place().is_computer() || !reader) return std::nullopt;
    auto it = seq_rows.find(row);
    if (it == seq_rows.end()) return std::nullopt;
    const SequenceRow& r = it->second;
    const Sequence& s = r.sequence;
    SequenceFrames out;
    out.name = r.name;
    out.first = s.first;
    // A zero step would divide by zero below.
    out.step = s.step == 0 ? 1 : s.step;
    // One slot for each expected frame: first 10, last 20 and step 5 give three, for 10, 15 and
    // 20. A reversed range gives none, and the limit bounds the memory a huge range can take.
    const std::uint64_t slots = std::min<std::uint64_t>(
        s.last >= s.first ? (s.last - s.first) / out.step + 1 : 0, kSequenceSlotLimit);
    out.frames.assign(static_cast<std::size_t>(slots), std::nullopt);
    for (std::uint32_t m : r.members) {
        const std::string& name = reader->entries()[m].name;
        auto number = frame_number(name, s);
        // The comparison with `first` must come before the subtraction, which is unsigned and
        // would wrap.
        if (!number || *number < s.first || (*number - s.first) % out.step != 0) continue;
        const std::uint64_t slot = (*number - s.first) / out.step;
        // Frames past the last slot are left out, and a slot without a file stays empty, which
        // marks a missing frame. If two names give the same number, the later member wins.
        if (slot < slots) out.frames[static_cast<std::size_t>(slot)] = quill::join(*place().dir, name);
    }
    return out;
}

// `text` must already be in lower case, as only the names are lowered here. The answer is a
// position in the display order, and an empty text matches the first row.
std::optional<std::size_t> find_typed_prefix(const DisplayOrder& order, std::string_view text, const EntryList& entries) {
    for (std::size_t p = 0; p < order.size(); ++p)
        if (unicode_lower(entries[order[p]].name).starts_with(text)) return p;
    return std::nullopt;
}

}  // namespace quill
