#include "app/commands/rename_journal.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <set>
#include <system_error>
#include <unordered_map>

#include "app/shell/format.hpp"
#include "base/path.hpp"
#include "base/text.hpp"
#include "platform/file_ops.hpp"

namespace quill {
namespace {

constexpr std::string_view kFirstLine = "Quillaton batch rename journal 1";
constexpr std::string_view kJournalStart = "rename-";
constexpr std::string_view kJournalEnd = ".journal";
constexpr std::string_view kAside = ".unreadable";
// Four names of 255 bytes, each byte escaped, for 20,000 items and more.
constexpr std::size_t kLargestJournal = std::size_t(256) << 20;
constexpr long kLargestPid = 0x7fffffff;

// A name of one item in its folder: not empty, not "." or "..", no "/".
std::optional<std::string_view> name_problem(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return "a name is empty, \".\" or \"..\"";
    if (name.find('/') != std::string_view::npos) return "a name holds \"/\"";
    return std::nullopt;
}

// A full path with no empty, "." or ".." piece and no "/" at its end ("/"
// itself is one).
bool plain_full_path(std::string_view path) {
    if (path == "/") return true;
    if (!path.starts_with('/') || path.ends_with('/')) return false;
    for (std::size_t start = 1; start <= path.size();) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view piece = path.substr(start, end - start);
        if (piece.empty() || piece == "." || piece == "..") return false;
        start = end + 1;
    }
    return true;
}

// The text up to the next line break, moved past it; none at the end.
std::optional<std::string_view> next_line(std::string_view& text) {
    if (text.empty()) return std::nullopt;
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) {
        // A last line without its line break was cut short.
        return std::nullopt;
    }
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    return line;
}

std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> out;
    for (std::size_t start = 0;;) {
        const std::size_t end = line.find(' ', start);
        out.push_back(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return out;
        start = end + 1;
    }
}

bool is_journal_name(std::string_view name) {
    return name.size() > kJournalStart.size() + kJournalEnd.size() && name.starts_with(kJournalStart) &&
           name.ends_with(kJournalEnd);
}

