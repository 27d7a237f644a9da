/*
 * Checks which .cube texts parse_cube_lut accepts, what it fills in from them, and that
 * start_lut_job gives matching results for files on disk. The parser tests build their text in
 * memory and go straight to the parser; the job test writes files and goes through run_job, which
 * polls the receiver for the answer. Error messages are mostly compared word for word, line
 * numbers and entry counts included, so a change of wording in the parser needs a change here.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "media/sequence/lut.hpp"

namespace quill {
namespace {

// The stated size and the number of rows are separate, so a table can be made to fall short of its
// own header.
std::string cube(std::uint64_t n, std::size_t rows, const std::string& head = "") {
    std::string text = head + fmt::format("LUT_3D_SIZE {}\n", n);
    for (std::size_t i = 0; i < rows; ++i) text += "0.1 0.2 0.3\n";
    return text;
}

TEST(CubeLut, AThirtyThreePointTableLoadsOnlyWhenComplete) {
    // A 3-D table needs the cube of its size: 33 × 33 × 33 = 35,937 rows.
    auto full = parse_cube_lut(cube(33, 35937));
    ASSERT_TRUE(full) << full.error();
    EXPECT_TRUE(full->is_3d);
    EXPECT_EQ(full->size, 33u);
    EXPECT_EQ(full->entries.size(), 35937u);
    auto short_one = parse_cube_lut(cube(33, 35936));
    ASSERT_FALSE(short_one);
    EXPECT_EQ(short_one.error(), "This isn't a complete .cube LUT (35936 of 35937 entries).");
    // Without a size line no rows are expected, so even well-formed ones are reported as 2 of 0.
    auto no_size = parse_cube_lut("0 0 0\n1 1 1\n");
    ASSERT_FALSE(no_size);
    EXPECT_EQ(no_size.error(), "This isn't a complete .cube LUT (2 of 0 entries).");
}

TEST(CubeLut, SizesOutsideTheRangeOrGrammarAreRefused) {
    // 18446744073709551616 is 2 to the 64th, one more than 64 bits hold; it must be refused and
    // not wrap round to 0.
    for (const char* size : {"257", "1", "0", "+", "-", "-3", "3x", "18446744073709551616", "", "2.0"}) {
        SCOPED_TRACE(size);
        auto r = parse_cube_lut(fmt::format("LUT_3D_SIZE {}\n", size));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "The LUT size isn't one Quillaton can use.");
    }
    // 1-D tables have a higher limit than 3-D ones: 4096 passes below, while 257 is too large for
    // 3-D.
    EXPECT_FALSE(parse_cube_lut("LUT_1D_SIZE 65537\n"));
    // A plus sign before digits is allowed, though a lone "+" is refused above.
    std::string one_d = "LUT_1D_SIZE +4096\n";
    for (int i = 0; i < 4096; ++i) one_d += "0 0 0\n";
    auto r = parse_cube_lut(one_d);
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(r->is_3d);
    EXPECT_EQ(r->size, 4096u);
    // A later size line replaces an earlier one, 3-D or 1-D included.
    auto later = parse_cube_lut("LUT_3D_SIZE 2\nLUT_1D_SIZE 2\n0 0 0\n1 1 1\n");
    // Had the 3-D size stayed in force, 8 entries would be needed and these two rows would be
    // incomplete.
    ASSERT_TRUE(later) << later.error();
    EXPECT_FALSE(later->is_3d);
}

TEST(CubeLut, RowsMustBeThreeNumbersAndCountEveryLine) {
    std::string text = "# a comment\n\nTITLE \"x\"\nLUT_3D_SIZE 2\n";
    for (int i = 0; i < 7; ++i) text += "0 0 0\n";  // lines 5 to 11
    for (const char* row : {"0 0 0 0", "0 0 word", "0 0", "0 nan( 0"}) {
        SCOPED_TRACE(row);
        auto r = parse_cube_lut(text + row + "\n");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "Line 12 isn't three numbers.");
    }
    // A DOMAIN_MIN with too few values is an error, unlike an unknown keyword or a short input
    // range, which are passed over in the next test.
    EXPECT_FALSE(parse_cube_lut("DOMAIN_MIN 0 0\n"));
    EXPECT_EQ(parse_cube_lut("DOMAIN_MIN 0 0\n").error(), "Line 1 isn't three numbers.");
}

TEST(CubeLut, KeywordsTitlesRangesAndLineEndings) {
    // The size inside the comment must not count, and the unknown keyword is skipped. The rows try
    // signs, an exponent, a missing leading zero and infinity in either case.
    const std::string body = "# LUT_3D_SIZE 9\nLUT_1D_SIZE 2\nSOMETHING_NEW 1 2\n-0 +1e0 .5\ninf -INF 1\n";
    auto lf = parse_cube_lut("TITLE   \"Film look\"  \n" + body);
    ASSERT_TRUE(lf) << lf.error();
    EXPECT_EQ(lf->title, "Film look");
    EXPECT_EQ(lf->entries[0], (std::array<float, 3>{-0.0f, 1.0f, 0.5f}));
    EXPECT_TRUE(std::isinf(lf->entries[1][0]));
    std::string crlf;
    for (char c : "TITLE \"Film look\"\n" + body) {
        // Puts a carriage return before each newline; it must not end up in the title or spoil the
        // last number of a row.
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    auto cr = parse_cube_lut(crlf);
    ASSERT_TRUE(cr) << cr.error();
    EXPECT_EQ(cr->title, lf->title);
    EXPECT_EQ(cr->entries.size(), lf->entries.size());

    // The one pair of limits is spread over all three channels.
    auto range = parse_cube_lut("LUT_1D_INPUT_RANGE 0 4\n" + body);
    ASSERT_TRUE(range);
    EXPECT_EQ(range->domain_min, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(range->domain_max, (std::array<float, 3>{4, 4, 4}));
    // A range with a single number is ignored, and the upper limit stays at its default of 1.
    auto lone = parse_cube_lut("LUT_3D_INPUT_RANGE 0\n" + body);
    ASSERT_TRUE(lone);
    EXPECT_EQ(lone->domain_max, (std::array<float, 3>{1, 1, 1}));
    auto domain = parse_cube_lut("DOMAIN_MIN -1 -2 -3\nDOMAIN_MAX 1 2 3\n" + body);
    ASSERT_TRUE(domain);
    EXPECT_EQ(domain->domain_min, (std::array<float, 3>{-1, -2, -3}));
    EXPECT_EQ(domain->domain_max, (std::array<float, 3>{1, 2, 3}));
}

// Asks up to 2000 times with 2 ms between, about four seconds at least, then returns an error so
// that a job that never answers fails the test instead of hanging it.
LutResult run_job(const std::string& path) {
    auto receiver = start_lut_job(path);
    for (int i = 0; i < 2000; ++i) {
        if (auto r = receiver.try_recv()) return std::move(*r);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return std::unexpected(std::string("no answer"));
}

TEST(CubeLut, TheJobReadsTheFileAndNamesItsTitle) {
    const auto dir = std::filesystem::temp_directory_path() / fmt::format("quill-lut-{}", ::getpid());
    std::filesystem::create_directories(dir);
    const auto write = [&](const std::string& name, const std::string& text) {
        // Binary mode keeps the bytes as given. The temporary stream closes at the end of the
        // statement, so the file is complete before its path is returned.
        std::ofstream(dir / name, std::ios::binary) << text;
        return (dir / name).string();
    };
    const std::string two = "LUT_1D_SIZE 2\n0 0 0\n1 1 1\n";
    auto graded = run_job(write("grade.cube", two));
    ASSERT_TRUE(graded) << graded.error();
    // With no TITLE line, the title is the file's name without its extension.
    EXPECT_EQ((*graded)->title, "grade");
    auto titled = run_job(write("t.cube", "TITLE \"Warm\"\n" + two));
    ASSERT_TRUE(titled);
    EXPECT_EQ((*titled)->title, "Warm");
    auto broken = run_job(write("broken.cube", "LUT_3D_SIZE 1\n"));
    ASSERT_FALSE(broken);
    // A parser error comes through as it is, without the "Couldn't read the LUT" prefix that
    // reading failures carry.
    EXPECT_EQ(broken.error(), "The LUT size isn't one Quillaton can use.");
    // The byte E9 followed by a quote isn't valid UTF-8, and such a file counts as one that
    // couldn't be read.
    auto latin = run_job(write("latin.cube", "TITLE \"caf\xe9\"\n" + two));
    ASSERT_FALSE(latin);
    EXPECT_TRUE(latin.error().starts_with("Couldn't read the LUT: ")) << latin.error();
    auto missing = run_job((dir / "none.cube").string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Couldn't read the LUT: No such file or directory");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quill
