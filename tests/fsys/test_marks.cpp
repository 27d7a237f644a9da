// The marks store and its file on real temporary folders: the exact text
// written, what the reader takes and refuses, marks carried along moves,
// the tags edit of one and of several items, writers that finish out of
// order, and a broken or half-written file that is never lost.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/path_key.hpp"
#include "fsys/marks.hpp"
#include "support/temp_folder.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempFolder;

// Binary mode keeps the "\r\n" line ends as they are on disk. A file that can't be opened reads as
// an empty text, so a comparison with expected content fails instead of throwing.
std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
// Replaces the whole content. The stream is a temporary, so it's flushed and closed when the
// statement ends and the file is complete for the next line.
void write(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }

// The arguments don't follow the order of Mark's fields: colour comes last here, because most
// tests care about tags or the note.
Mark tagged(std::vector<std::string> tags, std::string note = {}, std::optional<std::uint8_t> colour = {}) {
    return Mark{colour, std::move(tags), std::move(note)};
}

// Flushes and waits for the writer.
void written(Marks& marks) {
    marks.flush();
    // A true answer says that the writer has finished in time, not that the save worked:
    // AFailedWriteLeavesTheOldFileWhole comes through here with a save that can't succeed.
    ASSERT_TRUE(wait_for_marks_saves(5s));
}

TEST(PathKey, ComponentsCompareByBytesWithSlashAlone) {
    // Repeated and trailing slashes and a "." in the middle vanish from the key, but a leading "."
    // stays. Case counts, and a backslash is an ordinary byte of a name.
    struct Case {
        std::string_view a, b;
        bool equal;
    } cases[] = {
        {"/w/a.png", "/w//a.png/", true}, {"/w/./a.png", "/w/a.png", true}, {"/", "//", true},
        {"/w/A.png", "/w/a.png", false},  {"/w\\a", "/w/a", false},          {"./a", "a", false},
    };
    for (const Case& c : cases) EXPECT_EQ(path_key(c.a) == path_key(c.b), c.equal) << c.a << " vs " << c.b;
    // A path covers itself and what lies below it, by whole components, which is why "/a" doesn't
    // cover "/ab". The root covers every absolute path.
    EXPECT_TRUE(path_covers("/a", "/a/x/y.txt"));
    EXPECT_TRUE(path_covers("/a/", "/a"));
    EXPECT_FALSE(path_covers("/a", "/ab"));
    EXPECT_TRUE(path_covers("/", "/ab"));
    EXPECT_LT(path_order("/a", "/a/b"), 0);
    // By plain bytes the space (0x20) would sort before the slash (0x2F) and put "/a b" first.
    // Comparing by components keeps a folder's content right behind the folder.
    EXPECT_LT(path_order("/a/b", "/a b"), 0);  // the component "a" before "a b"
    EXPECT_LT(path_order("/B", "/a"), 0);
    EXPECT_EQ(path_order("/a/", "/a"), 0);
}

TEST(MarksText, AnEmptyStoreIsTwoCharacters) { EXPECT_EQ(render_marks_text({}), "[]"); }

TEST(MarksText, EntriesAreInComponentOrder) {
    const Mark m{1, {}, ""};
    const std::vector<std::string> paths{"/a b", "/B", "/a/b", "/a\x01", "/a", "/a//c/"};
    // The renderer takes pointers, so the paths and the mark must outlive the call. The vector of
    // paths isn't changed after its addresses are taken.
    std::vector<std::pair<const std::string*, const Mark*>> entries;
    for (const std::string& p : paths) entries.emplace_back(&p, &m);
    auto read = parse_marks_text(render_marks_text(entries));
    ASSERT_TRUE(read);
    std::vector<std::string> order;
    for (const auto& [path, mark] : *read) order.push_back(path);
    // "B" (0x42) sorts before "a" (0x61). All below "/a" comes before "/a\x01", whose first
    // component is longer than "a", and 0x01 sorts before the space in "/a b". The path "/a//c/"
    // is ordered as "/a/c" but keeps its spelling.
    EXPECT_EQ(order, (std::vector<std::string>{"/B", "/a", "/a/b", "/a//c/", "/a\x01", "/a b"}));
}

