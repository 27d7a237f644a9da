/*
 * Works out the new names of a batch rename and carries them out on the disk in two passes: items
 * first move to temporary names, then to their final ones, so names can be swapped or shifted
 * without meeting. Planning comes first: batch_rename_plan makes the rows, plan_can_apply tells
 * whether they may run, and rename_pairs keeps the items that change. batch_rename_apply takes
 * everything back when one rename fails, while batch_rename_reverse, used on pairs from
 * batch_rename_reversal, settles each item by itself. Given a journal folder, both write their
 * list before the first rename and remove it once no item is left halfway.
 */
#include "app/commands/batch_rename.hpp"

#include <fmt/format.h>
#include <re2/re2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <filesystem>
#include <algorithm>
#include <unordered_map>

#include "app/commands/fileops.hpp"
#include "app/commands/item_commands.hpp"
#include "app/commands/rename.hpp"
#include "app/commands/rename_journal.hpp"
#include "base/path.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "fsys/undo.hpp"
#include "platform/file_ops.hpp"

namespace quill {
namespace {

// Stem and extension at the last dot; none for folders, names without a
// dot and names whose only dot leads.
std::pair<std::string, std::string> split_ext(const std::string& name, bool folder) {
    // The dot stays with the extension, so the two parts joined give the name again:
    // "photo.old.jpg" is "photo.old" and ".jpg".
    const std::size_t stem = folder ? name.size() : stem_length(name);
    return {name.substr(0, stem), name.substr(stem)};
}

// Upper or lower case by the rule of the user's locale (ICU's default
// locale), which is why this is not unicode_lower (root locale). Bytes that
// aren't UTF-8 stay as they are, as everywhere in a name.
std::string change_case(const std::string& s, bool to_upper) {
    return map_valid_runs(s, [to_upper](std::string_view run) {
        icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(run.data(), int32_t(run.size())));
        std::string out;
        (to_upper ? text.toUpper() : text.toLower()).toUTF8String(out);
        return out;
    });
}

// ASCII text skips ICU.
std::string lower(const std::string& s) {
    return is_ascii(s) ? quill::lower(std::string_view(s)) : change_case(s, false);
}

std::string upper(const std::string& s) { return change_case(s, true); }

// Upper case after a character that isn't a letter or digit, lower case
// elsewhere, character by character.
std::string title(const std::string& s) {
    // "my-photo 2nd" becomes "My-Photo 2nd": the digit counts as part of the word, so the "n"
    // after it stays small. An apostrophe does not, so "it's" becomes "It'S".
    std::string out;
    bool after_other = true;
    int32_t i = 0;
    const int32_t n = int32_t(s.size());
    while (i < n) {
        const int32_t begin = i;
        UChar32 c;
        // Moves `i` past one character, and sets `c` below zero for bytes that aren't UTF-8; those
        // are copied as they are and count as a separator.
        U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, n, c);
        std::string piece = s.substr(begin, i - begin);
        if (c < 0) {
            out += piece;
            after_other = true;
            continue;
        }
        // The piece may change its length: "ß" in upper case is "SS".
        out += after_other ? upper(piece) : lower(piece);
        after_other = !u_isalnum(c);
    }
    return out;
}

// Puts the groups into the template: $1 … $n (as many digits as follow),
// $$ for one dollar sign; any other "$" stays as it is.
void expand(std::string& out, std::string_view tmpl, const std::vector<re2::StringPiece>& groups) {
    // "$0" is the whole match, because the groups start with it.
    for (std::size_t i = 0; i < tmpl.size(); ++i) {
        if (tmpl[i] != '$' || i + 1 == tmpl.size()) {
            out += tmpl[i];
            continue;
        }
        if (tmpl[i + 1] == '$') {
            out += '$';
            ++i;
            continue;
        }
        // The loop takes no further digit once the number has reached 100000, which keeps it from
        // overflowing; the digits after that are copied as plain text.
        std::size_t j = i + 1, group = 0;
        while (j < tmpl.size() && tmpl[j] >= '0' && tmpl[j] <= '9' && group < 100000) group = group * 10 + (tmpl[j++] - '0');
        if (j == i + 1) {
            out += '$';
            continue;
        }
        // A number beyond the pattern's groups puts in nothing: "$7" vanishes when there are two
        // groups.
        if (group < groups.size()) out.append(groups[group].data(), groups[group].size());
        // The loop's own step then lands on the first character after the digits.
        i = j - 1;
    }
}

