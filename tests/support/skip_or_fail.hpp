#pragma once
// A test that can't run on this machine (its server, tool or privilege is
// missing) skips on a developer's machine; in CI (CI=true, as .ci/run is
// run) it fails with the same reason, so a missing install step never
// shows as a green run.
//
//   if (!fs::exists("/usr/sbin/sshd")) QUILL_SKIP_OR_FAIL() << "needs openssh-server";
#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace quill::testing {

// Whether this run is CI's, where nothing may skip.
inline bool in_ci() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string_view(ci) == "true";
}

}  // namespace quill::testing

// Streams its reason like GTEST_SKIP(), which it is outside CI.
#define QUILL_SKIP_OR_FAIL()                                                                                 \
    return ::testing::internal::AssertHelper(::quill::testing::in_ci() ? ::testing::TestPartResult::kFatalFailure \
                                                                       : ::testing::TestPartResult::kSkip,        \
                                             __FILE__, __LINE__,                                                  \
                                             ::quill::testing::in_ci()                                            \
                                                 ? "can't run here, and under CI=true nothing may skip"           \
                                                 : "") = ::testing::Message()
