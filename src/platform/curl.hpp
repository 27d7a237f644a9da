#pragma once
// Web requests go through libcurl, which lives in the module
// libquillaton-curl.so (its table: linux/modules/curl.h), loaded for the
// first request rather than at start.
#include "base/error.hpp"
#include "platform/linux/modules/curl.h"

namespace quill::platform {

// libcurl's calls, loaded and set up (curl_global_init) on the first call;
// later calls give the same table, or the same reason ("The web client
// (libquillaton-curl.so) couldn't be loaded: …") when it couldn't be
// loaded. Any thread.
Result<const QuillCurlTable*> curl_calls();

}  // namespace quill::platform