// Every match replaced, left to right; an empty match moves one character on.
std::string replace_all(const RE2& re, const std::string& text, std::string_view tmpl) {
    // One more than the pattern's groups, for the whole match in front.
    const int count = re.NumberOfCapturingGroups() + 1;
    std::vector<re2::StringPiece> groups(count);
    std::string out;
    std::size_t pos = 0;
    const re2::StringPiece input(text);
    // The end of the text is still a position to match at: replacing "$" in "ab" with "x" gives
    // "abx".
    while (pos <= text.size()) {
        if (!re.Match(input, pos, text.size(), RE2::UNANCHORED, groups.data(), count)) break;
        const std::size_t start = groups[0].data() - text.data();
        const std::size_t end = start + groups[0].size();
        out.append(text, pos, start - pos);
        expand(out, tmpl, groups);
        if (end == start) {
            if (start < text.size()) out += text[start];
            pos = start + 1;
        } else {
            pos = end;
        }
    }
    // After an empty match at the end `pos` is one past the size, where append would throw; hence
    // the test.
    if (pos < text.size()) out.append(text, pos, std::string::npos);
    return out;
}

// Reports the first problem found. The test for a blank name has to stay first, since back() needs
// at least one character.
std::optional<std::string> name_problem(const std::string& name) {
    const auto first = name.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos || name == "." || name == "..") return "The name would be empty";
    if (name.find_first_of(kNameForbidden) != std::string::npos) return "A name can't contain / or the NUL character";
    const char last = name.back();
    if (last == '.' || last == ' ' || last == '\t' || last == '\r' || last == '\n' || last == '\f' || last == '\v')
        return "A name can't end with a space or a dot";
    return std::nullopt;
}


// Looks at the link itself, so a link whose target is gone still counts as existing. A path that
// can't be examined counts as absent.
bool exists_here(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

}  // namespace

// Keeps the last line only: of "a\nb" just "b" is shown.
std::string pattern_error_text(const std::string& engine_text) {
    const auto nl = engine_text.find_last_of('\n');
    return fmt::format("The pattern isn't valid: {}", nl == std::string::npos ? engine_text : engine_text.substr(nl + 1));
}

