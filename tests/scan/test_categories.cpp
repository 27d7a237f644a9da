/*
 * Checks how a name alone decides a file's category, its kind text and its media kind, and how
 * categories are kept as bits of a mask. The checks are tables of names and expected answers; no
 * file is opened, so the names need not exist. In the ordinary case the part after the last dot
 * decides, in capitals or not, and the other rows fix the exceptions. The answers are independent
 * of each other: a .ts name is a video by category but has no media kind.
 */
#include <gtest/gtest.h>

#include "scan/categories.hpp"

namespace quill {
namespace {

TEST(Categories, CategoryOfNames) {
    struct Case {
        const char* name;
        FileCategory expected;
    };
    using C = FileCategory;
    // For .bin the rest of the name decides: model.bin, model-q4.BIN and my_weights.bin count as
    // models, but mymodel.bin doesn't, so the letters "model" somewhere in the name are not
    // enough. The memory files are known by their whole name, which makes old.pagefile.sys an
    // ordinary .sys program.
    const Case cases[] = {
        {"Photo.JPG", C::Image},
        {"photo.jpeg", C::Image},
        {"scan.TIFF", C::Image},
        {"archive.tar.gz", C::Archive},
        {"notes.", C::Other},
        {"README", C::Other},
        {".bashrc", C::Other},
        // the AI-model rule for .bin
        {"PyTorch_Model-00001-of-00002.bin", C::AiModel},
        {"model.bin", C::AiModel},
        {"model-q4.BIN", C::AiModel},
        {"my_weights.bin", C::AiModel},
        {"WEIGHTS", C::Other},
        {"data.bin", C::Other},
        {"mymodel.bin", C::Other},
        {"model.bin.part", C::Other},
        // the system's memory files
        {"PAGEFILE.SYS", C::Other},
        {"swapfile.sys", C::Other},
        {"hiberfil.sys", C::Other},
        {"driver.sys", C::Program},
        {"hiberfil.sys.bak", C::Other},
        {"old.pagefile.sys", C::Program},
        // ambiguous and short extensions
        {"a.z", C::Archive},
        {"lib.a", C::Program},
        {"main.c", C::Source},
        {"main.h", C::Source},
        {"movie.ts", C::Video},
        {"slides.key", C::Document},
        {"x.obj", C::Source},
        {"x.m", C::Source},
        {"llama.gguf", C::AiModel},
        {"w.safetensors", C::AiModel},
        {"w.safetensorsx", C::Other},
        {"disk.qcow2", C::DiskImage},
        {"song.MIDI", C::Audio},
        {"clip.braw", C::Video},
        {"file.xyz", C::Other},
        {"caf\xc3\xa9.MP3", C::Audio},
        {"bad\xff.png", C::Image},
    };
    for (const Case& c : cases) EXPECT_EQ(category_of(c.name), c.expected) << c.name;
}

TEST(Categories, KindNames) {
    struct Case {
        const char* name;
        bool is_dir;
        const char* expected;
    };
    // is_dir outweighs the extension, so a folder named a.mp4 is a Folder. The last row's literal
    // is split before the e, which would otherwise be taken as a further hex digit of \x9f; its ß
    // becomes SS in capitals, so the text may grow.
    const Case cases[] = {
        {"Movies", true, "Folder"},
        {"a.mp4", true, "Folder"},
        {"clip.mp4", false, "MP4 video"},
        {"Photo.jpg", false, "JPG image"},
        {"llama.gguf", false, "GGUF AI model"},
        {"data.bin", false, "BIN file"},
        {"pagefile.sys", false, "SYS file"},
        {"driver.sys", false, "SYS program"},
        {"a.tar.gz", false, "GZ archive"},
        {"image.vhdx", false, "VHDX disk image"},
        {"README", false, "File"},
        {".bashrc", false, "File"},
        {"notes.", false, "File"},
        {"x.stra\xc3\x9f" "e", false, "STRASSE file"},
    };
    for (const Case& c : cases) EXPECT_EQ(kind_name(c.name, c.is_dir), c.expected) << c.name;
}

TEST(Categories, MediaKinds) {
    struct Case {
        const char* name;
        std::optional<MediaKind> expected;
    };
    const Case cases[] = {
        {"REPORT.PDF", MediaKind::Pdf},
        {"song.FLAC", MediaKind::Audio},
        {"clip.ogv", std::nullopt},
        {"x.mxf", MediaKind::Video},
        {"a.m2ts", MediaKind::Video},
        {"a.ts", std::nullopt},
        {"a.mid", std::nullopt},
        {"a.opus", MediaKind::Audio},
        {"pdf", std::nullopt},
        {".pdf", std::nullopt},
        {"a.pdfx", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(media_kind(c.name), c.expected) << c.name;
}

TEST(Categories, MaskBits) {
    EXPECT_EQ(category_bit(FileCategory::Audio), 1u);
    EXPECT_EQ(category_bit(FileCategory::Other), 1u << 9);
    // An empty mask means no filter: DiskImage passes although its bit is not set.
    EXPECT_TRUE(category_in_mask(0, FileCategory::DiskImage));
    EXPECT_TRUE(category_in_mask(category_bit(FileCategory::Other), FileCategory::Other));
    EXPECT_FALSE(category_in_mask(category_bit(FileCategory::Other), FileCategory::Image));
}

}  // namespace
}  // namespace quill
