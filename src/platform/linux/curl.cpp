#include "platform/curl.hpp"

#include "platform/module.hpp"

namespace quill::platform {

Result<const QuillCurlTable*> curl_calls() {
    static const Result<const QuillCurlTable*> calls = []() -> Result<const QuillCurlTable*> {
        auto table = module_table_of<QuillCurlTable>("libquillaton-curl.so", "quill_curl_table", "web client",
                                                     QUILL_CURL_TABLE_VERSION);
        if (table && (*table)->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            return fail("The web client couldn't start.");
        return table;
    }();
    return calls;
}

}  // namespace quill::platform
