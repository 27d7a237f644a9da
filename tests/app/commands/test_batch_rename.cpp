// Batch rename: the plan of new names over the edge cases of find and
// replace, case, numbering and extensions, and the two-phase renames on
// a real temporary folder (a swap, a failure between the phases).
#include <gtest/gtest.h>

#include <filesystem>

#include "app/commands/batch_rename.hpp"
#include "platform/mounts.hpp"
#include "support/temp_folder.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;
using testing::file_text;
using testing::put_file;
using testing::TempFolder;

std::vector<BatchItem> files(std::initializer_list<const char*> names) {
    std::vector<BatchItem> out;
    for (const char* n : names) out.push_back({std::string("/d/") + n, false});
    return out;
}

TEST(BatchRenamePlan, EdgeCases) {
    auto with = [](std::vector<BatchItem> items, auto change) {
        BatchRename s;
        s.items = std::move(items);
        change(s);
        return s;
    };
    const struct {
        const char* what;
        BatchRename state;
        std::vector<std::string> names;
        std::vector<std::optional<std::string>> problems;
    } cases[] = {
        {"Change to keeps a folder's dots",
         with({{"/d/archive.tar.gz", false}, {"/d/.bashrc", false}, {"/d/photos.2020", true}},
              [](BatchRename& s) { s.change_ext = true, s.new_ext = "txt"; }),
         {"archive.tar.txt", ".bashrc.txt", "photos.2020"}, {}},
        {"plain $1 stays as typed", with(files({"banana"}), [](BatchRename& s) { s.find = "a", s.replace = "$1"; }),
         {"b$1n$1n$1"}, {}},
        {"groups, $$ and a group above 9",
         with(files({"abcdefghijk.txt"}), [](BatchRename& s) {
             s.regex = true, s.find = "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)", s.replace = "$11-$1$$";
         }),
         {"k-a$.txt"}, {}},
        {"extension included, case ignored",
         with(files({"x.JPEG"}), [](BatchRename& s) { s.find = "jpeg", s.replace = "jpg", s.include_ext = true; }),
         {"x.jpg"}, {}},
        {"a plain dot with the extension",
         with(files({"x.jpeg"}), [](BatchRename& s) { s.find = ".", s.replace = "_", s.include_ext = true; }),
         {"x_jpeg"}, {}},
        {"title case on the stem", with(files({"ANNUAL-report 2nd.PDF", "my_file-name 2nd"}),
                                        [](BatchRename& s) { s.case_change = CaseChange::Title; }),
         {"Annual-Report 2nd.PDF", "My_File-Name 2nd"}, {}},
        {"Unicode case", with(files({"straße.txt"}), [](BatchRename& s) { s.case_change = CaseChange::Upper; }),
         {"STRASSE.txt"}, {}},
        {"numbers after", with(files({"a.jpg", "b.jpg"}), [](BatchRename& s) { s.numbering = Numbering::After; }),
         {"a_001.jpg", "b_002.jpg"}, {}},
        {"numbers grow past the digits",
         with(files({"a", "b", "c"}), [](BatchRename& s) { s.numbering = Numbering::Replace, s.base = "f", s.start = 998; }),
         {"f998", "f999", "f1000"}, {}},
        {"a padded extension", with(files({"a.png"}), [](BatchRename& s) { s.change_ext = true, s.new_ext = "  ..tif "; }),
         {"a.tif"}, {}},
        {"dots only: no extension", with(files({"a.png"}), [](BatchRename& s) { s.change_ext = true, s.new_ext = "..."; }),
         {"a"}, {}},
        {"a swap is fine", with(files({"a", "b"}), [](BatchRename& s) { s.regex = true, s.find = "^(a|b)$", s.replace = "x$1"; }),
         {"xa", "xb"}, {}},
        {"a case change alone", with(files({"a.txt"}), [](BatchRename& s) { s.case_change = CaseChange::Upper, s.include_ext = true; }),
         {"A.txt"}, {}},
        {"two new names differing in case",
         with(files({"a1", "A2"}), [](BatchRename& s) { s.regex = true, s.find = "\\d", s.replace = ""; }),
         {"a", "A"}, {"Two items would get this name", "Two items would get this name"}},
        {"taken by another entry",
         with(files({"a1"}), [](BatchRename& s) { s.find = "1", s.existing = {"A"}; }),
         {"a"}, {"Something else here already has this name"}},
        {"an unchanged name ending in a space", with(files({"a ", "b"}), [](BatchRename& s) { s.find = "b", s.replace = "c"; }),
         {"a ", "c"}, {"A name can't end with a space or a dot", std::nullopt}},
        {"forbidden and empty names", with(files({"a", "b"}), [](BatchRename& s) { s.regex = true, s.find = "^a$|b", s.replace = ":"; }),
         {":", ":"}, {"A name can't contain \\ / : * ? \" < > |", "A name can't contain \\ / : * ? \" < > |"}},
        {"empty", with(files({"a"}), [](BatchRename& s) { s.find = "a"; }), {""}, {"The name would be empty"}},
        {"lower case keeps bytes that aren't UTF-8",
         with(files({"\xff" "AB.TXT", "\xc3\x84\xfe" "B", "X\xe2\x82"}), [](BatchRename& s) { s.case_change = CaseChange::Lower; }),
         {"\xff" "ab.TXT", "\xc3\xa4\xfe" "b", "x\xe2\x82"}, {}},
        {"upper case too",
         with(files({"ab\xff" "cd", "my\xff" "file"}), [](BatchRename& s) { s.case_change = CaseChange::Upper; }),
         {"AB\xff" "CD", "MY\xff" "FILE"}, {}},
        {"and title case", with(files({"\xff" "ab cd"}), [](BatchRename& s) { s.case_change = CaseChange::Title; }),
         {"\xff" "Ab Cd"}, {}},
        {"names apart only by bytes that aren't UTF-8 stay apart",
         with(files({"\xff" "A", "\xfe" "A"}), [](BatchRename& s) { s.case_change = CaseChange::Lower; }),
         {"\xff" "a", "\xfe" "a"}, {}},
        {"a replace beside a bad byte", with(files({"x\xff-old.txt"}), [](BatchRename& s) { s.find = "old", s.replace = "new"; }),
         {"x\xff-new.txt"}, {}},
    };
    for (const auto& c : cases) {
        const BatchPlan plan = batch_rename_plan(c.state);
        const auto* rows = std::get_if<std::vector<RenameRow>>(&plan);
        ASSERT_TRUE(rows) << c.what;
        ASSERT_EQ(rows->size(), c.names.size()) << c.what;
        for (std::size_t i = 0; i < rows->size(); ++i) {
            EXPECT_EQ((*rows)[i].new_name, c.names[i]) << c.what;
            EXPECT_EQ((*rows)[i].problem, c.problems.empty() ? std::nullopt : c.problems[i]) << c.what;
        }
    }
    BatchRename bad;
    bad.items = files({"a"});
    bad.regex = true;
    bad.find = "(";
    const BatchPlan plan = batch_rename_plan(bad);
    ASSERT_TRUE(std::holds_alternative<std::string>(plan));
    EXPECT_EQ(std::get<std::string>(plan).rfind("The pattern isn't valid: ", 0), 0u);
    EXPECT_FALSE(plan_can_apply(plan));
    BatchRename same;
    same.items = files({"a", "b"});
    EXPECT_FALSE(plan_can_apply(batch_rename_plan(same)));
}

