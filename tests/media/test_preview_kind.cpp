/*
 * Checks how a preview is chosen and read: a table of file names goes through preview_kind, and
 * small files written to a temporary folder go through read_text_preview. That call answers with a
 * variant, so the tests look first at which alternative came back (text, not text, or a message)
 * and then at its contents. The cases sit on the edges of the reader's limits: the 256 KiB cut,
 * the zero-byte search and the choice between UTF-8 and UTF-16. decode_utf16 is also called
 * directly for broken surrogates.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <variant>

#include "media/preview_kind.hpp"
#include "support/temp_folder.hpp"

namespace quill {
namespace {

// Letter case is ignored, and some whole names such as README count as text without an extension.
// A leading dot starts no extension, so ".gitignore" is Other while "notes.gitignore" is Text. The
// ten letters of "properties" are still recognised; the eleven of "abcdefghijk" give Other.
TEST(PreviewKind, NamesDecideTheKind) {
    const struct {
        const char* name;
        PreviewKind kind;
    } cases[] = {
        {"Photo.JPG", PreviewKind::Image},      {"scene.EXR", PreviewKind::HdrImage},
        {"README", PreviewKind::Text},           {"Dockerfile", PreviewKind::Text},
        {"archive.zip", PreviewKind::Other},     {"clip.MOV", PreviewKind::Video},
        {"song.flac", PreviewKind::Sound},       {"paper.pdf", PreviewKind::Pdf},
        {"notes.gitignore", PreviewKind::Text},  {".gitignore", PreviewKind::Other},
        {"name.", PreviewKind::Other},           {"plainname", PreviewKind::Other},
        {"model.obj", PreviewKind::Text},        {"icon.svg", PreviewKind::Text},
        {"x.c", PreviewKind::Text},              {"build.properties", PreviewKind::Text},
        {"a.abcdefghijk", PreviewKind::Other},   {"shot.qoi", PreviewKind::Image},
        {"sky.hdr", PreviewKind::HdrImage},      {"take.wav", PreviewKind::Sound},
        {"CHANGELOG", PreviewKind::Text},        {"page.tiff", PreviewKind::Image},
    };
    for (const auto& c : cases) EXPECT_EQ(preview_kind(c.name), c.kind) << c.name;
}

class TextPreviewTest : public ::testing::Test {
protected:
    // The stream is a temporary that closes at the end of its statement, so the bytes are on disk
    // before the path is returned. Writing a name twice replaces the first file.
    std::string write(const std::string& name, const std::string& bytes) {
        const std::string path = dir.str() + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    testing::TempFolder dir;
};

TEST_F(TextPreviewTest, CutsAfterTheFirst256KiB) {
    // 262,144 is 256 * 1024. A file that ends exactly at the limit must not be reported as
    // truncated, while one more byte must be.
    auto exact = read_text_preview(write("a.txt", std::string(262'144, 'a')));
    ASSERT_TRUE(std::holds_alternative<TextPreview>(exact));
    EXPECT_FALSE(std::get<TextPreview>(exact).truncated);
    EXPECT_EQ(std::get<TextPreview>(exact).text.size(), 262'144u);
    auto longer = read_text_preview(write("b.txt", std::string(262'145, 'a')));
    ASSERT_TRUE(std::holds_alternative<TextPreview>(longer));
    EXPECT_TRUE(std::get<TextPreview>(longer).truncated);
    EXPECT_EQ(std::get<TextPreview>(longer).text.size(), 262'144u);
    // A multi-byte character cut at the limit ends in U+FFFD.
    auto cut = read_text_preview(write("c.txt", std::string(262'143, 'a') + "\xC3\xA9" + "zz"));
    // The file holds 262,143 + 2 + 2 bytes. The cut keeps 0xC3 as its last byte and loses 0xA9, so
    // the lone lead byte has to become one replacement character right after the last "a".
    ASSERT_TRUE(std::holds_alternative<TextPreview>(cut));
    EXPECT_TRUE(std::get<TextPreview>(cut).text.ends_with("a\xEF\xBF\xBD"));
}

TEST_F(TextPreviewTest, EmptyFileIsEmptyText) {
    EXPECT_EQ(read_text_preview(write("e.txt", "")), TextReading(TextPreview{"", false}));
}

// Writes each unit low byte first: U+00F6 becomes F6 00. A character above U+FFFF arrives as two
// units and gives four bytes.
std::string utf16le(std::u16string_view s) {
    std::string out;
    for (char16_t c : s) out += static_cast<char>(c & 0xFF), out += static_cast<char>(c >> 8);
    return out;
}

TEST_F(TextPreviewTest, Utf16WithAndWithoutMark) {
    const std::string body = utf16le(u"Hello, wörld");
    EXPECT_EQ(read_text_preview(write("m.txt", "\xFF\xFE" + body)), TextReading(TextPreview{"Hello, wörld", false}));
    // With no mark, the zero high bytes of the Latin letters are what lead the reader to UTF-16.
    EXPECT_EQ(read_text_preview(write("n.txt", body)), TextReading(TextPreview{"Hello, wörld", false}));
    std::string be;
    // Swaps each pair for big-endian order. The body has an even length, so i + 1 stays in range.
    for (std::size_t i = 0; i < body.size(); i += 2) be += body[i + 1], be += body[i];
    EXPECT_EQ(read_text_preview(write("be.txt", "\xFE\xFF" + be)), TextReading(TextPreview{"Hello, wörld", false}));
    EXPECT_EQ(read_text_preview(write("u8.txt", "\xEF\xBB\xBFplain")), TextReading(TextPreview{"plain", false}));
}

TEST_F(TextPreviewTest, ZeroBytes) {
    // The length is passed because a plain literal would end at its zero byte.
    EXPECT_EQ(read_text_preview(write("3.bin", std::string("a\0b", 3))), TextReading(NotTextPreview{}));
    // A zero at 8191 sends the file to the UTF-16 guess, which ASCII fails.
    std::string at8191(9000, 'x');
    at8191[8191] = '\0';
    EXPECT_EQ(read_text_preview(write("z1.txt", at8191)), TextReading(NotTextPreview{}));
    // At 8192 it is read as UTF-8; the zero lies beyond the first 4096
    // characters, so it is text.
    std::string at8192(9000, 'x');
    at8192[8192] = '\0';
    auto r = read_text_preview(write("z2.txt", at8192));
    ASSERT_TRUE(std::holds_alternative<TextPreview>(r));
    EXPECT_EQ(std::get<TextPreview>(r).text.size(), 9000u);
    // Within the first 4096 characters (after a mark) it is refused.
    EXPECT_EQ(read_text_preview(write("z3.txt", "\xFF\xFE" + utf16le(u"ab") + std::string(2, '\0'))),
              TextReading(NotTextPreview{}));
}

TEST_F(TextPreviewTest, UnpairedSurrogatesBecomeReplacement) {
    // D800 is followed by "b" instead of a low surrogate: it alone is replaced and the "b"
    // survives. The expected literal is split so that "b" isn't read as another hex digit.
    EXPECT_EQ(decode_utf16(utf16le(u"a") + std::string("\x00\xD8", 2) + utf16le(u"b"), true), "a\xEF\xBF\xBD" "b");
    // The pair D83D DE00 joins to 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
    EXPECT_EQ(decode_utf16(std::string("\x3D\xD8\x00\xDE", 4), true), "\xF0\x9F\x98\x80");
    EXPECT_EQ(decode_utf16(std::string("\x00\xDE", 2), true), "\xEF\xBF\xBD");
    // The third byte is half a unit and is dropped.
    EXPECT_EQ(decode_utf16(std::string("a\0b", 3), true), "a");
}

TEST_F(TextPreviewTest, MissingFileAndFifoGiveMessages) {
    EXPECT_EQ(read_text_preview(dir.str() + "/gone.txt"),
              TextReading(MessagePreview{"No such file or directory"}));
    const std::string fifo = dir.str() + "/pipe.txt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Without a writer an ordinary open would wait for ever.
    auto r = read_text_preview(fifo);
    ASSERT_TRUE(std::holds_alternative<MessagePreview>(r));
    EXPECT_NE(std::get<MessagePreview>(r).text.find("regular file"), std::string::npos);
}

}  // namespace
}  // namespace quill
