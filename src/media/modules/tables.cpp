#include "media/modules/tables.hpp"

#include "media/modules/av.h"
#include "media/modules/exr.h"
#include "media/modules/pdf.h"
#include "platform/module.hpp"

namespace quill {
namespace {

// The module's table of this kind, when it is of the version built here.
template <class Table>
Result<const Table*> typed(Result<const void*> loaded, std::uint32_t version, std::string_view what) {
    if (!loaded) return std::unexpected(loaded.error());
    const auto* table = static_cast<const Table*>(*loaded);
    if (table->version != version)
        return fail("The " + std::string(what) + " installed is of another version of the program.");
    return table;
}

}  // namespace

Result<const QuillAvTable*> av_table() {
    constexpr std::string_view what = "video and sound decoder";
    return typed<QuillAvTable>(platform::module_table("libquillaton-av.so", "quill_av_table", what),
                               QUILL_AV_TABLE_VERSION, what);
}

Result<const QuillPdfTable*> pdf_table() {
    constexpr std::string_view what = "PDF renderer";
    return typed<QuillPdfTable>(platform::module_table("libquillaton-pdf.so", "quill_pdf_table", what),
                                QUILL_PDF_TABLE_VERSION, what);
}

Result<const QuillExrTable*> exr_table() {
    constexpr std::string_view what = "OpenEXR reader";
    return typed<QuillExrTable>(platform::module_table("libquillaton-exr.so", "quill_exr_table", what),
                                QUILL_EXR_TABLE_VERSION, what);
}

}  // namespace quill