std::vector<std::string> journals_in(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().native();
        if (is_journal_name(name)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Gives the item `from` of `folder` the first name nothing there has yet of
// "{name}{mark}", "{name}{mark}-2", … "{name}{mark}-100"; an error when
// those are all taken or the system refuses.
Result<std::string> rename_to_free_name(const std::string& folder, const std::string& from, const std::string& name,
                                        std::string_view mark) {
    for (int n = 1; n <= 100; ++n) {
        const std::string candidate = n == 1 ? fmt::format("{}{}", name, mark) : fmt::format("{}{}-{}", name, mark, n);
        auto renamed = platform::rename_in_folder(folder, from, candidate);
        if (!renamed) return std::unexpected(renamed.error());
        if (*renamed) return candidate;
    }
    return fail(fmt::format("There's already something called {} here.", display(name)));
}

// The names a batch's items are given at the start: the name each had
// before the batch first (a batch rename is taken back), or the name it was
// to get first (an Undo or Redo is finished), with where each is counted.
struct Direction {
    bool finish;
    std::size_t &first_count, &second_count;
    const std::string& first(const JournalEntry& e) const { return finish ? e.new_name : e.old_name; }
    const std::string& second(const JournalEntry& e) const { return finish ? e.old_name : e.new_name; }
};

Direction direction_of(BatchKind kind, RenameRecovery& out) {
    switch (kind) {
        case BatchKind::Undo: return {true, out.undone, out.undo_kept};
        case BatchKind::Redo: return {true, out.redone, out.redo_kept};
        case BatchKind::Rename: break;
    }
    return {false, out.old_names, out.new_names};
}

// Gives an item under its temporary name a visible name again: the one
// chosen, else the other, else a free name after its first one.
void give_name(const JournalEntry& e, const Direction& way, bool second_first, RenameRecovery& out, bool& left) {
    const std::string& first = way.first(e);
    const std::string* names[] = {second_first ? &way.second(e) : &first, second_first ? &first : &way.second(e)};
    Result<bool> renamed = false;
    for (const std::string* target : names) {
        renamed = platform::rename_in_folder(e.folder, e.temp_name, *target);
        if (!renamed) break;
        if (*renamed) {
            ++(target == &first ? way.first_count : way.second_count);
            return;
        }
    }
    if (renamed) {
        // Both names were taken meanwhile.
        auto given = give_free_name(e.folder, e.temp_name, first);
        if (given) {
            out.elsewhere.emplace_back(join(e.folder, first), *given);
            return;
        }
        renamed = std::unexpected(given.error());
    }
    left = true;
    out.left.push_back(fmt::format("{} is still called {}: {}", display(join(e.folder, first)), display(e.temp_name),
                                   renamed.error().message));
}

// Gives every item of the journal still under its temporary name a visible
// name; true when one is left there. An item gets its first name (see
// Direction) unless that is taken: by an item that got its second name
// before the stop (or by something made since), or by an item that must
// take its second name for that reason, and so on. Those items get their
// second names first (the names of one side are all different, and no item
// that has its second name already is among them), then the others their
// first names, so neither meets the other.
bool take_back(const RenameJournal& journal, RenameRecovery& out) {
    const Direction way = direction_of(journal.kind, out);
    std::vector<const JournalEntry*> hidden;
    for (const JournalEntry& e : journal.entries)
        if (platform::item_exists(join(e.folder, e.temp_name))) hidden.push_back(&e);
    std::unordered_map<std::string, std::size_t> by_first_path;
    by_first_path.reserve(hidden.size());
    for (std::size_t i = 0; i < hidden.size(); ++i) by_first_path.emplace(join(hidden[i]->folder, way.first(*hidden[i])), i);
    std::vector<bool> to_second(hidden.size(), false);
    std::vector<std::size_t> work;
    for (std::size_t i = 0; i < hidden.size(); ++i)
        if (platform::item_exists(join(hidden[i]->folder, way.first(*hidden[i])))) work.push_back(i), to_second[i] = true;
    while (!work.empty()) {
        const JournalEntry& e = *hidden[work.back()];
        work.pop_back();
        const auto wants = by_first_path.find(join(e.folder, way.second(e)));
        if (wants != by_first_path.end() && !to_second[wants->second])
            work.push_back(wants->second), to_second[wants->second] = true;
    }
    bool left = false;
    for (const bool second : {true, false})
        for (std::size_t i = 0; i < hidden.size(); ++i)
            if (to_second[i] == second) give_name(*hidden[i], way, second, out, left);
    return left;
}

}  // namespace

Result<std::string> give_free_name(const std::string& folder, const std::string& from, const std::string& name) {
    return rename_to_free_name(folder, from, std::string(quill::name(platform::unused_name(folder, name, ""))), "");
}

std::string batch_temporary_name(long pid, std::size_t index) { return fmt::format("{}{}-{}", kBatchTemporaryStart, pid, index); }

std::string journal_text(const RenameJournal& journal) {
    std::string out = fmt::format("{}\npid {}\n", kFirstLine, journal.pid);
    if (journal.kind != BatchKind::Rename) out += fmt::format("kind {}\n", journal.kind == BatchKind::Undo ? "undo" : "redo");
    for (const JournalEntry& e : journal.entries)
        out += fmt::format("{} {} {} {}\n", percent_encode(e.folder), percent_encode(e.old_name, ""),
                           percent_encode(e.temp_name, ""), percent_encode(e.new_name, ""));
    out += fmt::format("end {}\n", journal.entries.size());
    return out;
}

Result<RenameJournal> parse_journal(std::string_view text) {
    auto first = next_line(text);
    if (!first || *first != kFirstLine) return fail("it isn't a batch rename journal");
    RenameJournal journal;
    auto pid_line = next_line(text);
    const auto pid = pid_line && pid_line->starts_with("pid ") ? parse_decimal(pid_line->substr(4), kLargestPid)
                                                                : std::nullopt;
    if (!pid || *pid == 0) return fail("line 2 doesn't give the batch's process");
    journal.pid = long(*pid);
    std::size_t number = 3;
    if (text.starts_with("kind ")) {
        const auto line = next_line(text);
        if (!line) return fail("it stops before its end");
        const std::string_view kind = line->substr(5);
        if (kind == "undo") journal.kind = BatchKind::Undo;
        else if (kind == "redo") journal.kind = BatchKind::Redo;
        else return fail("line 3 gives a kind of batch Quillaton doesn't know");
        ++number;
    }
    std::set<std::pair<std::string, std::string>> olds, news;
    for (;; ++number) {
        auto line = next_line(text);
        if (!line) return fail("it stops before its end");
        if (line->starts_with("end ")) {
            if (parse_decimal(line->substr(4)) != journal.entries.size() || !text.empty())
                return fail(fmt::format("line {} doesn't end it as it should", number));
            return journal;
        }
        auto bad = [&](std::string_view why) { return fail(fmt::format("line {}: {}", number, why)); };
        const std::vector<std::string_view> fields = fields_of(*line);
        if (fields.size() != 4) return bad("it isn't four fields");
        std::optional<std::string> decoded[4];
        for (int i = 0; i < 4; ++i)
            if (!(decoded[i] = percent_decode_strict(fields[i]))) return bad("a field has a bad escape");
        JournalEntry e{std::move(*decoded[0]), std::move(*decoded[1]), std::move(*decoded[2]), std::move(*decoded[3])};
        if (!plain_full_path(e.folder)) return bad("the folder isn't a plain full path");
        for (const std::string* name : {&e.old_name, &e.temp_name, &e.new_name})
            if (auto problem = name_problem(*name)) return bad(*problem);
        if (e.temp_name != batch_temporary_name(journal.pid, journal.entries.size()))
            return bad("the temporary name isn't the batch's own");
        if (!olds.emplace(e.folder, e.old_name).second || !news.emplace(e.folder, e.new_name).second)
            return bad("the item is listed twice");
        journal.entries.push_back(std::move(e));
    }
}

Result<platform::HeldFile> write_rename_journal(const std::string& folder, const RenameJournal& journal) {
    static std::atomic<unsigned> next{1};
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::string text = journal_text(journal);
    for (int attempt = 0;; ++attempt) {
        const std::string path = join(folder, fmt::format("{}{}-{}{}", kJournalStart, journal.pid, next++, kJournalEnd));
        auto held = platform::write_held_file(path, text);
        if (held) return std::move(*held);
        // A journal an earlier process of the same number left is the next
        // start's to read: never replaced.
        if (held.error().code != std::errc::file_exists || attempt >= 100) return fail(held.error().text(display(path)));
    }
}

RenameRecovery recover_batch_renames(const std::string& folder) {
    RenameRecovery out;
    for (const std::string& name : journals_in(folder)) {
        std::optional<platform::HeldFile> held = platform::take_abandoned_file(join(folder, name));
        if (!held) continue;  // a batch that runs, or no file
        auto text = held->read(kLargestJournal);
        Result<RenameJournal> journal =
            text ? parse_journal(*text) : fail(text.error() == std::errc::file_too_large ? "it is too large" : text.error().message());
        if (!journal) {
            auto aside = rename_to_free_name(folder, name, name, kAside);
            out.refused.push_back(
                aside ? fmt::format("A batch rename's journal couldn't be trusted ({}), so nothing was renamed from it. "
                                    "It is kept as {}.",
                                    journal.error().message, display(join(folder, *aside)))
                      : fmt::format("A batch rename's journal, {}, couldn't be trusted ({}), so nothing was renamed "
                                    "from it.",
                                    display(held->path()), journal.error().message));
            continue;
        }
        if (!take_back(*journal, out)) held->remove();
    }
    return out;
}

namespace {

// " {n} item(s) {what one did or many did}.", nothing for none.
std::string counted(std::size_t n, std::string_view one, std::string_view many) {
    if (n == 0) return {};
    return fmt::format(" {} {}.", count_text(n, "item", "items"), n == 1 ? one : many);
}

}  // namespace

std::optional<StatusMessage> RenameRecovery::status() const {
    std::vector<std::string> said;
    std::string text;
    if (old_names + new_names > 0)
        text += " Quillaton was stopped during a batch rename." +
                counted(old_names, "got its old name back", "got their old names back") +
                counted(new_names, "got its new name, as the old one was taken",
                        "got their new names, as the old ones were taken");
    if (undone + undo_kept > 0)
        text += " Quillaton was stopped while undoing a batch rename." +
                counted(undone, "got its old name back", "got their old names back") +
                counted(undo_kept, "kept its new name, as the old one was taken",
                        "kept their new names, as the old ones were taken");
    if (redone + redo_kept > 0)
        text += " Quillaton was stopped while redoing a batch rename." +
                counted(redone, "got its new name again", "got their new names again") +
                counted(redo_kept, "kept its old name, as the new one was taken",
                        "kept their old names, as the new ones were taken");
    if (text.empty() && !(elsewhere.empty() && left.empty())) text = " Quillaton was stopped during a batch rename.";
    if (!text.empty()) {
        text.erase(0, 1);
        for (const auto& [path, given] : elsewhere)
            text += fmt::format(" {} is now called {}, as its old and new names were taken.", display(path), display(given));
        for (const std::string& sentence : left) text += " " + sentence + ".";
        if (!left.empty()) text += " Quillaton tries again at its next start.";
        said.push_back(std::move(text));
    }
    said.insert(said.end(), refused.begin(), refused.end());
    if (said.empty()) return std::nullopt;
    return StatusMessage{fmt::format("{}", fmt::join(said, " ")), !left.empty() || !refused.empty()};
}

}  // namespace quill
