// The SVG module: every call into librsvg and cairo (and the libraries they
// pull in: pango, harfbuzz, gdk-pixbuf, …), behind the plain table of
// svg.h. Built as a library of its own that the program loads the first
// time an icon theme gives an SVG.
#include "platform/linux/modules/svg.h"

#include <librsvg/rsvg.h>
#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

int draw(const char* file, int size, std::uint8_t* rgba) {
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_file(file, &error);
    if (!handle) {
        if (error) g_error_free(error);
        return 0;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    RsvgRectangle viewport{0, 0, static_cast<double>(size), static_cast<double>(size)};
    const bool drawn = rsvg_handle_render_document(handle, cr, &viewport, &error);
    if (error) g_error_free(error);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const bool ok = drawn && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    if (ok) {
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                // Native-endian premultiplied ARGB words to straight RGBA.
                std::uint32_t v;
                std::memcpy(&v, data + y * stride + x * 4, 4);
                const std::uint8_t a = v >> 24;
                auto un = [a](std::uint32_t c) {
                    return static_cast<std::uint8_t>(a == 0 ? 0 : std::min<std::uint32_t>(255, (c * 255 + a / 2) / a));
                };
                std::uint8_t* p = rgba + (static_cast<std::size_t>(y) * size + x) * 4;
                p[0] = un((v >> 16) & 0xff);
                p[1] = un((v >> 8) & 0xff);
                p[2] = un(v & 0xff);
                p[3] = a;
            }
    }
    cairo_surface_destroy(surface);
    g_object_unref(handle);
    return ok ? 1 : 0;
}

constexpr QuillSvgTable kTable{.version = QUILL_SVG_TABLE_VERSION, .draw = draw};

}  // namespace

extern "C" __attribute__((visibility("default"))) const QuillSvgTable* quill_svg_table(void) { return &kTable; }