TEST(MarksText, GoldenBytesReadBackEqual) {
    // A path holding a backslash and a byte that isn't UTF-8; a note holding
    // an apostrophe, a double quote, a line break and a combining mark.
    const std::string path = "/w/a\\b\xFF.png";
    const Mark mark = tagged({"client", "say \"hi\""}, "it's \"x\"\ne\xCC\x81", 2);
    const std::string other = "/w/a";
    const Mark plain = tagged({}, "", std::nullopt);
    Mark coloured = plain;
    // Colour 0 is a real colour and is written as Some(0); it must not be mistaken for no colour.
    coloured.colour = 0;
    // Passed in the wrong order on purpose: the expected text has "/w/a" first, so the renderer
    // does the sorting and callers needn't.
    const std::string text = render_marks_text({{&path, &mark}, {&other, &coloured}});
    EXPECT_EQ(text,
              "[\r\n"
              "    (\"/w/a\", (\r\n"
              "        colour: Some(0),\r\n"
              "        tags: [],\r\n"
              "        note: \"\",\r\n"
              "    )),\r\n"
              "    (\"/w/a\\\\b\\xff.png\", (\r\n"
              "        colour: Some(2),\r\n"
              "        tags: [\r\n"
              "            \"client\",\r\n"
              "            \"say \\\"hi\\\"\",\r\n"
              "        ],\r\n"
              "        note: \"it\\'s \\\"x\\\"\\ne\\u{301}\",\r\n"
              "    )),\r\n"
              "]");
    auto back = parse_marks_text(text);
    ASSERT_TRUE(back) << back.error().message;
    ASSERT_EQ(back->size(), 2u);
    // Reading undoes the escapes exactly, so the path is again the raw bytes, including the one
    // that isn't UTF-8.
    EXPECT_EQ((*back)[1].first, path);
    EXPECT_EQ((*back)[1].second, mark);
    EXPECT_EQ((*back)[0].second, coloured);
}

TEST(MarksText, TheReaderTakesAndRefuses) {
    // Taken: the name Mark or none, fields in any order or left out, unknown fields, trailing
    // commas and free spacing. Refused: a repeated field, another name, an unclosed bracket, a
    // wrong type, a path without a mark and an empty text. Colour 9 is taken, but 256 is one more
    // than a uint8_t holds.
    struct Case {
        std::string_view text;
        bool ok;
        std::optional<std::uint8_t> colour = {};
    } cases[] = {
        {R"([("/a", Mark(colour: Some(2)))])", true, 2},
        {R"([("/a", (colour: Some(9), extra: [1, 2],),),])", true, 9},
        {"[(\"/a\",(note:\"n\",tags:[\"t\"],colour:None))]", true},
        {"[\r\n(\"/a\",( colour : Some( 3 ) ))\r\n]", true, 3},
        {R"([("/a", (colour: Some(256)))])", false},
        {R"([("/a", (colour: None, colour: Some(1)))])", false},
        {R"([("/a", Other(colour: Some(1)))])", false},
        {R"([("/a", (colour: Some(1))])", false},
        {R"([("/a", (colour: "red"))])", false},
        {R"([("/a")])", false},
        {"", false},
    };
    for (const Case& c : cases) {
        auto read = parse_marks_text(c.text);
        EXPECT_EQ(read.has_value(), c.ok) << c.text;
        if (read && c.ok) {
            ASSERT_EQ(read->size(), 1u) << c.text;
            EXPECT_EQ(read->front().second.colour, c.colour) << c.text;
        }
    }
    auto yellow = parse_marks_text(R"([("/a", Mark(colour: Some(2)))])");
    ASSERT_TRUE(yellow);
    EXPECT_EQ(yellow->front().second, tagged({}, "", 2));
    EXPECT_EQ(mark_colour_entry(2).name, "Yellow");
    EXPECT_EQ(mark_colour_entry(9).name, "Grey");
}

TEST(MarksStore, SetKeepsOnlyMarksThatSaySomething) {
    Marks marks;
    // A note of nothing but white space doesn't count as content, so with no tag and no colour no
    // mark is kept.
    marks.set("/a", tagged({}, " \n\t "));
    EXPECT_EQ(marks.get("/a"), nullptr);
    // The tag keeps this mark alive, and then the blank note is stored as given, without trimming.
    // The lookup with a trailing slash finds the same entry.
    marks.set("/a", tagged({"t"}, "   "));
    ASSERT_NE(marks.get("/a/"), nullptr);
    EXPECT_EQ(marks.get("/a")->note, "   ");
    marks.set_colour("/b", 3);
    EXPECT_EQ(*marks.get("/b"), tagged({}, "", 3));
    // The colour was all this mark had, so clearing it removes the entry instead of leaving an
    // empty one.
    marks.set_colour("/b", std::nullopt);
    EXPECT_EQ(marks.get("/b"), nullptr);
    EXPECT_EQ(marks.get("/A"), nullptr);
}

