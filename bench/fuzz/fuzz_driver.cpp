// One outside file handed to the program's own reader for its format, the
// way the program itself reads it, so bench/fuzz/run.sh can run mutated
// files one child at a time and count what crashes, hangs or grows.
//
//   bench_fuzz_driver FORMAT FILE   read FILE as FORMAT; exit 0 when the
//                                   reader answered (a result or its own
//                                   sentence), 2 on a bad command line
//   bench_fuzz_driver --seeds DIR   write the seeds this program makes
//                                   itself (PNG, EXR, float TIFF, PDF, DPX)
//
// FORMAT is one of:
//   picture   the preview and the thumbnail of a picture of any kind the
//             program decodes (PNG, JPEG, GIF, BMP, TGA, HDR, WebP, TIFF,
//             QOI, PNM, ICO, EXR), its kind by its bytes, else its name
//   exr, dpx  a frame of the image-sequence player at full, half and
//             quarter size (EXR also through the picture preview)
//   pdf       the first page drawn as the preview draws it (with a fresh
//             thumbnail cache, so nothing is read from an earlier run)
//   cube      a LUT file loaded as the player loads it
//   help      a help page (and the same text as the contents) built into
//             a book, its headings and plain text, and a search
//   sites     a site file as Import reads it (either format, by its
//             contents), merged into an empty list and sent out again
//   archive   an archive's entry list and the listing of every folder in it
// With -v the driver prints the reader's answer.
#include <fmt/format.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/remote/siteimport.hpp"
#include "fsys/archive.hpp"
#include "help/book.hpp"
#include "help/page.hpp"
#include "media/picture.hpp"
#include "media/preview_kind.hpp"
#include "media/sequence/frame.hpp"
#include "media/sequence/lut.hpp"
#include "media/shell_thumb.hpp"
#include "media/media_fixtures.hpp"
#include "media/picture_fixtures.hpp"
#include "media/sequence/dpx_writer.hpp"

