/*
 * Gives the program typed access to the three modules' tables. Each function passes the library's
 * file name, its entry's name, a readable name and the table version from the module's header to
 * one shared loader, so these strings must match what the modules are built as and export.
 */
#include "media/modules/tables.hpp"

#include "media/modules/av.h"
#include "media/modules/exr.h"
#include "media/modules/pdf.h"
#include "platform/module.hpp"

namespace quill {

Result<const QuillAvTable*> av_table() {
    constexpr std::string_view what = "video and sound decoder";
    return platform::module_table_of<QuillAvTable>("libquillaton-av.so", "quill_av_table", what,
                                                  QUILL_AV_TABLE_VERSION);
}

Result<const QuillPdfTable*> pdf_table() {
    constexpr std::string_view what = "PDF renderer";
    return platform::module_table_of<QuillPdfTable>("libquillaton-pdf.so", "quill_pdf_table", what,
                                                   QUILL_PDF_TABLE_VERSION);
}

Result<const QuillExrTable*> exr_table() {
    constexpr std::string_view what = "OpenEXR reader";
    return platform::module_table_of<QuillExrTable>("libquillaton-exr.so", "quill_exr_table", what,
                                                   QUILL_EXR_TABLE_VERSION);
}

}  // namespace quill