TEST(MarksStore, TagEditsOfOneAndOfSeveralItems) {
    Marks marks;
    marks.set("/s", tagged({"sketch", "client", "final"}, "keep me", 4));
    // With false, the edit changes only what it names: the last list is taken out, the first is
    // appended, and the rest stays. "sketch" survives, "client" and "final" go, "Final" and
    // "review" come; the note "ignored" isn't used and the colour is kept.
    marks.apply_tag_edit("/s", TagEdit{{"Final", "review"}, "ignored", false, {"client", "final"}});
    EXPECT_EQ(*marks.get("/s"), tagged({"sketch", "Final", "review"}, "keep me", 4));
    // With true, tags and note are replaced outright, though the last list is empty. The colour is
    // still untouched.
    marks.apply_tag_edit("/s", TagEdit{{"x"}, "new note", true, {}});
    EXPECT_EQ(*marks.get("/s"), tagged({"x"}, "new note", 4));
    marks.set("/n", tagged({"a", "b"}, "note"));
    marks.apply_tag_edit("/n", TagEdit{{}, "", false, {"a", "b"}});
    EXPECT_EQ(*marks.get("/n"), tagged({}, "note"));
    // The mark lived on by its note after losing its tags. A blank note now leaves it with
    // nothing, so it's dropped.
    marks.apply_tag_edit("/n", TagEdit{{}, " ", true, {}});
    EXPECT_EQ(marks.get("/n"), nullptr);
}

TEST(MarksStore, KnownTagsAreExactAndInByteOrder) {
    Marks marks;
    marks.set("/1", tagged({"client", "b"}));
    marks.set("/2", tagged({"Client", "b"}));
    // Tags that differ in case are separate, and "b", used twice, appears once. Byte order puts
    // "C" (0x43) before "b" (0x62) and "c" (0x63).
    EXPECT_EQ(marks.known_tags(), (std::vector<std::string>{"Client", "b", "client"}));
    // Emptying the mark removes it, and "Client" goes with its last user. "b" stays because "/1"
    // still has it.
    marks.set("/2", tagged({}));
    EXPECT_EQ(marks.known_tags(), (std::vector<std::string>{"b", "client"}));
}

TEST(MarksStore, MovesCarryMarksBelowTheSourceWithOneSave) {
    TempFolder temp;
    Marks marks((temp.path() / "marks").string());
    marks.set("/a", tagged({"top"}));
    marks.set("/a/x/y.txt", tagged({"inner"}));
    marks.set("/ab", tagged({"other"}));
    marks.set("/b/x/y.txt", tagged({"replaced"}));
    // Saves what was set so far; otherwise the flush() after the move that matches nothing would
    // still have these changes to write.
    written(marks);
    const auto before = marks.generation();
    marks.move_paths("/nothing", "/else");
    EXPECT_EQ(marks.generation(), before);
    EXPECT_FALSE(marks.flush());
    // Two marks move, but the generation goes up once. The mark already at "/b/x/y.txt" is
    // replaced, so four become three, and "/ab" stays because it isn't below "/a".
    marks.move_paths("/a/", "/b");
    EXPECT_EQ(marks.generation(), before + 1);
    EXPECT_EQ(marks.get("/a"), nullptr);
    EXPECT_EQ(*marks.get("/b"), tagged({"top"}));
    EXPECT_EQ(*marks.get("/b/x/y.txt"), tagged({"inner"}));
    EXPECT_EQ(*marks.get("/ab"), tagged({"other"}));
    EXPECT_EQ(marks.size(), 3u);
    written(marks);
    auto back = load_marks((temp.path() / "marks").string());
    EXPECT_EQ(*back.get("/b/x/y.txt"), tagged({"inner"}));
    // Out of the root: everything moves.
    Marks all;
    all.set("/r/f", tagged({"t"}));
    // The root ends in a slash while other sources needn't, so the join has to give "/new/r/f"
    // with neither a doubled nor a lost slash.
    all.move_paths("/", "/new");
    EXPECT_NE(all.get("/new/r/f"), nullptr);
}

