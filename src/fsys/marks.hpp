#pragma once
// Colour marks, tags and notes of items. They belong to the program, not to
// the items: one marks file in the program folder holds every item's mark
// by path, and nothing is written into the items or their folders. Marks
// follow the moves and renames the program makes itself (move_paths);
// items moved elsewhere keep their marks under the old paths.
//
// The store lives on the interface thread. A change asks for a save; the
// next flush (once a frame) renders the whole store there and hands the
// text to a writer thread. Writers take one process-wide lock in turn and
// carry a number, so an older save never overwrites a newer one.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/colour.hpp"
#include "settings/record.hpp"

namespace quill {

// The seven mark colours by stored index; an index above 6 is drawn Grey.
struct MarkColour {
    std::string_view name;
    Rgba rgb;
};
inline constexpr std::array<MarkColour, 7> kMarkColours{{{"Red", {0xE6, 0x48, 0x48, 255}},
                                                          {"Orange", {0xF0, 0x96, 0x32, 255}},
                                                          {"Yellow", {0xE6, 0xC8, 0x28, 255}},
                                                          {"Green", {0x50, 0xBE, 0x5A, 255}},
                                                          {"Blue", {0x46, 0x8C, 0xF0, 255}},
                                                          {"Purple", {0xAA, 0x64, 0xDC, 255}},
                                                          {"Grey", {0x96, 0x96, 0x96, 255}}}};
// The colour shown for a stored index.
inline const MarkColour& mark_colour_entry(std::uint8_t index) { return kMarkColours[index > 6 ? 6 : index]; }

// The marks of one item, fields in the order the file holds them.
struct Mark {
    std::optional<std::uint8_t> colour;
    std::vector<std::string> tags;  // as typed, without "#"
    std::string note;
    // No colour, no tags and a note of only white space.
    bool empty() const;
    bool operator==(const Mark&) const = default;
};

// What the Tags and Note dialog's Save hands to each of its items.
struct TagEdit {
    std::vector<std::string> tags;    // normalised by the dialog
    std::string note;                 // used with one item only
    bool one_item = true;
    std::vector<std::string> shared;  // the tags every item had when it opened
};

// The marks file's name in the program folder.
inline constexpr std::string_view kMarksFileName = "marks";

class Marks {
public:
    // A store in memory only: nothing is ever saved.
    Marks() = default;
    // A store saved to `file` (none: in memory only).
    explicit Marks(std::optional<std::string> file) : file_(std::move(file)) {}

    const std::optional<std::string>& file() const { return file_; }
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }

    // The mark of a path, compared as paths.
    const Mark* get(std::string_view path) const;
    // Every (path, mark), in no particular order.
    std::vector<std::pair<const std::string*, const Mark*>> iter() const;
    // Every distinct tag text (exact), in byte order; kept until a change.
    const std::vector<std::string>& known_tags() const;
    // The paths whose marks carry `tag` in any letter case.
    std::vector<std::string> paths_tagged(std::string_view tag) const;

    // Stores the mark (an empty one removes the entry), then saves.
    void set(std::string_view path, Mark mark);
    // The path's tags and note with this colour in place of the old one.
    void set_colour(std::string_view path, std::optional<std::uint8_t> colour);
    // One item's share of the dialog's Save; the colour never changes.
    void apply_tag_edit(std::string_view path, const TagEdit& edit);
    // The marks of `from` and of everything below it move to `to` (each
    // replacing a mark there), with one save; nothing is saved when no mark
    // lies at or below `from`.
    void move_paths(std::string_view from, std::string_view to);

    // Asks for the whole store to be written at the next flush.
    void save();
    // Renders the store and starts its writer when a save was asked for
    // since the last flush; true when one started.
    bool flush();

    // How many changes asked for a save; grows with every change.
    std::uint64_t generation() const { return generation_; }
    // A sentence for the user about the file read at start, once.
    std::optional<std::string> take_notice() { return std::exchange(notice_, std::nullopt); }
    void set_notice(std::string text) { notice_ = std::move(text); }

    // Inserts without saving (the reader's way in).
    void insert_loaded(std::string path, Mark mark);

private:
    struct Entry {
        std::string path;
        Mark mark;
    };
    std::optional<std::string> file_;
    std::unordered_map<std::string, Entry> entries_;  // by path_key
    std::uint64_t generation_ = 0;
    bool pending_ = false;
    std::optional<std::string> notice_;
    mutable std::vector<std::string> tags_;
    mutable std::optional<std::uint64_t> tags_generation_;
};

// The text of the marks file for these pairs: "[]" when there are none,
// else the indented form (CR LF between lines, none after the last "]"),
// sorted by path. Paths that aren't UTF-8 keep their bytes as \xHH.
std::string render_marks_text(std::vector<std::pair<const std::string*, const Mark*>> entries);

// The pairs of a marks file's text, in file order; any fault in the text
// (syntax, a repeated field, a colour above 255, a record named otherwise)
// fails the whole text.
RecordResult<std::vector<std::pair<std::string, Mark>>> parse_marks_text(std::string_view text);

// The marks file in the program folder, none without one.
std::optional<std::string> marks_file_path();

// Builds the store from its file. A missing file gives an empty store; one
// that can't be read or parsed gives an empty store too, and is first moved
// aside ("{name}.unreadable-{unix seconds}") so the next save can't destroy
// it; the store's notice then says where it went.
Marks load_marks(std::optional<std::string> file);

// The writer's body: unless a save with a higher number was written
// already, writes the text to "{file}.part" (mode 0600), flushes it to the
// disk and renames it over the file. Failures are silent; the old file
// stays whole. Gives whether it wrote.
bool write_marks_file(const std::string& file, const std::string& text, std::uint64_t number);

// The next save number of this process (the first is 1).
std::uint64_t next_marks_save_number();

// Waits until every writer started so far has ended, at most `limit`.
// True when none is left.
bool wait_for_marks_saves(std::chrono::milliseconds limit);

}  // namespace quill