namespace {

bool verbose = false;

void say(const std::string& text) {
    if (verbose) std::printf("%s\n", text.c_str());
}

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::uint64_t file_size(const std::string& path) {
    std::error_code ec;
    const auto n = std::filesystem::file_size(path, ec);
    return ec ? 0 : n;
}

// The preview pane's picture (2048 on a side) and the thumbnail's (256).
void read_picture(const std::string& path) {
    const bool hdr = quill::preview_kind(path) == quill::PreviewKind::HdrImage;
    for (std::uint32_t edge : {2048u, 256u}) {
        auto pic = quill::image_thumbnail(path, hdr, file_size(path), edge);
        say(pic ? fmt::format("{} × {}: {}", pic->image_width, pic->image_height, pic->description) : pic.error());
    }
}

void read_frame(const std::string& path) {
    for (std::uint32_t scale : {1u, 2u, 4u}) {
        auto frame = quill::load_frame(path, scale);
        say(frame ? fmt::format("{} × {}: {}", frame->width, frame->height, frame->description) : frame.error());
    }
}

void read_pdf(const std::string& path) {
    const char* tmp = std::getenv("TMPDIR");
    std::string cache = fmt::format("{}/quill-fuzz-cache-XXXXXX", tmp && *tmp ? tmp : "/tmp");
    if (!::mkdtemp(cache.data())) return;
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    auto shot = quill::shell_thumbnail(path, 1024);
    say(shot ? fmt::format("{} × {}", shot->picture.width, shot->picture.height) : shot.error());
    std::error_code ec;
    std::filesystem::remove_all(cache, ec);
}

void read_cube(const std::string& path) {
    auto [sender, receiver] = quill::make_channel<quill::LutResult>();
    quill::load_lut_job(path, sender);
    auto lut = receiver.try_recv();
    if (!lut) return say("no answer");
    say(*lut ? fmt::format("{}: size {}", (**lut)->title, (**lut)->size) : lut->error());
}

void read_help(const std::string& path) {
    const std::string text = file_text(path);
    const std::string summary = "# Summary\n\n- [Page](page.md)\n";
    // As a page the contents link to, then as the contents themselves.
    for (int as_contents = 0; as_contents < 2; ++as_contents) {
        std::vector<quill::BookFile> pages;
        if (as_contents) pages = {{"SUMMARY.md", text}, {"page.md", summary}};
        else pages = {{"SUMMARY.md", summary}, {"page.md", text}};
        const quill::HelpBook book = quill::build_help_book(pages, {});
        std::size_t headings = 0;
        if (const quill::HelpPage* page = book.page(as_contents ? "SUMMARY.md" : "page.md")) {
            headings = page->headings.size();
            (void)quill::page_outline(*page);
            (void)quill::page_neighbours(book, "page.md");
        }
        const auto hits = book.search("the page");
        say(fmt::format("{} headings, {} hits", headings, hits.size()));
    }
}

void read_sites(const std::string& path) {
    auto imported = quill::import_site_file(path);
    if (!imported) return say(imported.error());
    std::vector<quill::SavedSite> sites;
    const std::size_t added = quill::merge_imported_sites(sites, imported->sites);
    say(quill::import_success_text(added, imported->notes));
    const quill::ExportedSites out = quill::export_filezilla(sites);
    say(fmt::format("exported {} ({} bytes)", out.written, out.document.size()));
}

void read_archive_listing(const std::string& path) {
    auto index = quill::read_archive(path);
    if (!index) return say(index.error().message);
    std::size_t folders = 0, rows = 0;
    std::vector<std::string> todo{""};
    while (!todo.empty() && folders < 100000) {
        const std::string inner = std::move(todo.back());
        todo.pop_back();
        auto list = quill::list_archive_folder(path, inner);
        ++folders;
        if (!list) continue;
        for (const auto& row : *list) {
            ++rows;
            if (row.is_dir) todo.push_back(inner.empty() ? row.name : inner + "/" + row.name);
        }
    }
    say(fmt::format("{} entries, {} folders listed, {} rows", (*index)->entry_count(), folders, rows));
}

void write_seeds(const std::string& dir) {
    namespace t = quill::testing;
    std::filesystem::create_directories(dir);
    const auto at = [&](const std::string& name) { return dir + "/" + name; };
    for (int channels : {1, 2, 3, 4})
        for (int bits : {8, 16}) {
            std::vector<std::uint16_t> samples(std::size_t(7) * 5 * channels);
            for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::uint16_t((i * 37) % (bits == 8 ? 256 : 65536));
            t::write_png(at(fmt::format("c{}b{}.png", channels, bits)), 7, 5, channels, bits, samples);
        }
    t::write_exr(at("flat.exr"), 9, 6, 0.5f, 1.5f, 0.25f, 1.0f);
    t::write_exr(at("wide.exr"), 33, 3, 4.0f, 0.0f, 0.125f, 0.5f);
    t::write_float_tiff(at("float.tiff"), 6, 4, 0.75f);
    t::write_pdf(at("page.pdf"), 200, 100);
    t::write_pdf(at("wide.pdf"), 600, 50);
    int n = 0;
    for (auto [bits, packing] : {std::pair{8, 1}, {10, 0}, {10, 1}, {12, 0}, {12, 2}, {16, 1}}) {
        t::DpxSpec s{.width = 5, .height = 3, .bits = std::uint8_t(bits), .packing = std::uint16_t(packing)};
        std::vector<std::uint32_t> samples(45);
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::uint32_t(i * 11 % (1u << (bits > 12 ? 12 : bits)));
        const auto bytes = t::make_dpx(s, samples);
        std::ofstream(at(fmt::format("s{}.dpx", n++)), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "-v") verbose = true, args.erase(args.begin());
    if (args.size() == 2 && args[0] == "--seeds") return write_seeds(args[1]), 0;
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: bench_fuzz_driver [-v] FORMAT FILE | --seeds DIR\n");
        return 2;
    }
    const std::string& format = args[0];
    const std::string& path = args[1];
    if (format == "picture") read_picture(path);
    else if (format == "exr") read_picture(path), read_frame(path);
    else if (format == "dpx") read_frame(path);
    else if (format == "pdf") read_pdf(path);
    else if (format == "cube") read_cube(path);
    else if (format == "help") read_help(path);
    else if (format == "sites") read_sites(path);
    else if (format == "archive") read_archive_listing(path);
    else {
        std::fprintf(stderr, "bench_fuzz_driver: no format %s\n", format.c_str());
        return 2;
    }
    std::fflush(stdout);
    // As the program ends: no static destructor races a worker still running.
    std::_Exit(0);
}
