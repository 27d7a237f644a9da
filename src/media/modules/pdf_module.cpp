// The PDF module: every call into poppler, behind the plain table of pdf.h.
// Built as a library of its own that the program loads on first use.
#include "media/modules/pdf.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

namespace {

void quiet_poppler(const std::string&, void*) {}

// The sentence for the user when the page can't be drawn, else empty.
std::string draw_first_page(const char* path, std::uint32_t size, QuillPictureRoom room, void* context) {
    // A damaged file makes poppler report every repair it tries; none of it is for the user.
    poppler::set_debug_error_function(quiet_poppler, nullptr);
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path));
    if (!doc) return "Couldn't draw the PDF: it couldn't be opened (it may be damaged)";
    if (doc->is_locked()) return "Couldn't draw the PDF: it is password-protected";
    if (doc->pages() < 1) return "Couldn't draw the PDF: it has no pages";
    std::unique_ptr<poppler::page> page(doc->create_page(0));
    if (!page) return "Couldn't draw the PDF: its first page couldn't be read";
    const poppler::rectf box = page->page_rect();
    double pw = box.width(), ph = box.height();
    if (page->orientation() == poppler::page::landscape || page->orientation() == poppler::page::seascape)
        std::swap(pw, ph);
    if (!(pw > 0) || !(ph > 0)) return "Couldn't draw the PDF: its first page is empty";
    // Taller than wide: the height is the size; else the width.
    const bool portrait = ph > pw;
    const double dpi = 72.0 * size / (portrait ? ph : pw);
    const int w = portrait ? std::max(1, static_cast<int>(std::lround(pw * dpi / 72.0))) : static_cast<int>(size);
    const int h = portrait ? static_cast<int>(size) : std::max(1, static_cast<int>(std::lround(ph * dpi / 72.0)));
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_paper_color(0xFFFFFFFF);
    renderer.set_image_format(poppler::image::format_argb32);
    const poppler::image img = renderer.render_page(page.get(), dpi, dpi, 0, 0, w, h);
    const std::string undrawn = "Couldn't draw the PDF: the page couldn't be drawn";
    if (!img.is_valid() || img.width() <= 0 || img.height() <= 0) return undrawn;
    std::uint32_t width = 0, height = 0;
    std::uint8_t* pixels = room(context, static_cast<std::uint32_t>(img.width()),
                                static_cast<std::uint32_t>(img.height()), &width, &height);
    if (!pixels || width != static_cast<std::uint32_t>(img.width()) || height != static_cast<std::uint32_t>(img.height()))
        return undrawn;
    const char* data = img.const_data();
    for (std::uint32_t y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint8_t*>(data + std::size_t(y) * img.bytes_per_row());
        for (std::uint32_t x = 0; x < width; ++x) {
            // Premultiplied BGRA in memory; the paper is opaque.
            std::uint8_t* d = pixels + (std::size_t(y) * width + x) * 4;
            d[0] = row[x * 4 + 2];
            d[1] = row[x * 4 + 1];
            d[2] = row[x * 4 + 0];
            d[3] = row[x * 4 + 3];
        }
    }
    return {};
}

int first_page(const char* path, std::uint32_t size, QuillPictureRoom room, void* context, char* why,
               std::size_t why_size) {
    std::string sentence;
    try {
        sentence = draw_first_page(path, size, room, context);
    } catch (const std::exception&) {
        sentence = "Couldn't draw the PDF: the page couldn't be drawn";
    }
    if (sentence.empty()) return 1;
    if (why && why_size > 0) std::snprintf(why, why_size, "%s", sentence.c_str());
    return 0;
}

constexpr QuillPdfTable kTable{.version = QUILL_PDF_TABLE_VERSION, .first_page = first_page};

}  // namespace

extern "C" __attribute__((visibility("default"))) const QuillPdfTable* quill_pdf_table(void) { return &kTable; }
