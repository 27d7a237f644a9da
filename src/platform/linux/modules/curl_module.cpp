// The libcurl module: libcurl's calls in one table (curl.h), built as a
// library of its own that the program loads for its first web request.
#include "platform/linux/modules/curl.h"

namespace {

constexpr QuillCurlTable kTable{
    .version = QUILL_CURL_TABLE_VERSION,
    .global_init = curl_global_init,
    .easy_init = curl_easy_init,
    .easy_cleanup = curl_easy_cleanup,
    .easy_reset = curl_easy_reset,
    .easy_setopt = curl_easy_setopt,
    .easy_perform = curl_easy_perform,
    .easy_getinfo = curl_easy_getinfo,
    .easy_strerror = curl_easy_strerror,
    .slist_append = curl_slist_append,
    .slist_free_all = curl_slist_free_all,
    .url = curl_url,
    .url_cleanup = curl_url_cleanup,
    .url_set = curl_url_set,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const QuillCurlTable* quill_curl_table(void) { return &kTable; }
