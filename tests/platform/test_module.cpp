// Modules loaded on first use: found beside the program or in the build
// folder, kept for the run, and a clear sentence when one can't be loaded.
#include <gtest/gtest.h>

#include "platform/curl.hpp"
#include "platform/module.hpp"

namespace quill::platform {
namespace {

TEST(Modules, AModuleOfTheBuildIsFoundOnceAndKept) {
    auto first = module_table("libquillaton-av.so", "quill_av_table", "video and sound decoder");
    ASSERT_TRUE(first) << first.error().message;
    auto again = module_table("libquillaton-av.so", "quill_av_table", "video and sound decoder");
    ASSERT_TRUE(again);
    EXPECT_EQ(*first, *again);
    EXPECT_FALSE(module_folders().empty());
}

// Each module the build makes loads with its own table.
TEST(Modules, EachModuleOfTheBuildGivesItsTable) {
    const struct {
        const char* file;
        const char* symbol;
    } modules[] = {
        {"libquillaton-av.so", "quill_av_table"},   {"libquillaton-pdf.so", "quill_pdf_table"},
        {"libquillaton-exr.so", "quill_exr_table"}, {"libquillaton-svg.so", "quill_svg_table"},
        {"libquillaton-curl.so", "quill_curl_table"}, {"libquillaton-secret.so", "quill_secret_table"},
    };
    for (const auto& m : modules) {
        auto table = module_table(m.file, m.symbol, "module under test");
        EXPECT_TRUE(table) << m.file << ": " << (table ? "" : table.error().message);
    }
}

// libcurl's calls come set up from their module, once for the run.
TEST(Modules, TheWebClientsCallsComeFromTheirModule) {
    auto calls = curl_calls();
    ASSERT_TRUE(calls) << calls.error().message;
    EXPECT_EQ((*calls)->version, QUILL_CURL_TABLE_VERSION);
    CURL* h = (*calls)->easy_init();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ((*calls)->easy_setopt(h, CURLOPT_URL, "http://127.0.0.1:1/"), CURLE_OK);
    (*calls)->easy_cleanup(h);
    EXPECT_EQ(*curl_calls(), *calls);
}

TEST(Modules, AModuleThatIsntThereIsASentenceEveryTime) {
    for (int i = 0; i < 2; ++i) {
        auto table = module_table("libquillaton-none.so", "quill_none_table", "test reader");
        ASSERT_FALSE(table);
        EXPECT_EQ(table.error().message,
                  "The test reader (libquillaton-none.so) couldn't be loaded: it isn't installed beside the program.");
    }
}

}  // namespace
}  // namespace quill::platform