BatchPlan batch_rename_plan(const BatchRename& s) {
    // Stays empty without a search text, and the names then skip the replacing step.
    std::optional<RE2> re;
    std::string tmpl;
    if (!s.find.empty()) {
        RE2::Options options;
        // RE2 would otherwise write each bad pattern to the log, while the error is already
        // returned as text.
        options.set_log_errors(false);
        options.set_case_sensitive(s.match_case);
        // Plain text is quoted and takes the same way as a pattern, so the case option works for
        // both.
        re.emplace(s.regex ? s.find : RE2::QuoteMeta(s.find), options);
        if (!re->ok()) return pattern_error_text(re->error());
        if (s.regex) {
            tmpl = s.replace;
        } else {
            // A plain replacement has its dollar signs doubled, which expand turns back: "$5" goes
            // in as "$$5" and comes out as "$5".
            for (char c : s.replace) tmpl += c == '$' ? std::string("$$") : std::string(1, c);
        }
    }
    std::vector<RenameRow> rows;
    rows.reserve(s.items.size());
    for (std::size_t i = 0; i < s.items.size(); ++i) {
        const BatchItem& item = s.items[i];
        const std::string name = last_name(item.path);
        auto [stem, ext] = split_ext(name, item.is_folder);
        if (re) {
            // The replaced name is split again because its dots may have changed: with "."
            // replaced by "-", "a.txt" becomes "a-txt" and has no extension left. Case and
            // numbering below then work on the new stem.
            if (s.include_ext) std::tie(stem, ext) = split_ext(replace_all(*re, stem + ext, tmpl), item.is_folder);
            else stem = replace_all(*re, stem, tmpl);
        }
        // Only the stem changes case; the extension keeps its own.
        switch (s.case_change) {
            case CaseChange::Keep: break;
            case CaseChange::Lower: stem = lower(stem); break;
            case CaseChange::Upper: stem = upper(stem); break;
            case CaseChange::Title: stem = title(stem); break;
        }
        if (s.numbering != Numbering::None) {
            // The number follows the item's position in the list: start 1, step 5 and 3 digits
            // give 001, 006, 011. The digits are a least width, so 1000 is not cut.
            const std::string number = fmt::format("{:0{}}", s.start + i * s.step, int(s.digits));
            switch (s.numbering) {
                case Numbering::Before: stem = number + s.between + stem; break;
                case Numbering::After: stem = stem + s.between + number; break;
                // The old stem is dropped altogether, along with what the steps above did to it.
                case Numbering::Replace: stem = s.base + number; break;
                case Numbering::None: break;
            }
        }
        if (s.change_ext && !item.is_folder) {
            std::string e(trim_unicode(s.new_ext));
            // Leading dots are dropped and one is put back, so "jpg", ".jpg" and "..jpg" all give
            // ".jpg"; an empty entry takes the extension away.
            e.erase(0, e.find_first_not_of('.') == std::string::npos ? e.size() : e.find_first_not_of('.'));
            ext = e.empty() ? std::string() : "." + e;
        }
        // Problems are filled in below, since finding two equal names needs the whole list.
        rows.push_back(RenameRow{utf8_lossy(name), stem + ext, std::nullopt});
    }
    std::vector<std::string> lowered(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].problem = name_problem(rows[i].new_name);
        lowered[i] = lower(rows[i].new_name);
    }
    // The keys are views into `lowered`, which must not change while the map is in use.
    std::unordered_map<std::string_view, int> counts;
    counts.reserve(rows.size());
    for (const std::string& l : lowered) ++counts[l];
    std::set<std::string> existing;
    for (const std::string& e : s.existing) existing.insert(lower(e));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The first problem found stays. An item that keeps its name is no conflict itself, but it
        // was counted above, so another item taking that name is still marked.
        if (rows[i].problem || rows[i].new_name == last_name(s.items[i].path)) continue;
        // Names are compared in lower case, so "A.txt" and "a.txt" count as the same name.
        if (counts[lowered[i]] > 1) rows[i].problem = "Two items would get this name";
        else if (existing.count(lowered[i])) rows[i].problem = "Something else here already has this name";
    }
    return rows;
}

// One problem row blocks the whole batch, as does a plan that is an error text or has no rows.
bool plan_can_apply(const BatchPlan& plan) {
    const auto* rows = std::get_if<std::vector<RenameRow>>(&plan);
    if (!rows || rows->empty()) return false;
    bool changes = false;
    for (const RenameRow& r : *rows) {
        if (r.problem) return false;
        changes = changes || r.new_name != r.old_name;
    }
    return changes;
}

// Rows and items are matched by position, so `rows` must come from a plan of this same state, in
// the same order. Items that keep their name are left out and never touched on the disk.
std::vector<RenamePair> rename_pairs(const BatchRename& state, const std::vector<RenameRow>& rows) {
    std::vector<RenamePair> pairs;
    for (std::size_t i = 0; i < rows.size() && i < state.items.size(); ++i)
        if (rows[i].new_name != last_name(state.items[i].path)) pairs.push_back({state.items[i].path, rows[i].new_name});
    return pairs;
}