TEST(BatchRenameApply, SwapsThroughTemporaryNames) {
    TempFolder t;
    put_file(t.path() / "a", "A");
    put_file(t.path() / "b", "B");
    const BatchResult r = batch_rename_apply({{(t.path() / "a").string(), "b"}, {(t.path() / "b").string(), "a"}});
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.text, "Renamed 2 items.");
    EXPECT_EQ(file_text(t.path() / "a"), "B");
    EXPECT_EQ(file_text(t.path() / "b"), "A");
    EXPECT_EQ(r.steps.size(), 4u);
    EXPECT_EQ(std::distance(fs::directory_iterator(t.path()), fs::directory_iterator()), 2);
}

TEST(BatchRenameApply, AFailureInPhaseTwoPutsEveryNameBack) {
    TempFolder t;
    put_file(t.path() / "a", "A");
    put_file(t.path() / "b", "B");
    // A name taken between the two phases.
    const BatchResult r = batch_rename_apply({{(t.path() / "a").string(), "x"}, {(t.path() / "b").string(), "y"}},
                                             [&] { put_file(t.path() / "y", "taken"); });
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "Couldn't rename b to y: There's already something called y here. Nothing was changed.");
    EXPECT_TRUE(r.steps.empty());
    EXPECT_EQ(file_text(t.path() / "a"), "A");
    EXPECT_EQ(file_text(t.path() / "b"), "B");
    EXPECT_FALSE(fs::exists(t.path() / "x"));
    EXPECT_EQ(std::distance(fs::directory_iterator(t.path()), fs::directory_iterator()), 3);
}

}  // namespace
}  // namespace quill
