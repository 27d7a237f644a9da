// File-type icons from a two-icon fixture theme (a 16-pixel PNG for JPEG
// pictures, a scalable SVG page for everything else) and from an empty data
// folder: the MIME type by the globs, the names tried, the theme lookup by
// size and the pixels of both formats.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "support/scoped_env.hpp"
#include "platform/icons.hpp"
#include "support/temp_folder.hpp"

namespace quill::platform {
namespace {

const std::string kShare = std::string(QUILL_SOURCE_DIR) + "/tests/fixtures/icons/share";

// The data folder and the theme name are passed in by hand, so the tests that use this finder need
// no environment variables, unlike the from_environment() test further down.
IconFinder fixture() { return IconFinder({kShare}, "Fixture"); }

TEST(Icons, MimeTypesComeFromTheGlobsIgnoringCase) {
    const IconFinder f = fixture();
    EXPECT_EQ(f.mime_type("jpg"), "image/jpeg");
    EXPECT_EQ(f.mime_type("JPG"), "image/jpeg");
    // An extension that no glob covers gives an empty string, and so does an empty extension.
    EXPECT_EQ(f.mime_type("zzz"), "");
    EXPECT_EQ(f.mime_type(""), "");
}

TEST(Icons, NamesRunFromTheTypeToItsGenericIconToAPlainPage) {
    const IconFinder f = fixture();
    // The order is part of the check, from the most exact name to the plainest: image/jpeg becomes
    // image-jpeg, then its generic icon, then the page that stands for all files.
    EXPECT_EQ(f.icon_names(false, "jpg"), (std::vector<std::string>{"image-jpeg", "image-x-generic", "text-x-generic"}));
    // No generic-icons line: the media type's generic name.
    EXPECT_EQ(f.icon_names(false, "readme"),
              (std::vector<std::string>{"text-x-readme", "text-x-generic"}));
    // Without a MIME type there is nothing to build names from, so the last fallback stands alone.
    EXPECT_EQ(f.icon_names(false, "zzz"), (std::vector<std::string>{"text-x-generic"}));
    // The folder flag wins over the extension: "jpg" has no effect here.
    EXPECT_EQ(f.icon_names(true, "jpg"), (std::vector<std::string>{"folder"}));
}

TEST(Icons, ThePngIsReadAsStraightRgba) {
    const IconFinder f = fixture();
    auto file = f.icon_file("image-jpeg", 16);
    ASSERT_TRUE(file);
    // A search instead of an equality, because the start of the path depends on where the source
    // tree lies.
    EXPECT_NE(file->find("16x16/mimetypes/image-jpeg.png"), std::string::npos);
    auto px = f.icon(false, "JPEG", 16);
    ASSERT_TRUE(px);
    EXPECT_EQ(px->width, 16);
    EXPECT_EQ(px->height, 16);
    // 16 x 16 pixels of 4 bytes make 1024. A wrong size stops the test before the reads by index
    // below.
    ASSERT_EQ(px->rgba.size(), 16u * 16u * 4u);
    EXPECT_EQ((std::vector<int>{px->rgba[0], px->rgba[1], px->rgba[2], px->rgba[3]}), (std::vector<int>{200, 40, 20, 255}));
}

TEST(Icons, AnUnknownTypeGetsTheScalablePageDrawnAtTheSizeAsked) {
    const IconFinder f = fixture();
    auto px = f.icon(false, "zzz", 32);
    ASSERT_TRUE(px);
    EXPECT_EQ(px->width, 32);
    EXPECT_EQ(px->height, 32);
    // Byte offset of the pixel in row 16, column 16: (16 * 32 + 16) * 4 = 2112, well inside the
    // page and away from its edges.
    const std::size_t mid = (16u * 32u + 16u) * 4u;
    // Red, green and blue all differ, so swapped channels would show up here.
    EXPECT_EQ((std::vector<int>{px->rgba[mid], px->rgba[mid + 1], px->rgba[mid + 2], px->rgba[mid + 3]}),
              (std::vector<int>{0x10, 0x50, 0xf0, 255}));
}

TEST(Icons, AnEmptyDataFolderHasNoIcons) {
    quill::testing::TempFolder empty;
    const IconFinder f({empty.path().string()}, "Fixture");
    EXPECT_EQ(f.mime_type("jpg"), "");
    EXPECT_FALSE(f.icon(false, "jpg", 16));
    EXPECT_FALSE(f.icon(true, "", 16));
}

TEST(Icons, TheEnvironmentsDataFoldersAndTheDesktopsThemeAreUsed) {
    // The folder starts out empty, so what the first checks find can come only through
    // XDG_DATA_DIRS.
    quill::testing::TempFolder home;
    const quill::testing::ScopedEnv data_home("XDG_DATA_HOME", home.path().string());
    const quill::testing::ScopedEnv data_dirs("XDG_DATA_DIRS", std::string(kShare));
    const quill::testing::ScopedEnv config_home("XDG_CONFIG_HOME", home.path().string());
    // Without a theme setting the theme is Adwaita, which these folders lack.
    EXPECT_EQ(IconFinder::from_environment().mime_type("jpg"), "image/jpeg");
    EXPECT_FALSE(IconFinder::from_environment().icon_file("image-jpeg", 16));
    std::filesystem::create_directories(home.path() / "gtk-3.0");
    std::FILE* f = std::fopen((home.path() / "gtk-3.0/settings.ini").c_str(), "w");
    std::fputs("[Settings]\ngtk-icon-theme-name=Fixture\n", f);
    // Closing writes out the buffered text, which has to be in the file before the next finder
    // reads the setting.
    std::fclose(f);
    EXPECT_TRUE(IconFinder::from_environment().icon_file("image-jpeg", 16));
}

TEST(Icons, DamagedFilesDecodeToNothing) {
    quill::testing::TempFolder dir;
    // One file has the first four bytes of a PNG signature and then plain text, the other stops
    // inside its opening tag, so a glance at the start of either isn't enough to accept it.
    const std::string bad_png = (dir.path() / "bad.png").string(), bad_svg = (dir.path() / "bad.svg").string();
    std::FILE* f = std::fopen(bad_png.c_str(), "wb");
    std::fputs("\x89PNG not really", f);
    std::fclose(f);
    f = std::fopen(bad_svg.c_str(), "wb");
    std::fputs("<svg", f);
    std::fclose(f);
    EXPECT_FALSE(decode_icon_rgba(bad_png, 16));
    EXPECT_FALSE(decode_icon_rgba(bad_svg, 16));
    EXPECT_FALSE(decode_icon_rgba((dir.path() / "missing.png").string(), 16));
}

}  // namespace
}  // namespace quill::platform