// Whether a step was undone is read from the disk and not from undo_operation's result: a step is
// left when its target is there and its source isn't. Those are added to `left`, with a sentence
// for each.
std::vector<std::string> batch_rename_rollback(const std::vector<UndoStep>& steps, std::vector<UndoStep>& left) {
    undo_operation(steps);
    std::vector<std::string> said;
    for (const UndoStep& s : steps) {
        if (s.kind != UndoEntry::Kind::Moved || !exists_here(s.to) || exists_here(s.path)) continue;
        left.push_back(s);
        said.push_back(fmt::format("{} is still called {}.", path_display(s.path), path_display(last_name(s.to))));
    }
    return said;
}

namespace {

// The journal of the pairs as this process renames them.
RenameJournal batch_journal(const std::vector<RenamePair>& pairs, long pid, BatchKind kind = BatchKind::Rename) {
    // The temporary names are made from the process id and the position in `pairs`. The rename
    // loops compute them again the same way, so `pairs` must keep its order in between.
    RenameJournal journal{pid, {}, kind};
    journal.entries.reserve(pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i)
        journal.entries.push_back({std::string(parent(pairs[i].path)), last_name(pairs[i].path),
                                   batch_temporary_name(pid, i), pairs[i].new_name});
    return journal;
}

}  // namespace

BatchResult batch_rename_apply(const std::vector<RenamePair>& pairs, const BatchRenameRun& run) {
    BatchResult result;
    const long pid = long(::getpid());
    // The plan is on the disk before the first rename, so a batch cut short
    // is taken back at the next start.
    std::optional<platform::HeldFile> journal;
    if (run.journal_folder) {
        auto written = write_rename_journal(*run.journal_folder, batch_journal(pairs, pid));
        if (!written) {
            result.text = fmt::format("Couldn't rename the items: their list couldn't be saved first ({}). Nothing was changed.",
                                      written.error().message);
            return result;
        }
        journal = std::move(*written);
    }
    auto at = [&](BatchMoment moment, std::size_t index) {
        if (run.hook) run.hook(moment, index);
    };
    // Takes back the steps made so far. When that works fully the journal goes and no steps are
    // returned; otherwise the result carries just the steps still standing.
    auto fail = [&](std::string text) {
        std::vector<UndoStep> left;
        const std::vector<std::string> said = batch_rename_rollback(result.steps, left);
        if (!said.empty()) {
            // Some items kept a temporary name: say which, and keep their
            // steps so Undo can finish the job (and the journal, so the next
            // start does when Undo doesn't).
            const auto cut = text.rfind(" Nothing was changed.");
            // The sentence would be untrue now that some items are left under another name.
            if (cut != std::string::npos) text.erase(cut);
            text += " " + fmt::format("{}", fmt::join(said, " "));
        } else if (journal) {
            journal->remove();
        }
        result.ok = false;
        result.text = std::move(text);
        result.steps = std::move(left);
        result.changes.clear();
        return result;
    };
    at(BatchMoment::Journaled, 0);
    std::vector<std::string> temps;
    // No final name is used until all items have left their old ones; that is what lets "a" become
    // "b" while "b" becomes "a".
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        at(BatchMoment::ToTemporary, i);
        auto moved = platform::check_new_name(pairs[i].path, batch_temporary_name(pid, i));
        if (!moved) return fail(fmt::format("Couldn't rename {}: {}", path_display(pairs[i].path), moved.error().message));
        // Recorded right after the rename, so a failure at the next item takes this one back too.
        result.steps.push_back(UndoStep::moved(pairs[i].path, *moved));
        temps.push_back(*moved);
    }
    at(BatchMoment::BetweenPhases, pairs.size());
    // The steps of this pass follow those of the first in the same order, which is the form
    // batch_rename_reversal expects: two items give four steps, 0 and 2 for the first item, 1 and
    // 3 for the second.
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        at(BatchMoment::ToNewName, i);
        auto moved = platform::check_new_name(temps[i], pairs[i].new_name);
        if (!moved)
            return fail(fmt::format("Couldn't rename {} to {}: {} Nothing was changed.",
                                    path_display(last_name(pairs[i].path)), path_display(pairs[i].new_name),
                                    moved.error().message));
        result.steps.push_back(UndoStep::moved(temps[i], *moved));
        result.changes.emplace_back(pairs[i].path, *moved);
    }
    // Only now is no item under a temporary name any more, so the list has done its work.
    if (journal) journal->remove();
    result.ok = true;
    result.text = fmt::format("Renamed {} item{}.", pairs.size(), pairs.size() == 1 ? "" : "s");
    return result;
}

