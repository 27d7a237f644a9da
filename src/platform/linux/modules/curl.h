#pragma once
// The table of the libcurl module (libquillaton-curl.so): libcurl's own
// calls, as many as the WebDAV client and the update check make, so that
// the program itself links none of libcurl's libraries (some thirty: TLS,
// Kerberos, LDAP, HTTP/2, …) and loads them only for its first request.
#include <stdint.h>

#include <curl/curl.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QUILL_CURL_TABLE_VERSION 1u

struct QuillCurlTable {
    uint32_t version;
    CURLcode (*global_init)(long flags);
    CURL* (*easy_init)(void);
    void (*easy_cleanup)(CURL* handle);
    void (*easy_reset)(CURL* handle);
    CURLcode (*easy_setopt)(CURL* handle, CURLoption option, ...);
    CURLcode (*easy_perform)(CURL* handle);
    CURLcode (*easy_getinfo)(CURL* handle, CURLINFO info, ...);
    const char* (*easy_strerror)(CURLcode code);
    struct curl_slist* (*slist_append)(struct curl_slist* list, const char* text);
    void (*slist_free_all)(struct curl_slist* list);
    CURLU* (*url)(void);
    void (*url_cleanup)(CURLU* url);
    CURLUcode (*url_set)(CURLU* url, CURLUPart part, const char* content, unsigned int flags);
};

const struct QuillCurlTable* quill_curl_table(void);

#ifdef __cplusplus
}
#endif