TEST(MarksFile, ManyChangesInAFrameMakeOneWrite) {
    TempFolder temp;
    // The folder "sub" doesn't exist yet; the save has to create it.
    const fs::path file = temp.path() / "sub" / "marks";
    Marks marks(file.string());
    for (int i = 0; i < 1000; ++i) marks.set_colour("/item" + std::to_string(i), 1);
    EXPECT_TRUE(marks.flush());
    // The first flush took all 1000 changes, so there is nothing left to save and no second write
    // begins.
    EXPECT_FALSE(marks.flush());
    ASSERT_TRUE(wait_for_marks_saves(5s));
    EXPECT_EQ(load_marks(file.string()).size(), 1000u);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits from the mode. What remains must be read and write for the
    // owner and nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(fs::exists(file.string() + ".part"));
}

TEST(MarksFile, AnOlderSaveNeverOverwritesANewerOne) {
    TempFolder temp;
    const std::string file = (temp.path() / "marks").string();
    const std::uint64_t first = next_marks_save_number();
    const std::uint64_t second = next_marks_save_number();
    // The numbers were taken in order but the writes arrive reversed. Once the second save is on
    // disk, the first is turned down with false and the file keeps its text.
    EXPECT_TRUE(write_marks_file(file, "second", second));
    EXPECT_FALSE(write_marks_file(file, "first", first));
    EXPECT_EQ(read(file), "second");
}

TEST(MarksFile, AFailedWriteLeavesTheOldFileWhole) {
    TempFolder temp;
    const fs::path file = temp.path() / "marks";
    Marks marks(file.string());
    marks.set_colour("/kept", 2);
    written(marks);
    const std::string good = read(file);
    // A part file that can't be written (a folder sits in its place) and a
    // leftover half-written one from a run that died: neither harms the file.
    fs::create_directory(file.string() + ".part");
    marks.set_colour("/new", 3);
    written(marks);
    EXPECT_EQ(read(file), good);
    fs::remove(file.string() + ".part");
    write(file.string() + ".part", "[(\"/half");
    // Loading reads the marks file and pays no attention to the part file, so the cut-off text
    // neither replaces the marks nor raises a notice.
    Marks reread = load_marks(file.string());
    EXPECT_NE(reread.get("/kept"), nullptr);
    EXPECT_FALSE(reread.take_notice());
}

TEST(MarksFile, ABrokenFileIsKeptAsideAndNamedOnce) {
    TempFolder temp;
    const fs::path file = temp.path() / "marks";
    const std::string broken = "[(\"/a\", (colour: Some(1))), oops]";
    write(file, broken);
    Marks marks = load_marks(file.string());
    // The first pair is well formed, but nothing is rescued from a file that fails to parse as a
    // whole.
    EXPECT_TRUE(marks.empty());
    auto notice = marks.take_notice();
    ASSERT_TRUE(notice);
    EXPECT_FALSE(marks.take_notice());
    EXPECT_FALSE(fs::exists(file));
    std::vector<fs::path> aside;
    for (const auto& e : fs::directory_iterator(temp.path())) aside.push_back(e.path());
    // The ending of the new name isn't known here, so the folder is listed instead. Exactly one
    // file means the broken one was renamed, not copied.
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(aside[0].filename().string().starts_with("marks.unreadable-"));
    EXPECT_NE(notice->find(aside[0].string()), std::string::npos) << *notice;
    EXPECT_EQ(read(aside[0]), broken);
    // The next change writes a fresh file beside the kept one.
    marks.set_colour("/b", 0);
    written(marks);
    EXPECT_EQ(read(aside[0]), broken);
    // Only "/b" is there: the fresh file starts from the empty store and takes nothing over from
    // the broken one.
    EXPECT_EQ(load_marks(file.string()).size(), 1u);
}

TEST(MarksFile, AMissingFileOrNoFolderStartsEmptyAndQuiet) {
    TempFolder temp;
    Marks marks = load_marks((temp.path() / "none").string());
    EXPECT_TRUE(marks.empty());
    EXPECT_FALSE(marks.take_notice());
    Marks memory = load_marks(std::nullopt);
    memory.set_colour("/x", 1);
    // With no file to write to, a change gives no save, yet the mark remains usable in memory.
    EXPECT_FALSE(memory.flush());
    EXPECT_NE(memory.get("/x"), nullptr);
}

TEST(MarksFile, TheSamePathTwiceKeepsTheLaterPair) {
    TempFolder temp;
    const fs::path file = temp.path() / "marks";
    // "/a" and "/a/" have the same key, so the two pairs make one entry, and the later colour, 5,
    // replaces 1.
    write(file, "[(\"/a\", (colour: Some(1))), (\"/a/\", (colour: Some(5)))]");
    Marks marks = load_marks(file.string());
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks.get("/a")->colour, std::optional<std::uint8_t>(5));
}

}  // namespace
}  // namespace quill