void batch_rename_job(std::vector<RenamePair> pairs, BatchRenameRun run, std::shared_ptr<OpSteps> op_steps,
                      JobContext context) {
    BatchResult result = batch_rename_apply(pairs, run);
    // Also after a failure, when the steps are those that couldn't be taken back, so Undo can try
    // them again.
    op_steps->replace(result.steps);
    FileOpReport report;
    std::vector<std::string> paths;
    for (const RenamePair& p : pairs) paths.push_back(p.path);
    for (const auto& [from, to] : result.changes) paths.push_back(to);
    // Covers temporary names that items were left with, which are in neither of the lists above.
    for (const UndoStep& s : result.steps) paths.push_back(s.to);
    report.tree_updates = rescan_paths(paths, context.root, context.options);
    for (const auto& [from, to] : result.changes) report.changed_items.push_back(to);
    if (result.ok) report.status = result.text;
    else report.error = result.text;
    context.report.send(std::move(report));
}

// Recognises the steps of a finished batch: the first half leads to temporary names, the second
// half from there to the final ones. Anything else gives nothing. For "a" renamed to "b" through a
// temporary name, the pair is the path of "b" with the new name "a".
std::optional<std::vector<RenamePair>> batch_rename_reversal(const std::vector<UndoStep>& steps) {
    const std::size_t n = steps.size() / 2;
    if (n == 0 || steps.size() % 2 != 0) return std::nullopt;
    std::vector<RenamePair> pairs;
    pairs.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const UndoStep &to_temporary = steps[i], &to_final = steps[n + i];
        // Each second step must start where its first one ended, and that name must carry the mark
        // of a batch's temporary names.
        if (to_temporary.kind != UndoEntry::Kind::Moved || to_final.kind != UndoEntry::Kind::Moved ||
            to_final.path != to_temporary.to || !last_name(to_temporary.to).starts_with(kBatchTemporaryStart))
            return std::nullopt;
        // A batch never moves an item out of its folder, so the three paths must share one, and it
        // must be absolute.
        const std::string folder = parent_or_empty(to_temporary.path);
        if (!folder.starts_with('/') || parent_or_empty(to_temporary.to) != folder || parent_or_empty(to_final.to) != folder)
            return std::nullopt;
        pairs.push_back({to_final.to, last_name(to_temporary.path)});
    }
    return pairs;
}

