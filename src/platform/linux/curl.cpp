#include "platform/curl.hpp"

#include "platform/module.hpp"

namespace quill::platform {

Result<const QuillCurlTable*> curl_calls() {
    static const Result<const QuillCurlTable*> calls = []() -> Result<const QuillCurlTable*> {
        constexpr std::string_view what = "web client";
        auto loaded = module_table("libquillaton-curl.so", "quill_curl_table", what);
        if (!loaded) return std::unexpected(loaded.error());
        const auto* table = static_cast<const QuillCurlTable*>(*loaded);
        if (table->version != QUILL_CURL_TABLE_VERSION)
            return fail("The web client installed is of another version of the program.");
        if (table->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return fail("The web client couldn't start.");
        return table;
    }();
    return calls;
}

}  // namespace quill::platform
