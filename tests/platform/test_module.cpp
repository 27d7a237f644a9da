// Modules loaded on first use: found beside the program or in the build
// folder, kept for the run, and a clear sentence when one can't be loaded.
#include <gtest/gtest.h>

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