// Unlike batch_rename_apply it doesn't take the batch back when an item fails: that item gets a
// message and the others go on.
UndoResult batch_rename_reverse(const std::vector<RenamePair>& pairs, BatchKind kind, const BatchRenameRun& run) {
    UndoResult out;
    const long pid = long(::getpid());
    std::optional<platform::HeldFile> journal;
    if (run.journal_folder) {
        auto written = write_rename_journal(*run.journal_folder, batch_journal(pairs, pid, kind));
        if (!written) {
            out.messages.push_back(fmt::format("The list of the items couldn't be saved first ({}), so nothing was changed.",
                                               written.error().message));
            return out;
        }
        journal = std::move(*written);
    }
    auto at = [&](BatchMoment moment, std::size_t index) {
        if (run.hook) run.hook(moment, index);
    };
    // An item that has reached its temporary name. `index` leads back to its pair, as items that
    // were skipped make the positions differ.
    struct Item {
        std::size_t index;
        std::string folder, temp;
        std::optional<std::string> final_name;  // none: still under its temporary name
    };
    std::vector<Item> items;
    items.reserve(pairs.size());
    at(BatchMoment::Journaled, 0);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        at(BatchMoment::ToTemporary, i);
        const std::string& path = pairs[i].path;
        // Noted before the test, so a path that has gone is reported as changed as well.
        out.changed.push_back(path);
        if (!platform::item_exists(path)) {
            out.messages.push_back(fmt::format("{} isn't there any more.", path_display(path)));
            continue;
        }
        Item item{i, parent_or_empty(path), batch_temporary_name(pid, i), {}};
        auto moved = platform::rename_in_folder(item.folder, last_name(path), item.temp);
        // Two ways to fail: an error, or a false value when the name is already taken. The
        // messages below tell them apart.
        if (moved && *moved) {
            items.push_back(std::move(item));
            continue;
        }
        out.messages.push_back(fmt::format(
            "Couldn't rename {}: {}", path_display(path),
            moved ? fmt::format("There's already something called {} here.", path_display(item.temp)) : moved.error().message));
    }
    at(BatchMoment::BetweenPhases, items.size());
    bool left = false;
    for (Item& item : items) {
        at(BatchMoment::ToNewName, item.index);
        const std::string& path = pairs[item.index].path;
        const std::string name = last_name(path), target = join(item.folder, pairs[item.index].new_name);
        out.changed.push_back(target);
        auto moved = platform::rename_in_folder(item.folder, item.temp, pairs[item.index].new_name);
        if (moved && *moved) {
            item.final_name = pairs[item.index].new_name;
            continue;
        }
        // That name can't be used: the item keeps the one it had, else
        // (another item has taken that) a free name after it.
        const std::string why = moved ? fmt::format("There's already something at {}", path_display(target))
                                      : moved.error().message;
        // The old name was given up in the first pass, so an item handled earlier in this loop may
        // hold it by now.
        auto back = platform::rename_in_folder(item.folder, item.temp, name);
        if (back && *back) {
            out.messages.push_back(fmt::format("{}, so {} keeps its name.", why, path_display(name)));
            item.final_name = name;
            continue;
        }
        // A free name is sought only when the old one was taken. After an error the same error is
        // passed on, and the message below shows it.
        auto given = back ? give_free_name(item.folder, item.temp, name) : Result<std::string>(std::unexpected(back.error()));
        if (given) {
            out.messages.push_back(fmt::format("{}, and {} is taken too, so it is now called {}.", why, path_display(path),
                                               path_display(*given)));
            out.changed.push_back(join(item.folder, *given));
            item.final_name = std::move(*given);
            continue;
        }
        // The journal has to outlive this call, as it is what still ties the temporary name to the
        // item.
        left = true;
        out.messages.push_back(fmt::format("{}, and {} is still called {} ({}); Quillaton gives it a name at its next start.",
                                           why, path_display(path), path_display(item.temp), given.error().message));
    }
    // The redo steps in the form of a batch rename: each item that changed
    // (or was left under its temporary name) to its temporary name, then
    // each that changed on to its final name.
    for (const Item& item : items)
        if (item.final_name != last_name(pairs[item.index].path))
            out.redo.push_back(UndoStep::moved(pairs[item.index].path, join(item.folder, item.temp)));
    // An item still under its temporary name has no final name and gets no second step; one that
    // went back to its old name has neither step.
    for (const Item& item : items)
        if (item.final_name && *item.final_name != last_name(pairs[item.index].path))
            out.redo.push_back(UndoStep::moved(join(item.folder, item.temp), join(item.folder, *item.final_name)));
    if (journal && !left) journal->remove();
    return out;
}

}  // namespace quill
