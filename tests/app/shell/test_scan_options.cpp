/*
 * Checks how saved settings, a command-line choice and the current time become the options of one
 * scan; the time is passed in, so the age cutoff can be compared exactly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell/scan_options.hpp"

namespace quill {
namespace {

TEST(SettingsScanOptions, ListsAreTrimmedLinesAndFoldersComparedExactly) {
    Settings s;
    // Carriage returns and tabs are trimmed like spaces, blank lines vanish, and trailing slashes
    // go except for "/" itself.
    s.exclude_folders = "  /data/Old/ \n\n/proc\r\n\t\n/\n/mnt/x//";
    s.exclude_files = " *.tmp \n~$*\n\n";
    s.include_files = "";
    s.min_file_size = 1500;
    s.max_age_days = 2;
    s.threads = 7;
    s.one_file_system = true;
    s.skip_hidden = true;
    const auto options = scan_options_from_settings(s, true, 1'000'000);
    EXPECT_EQ(options.exclude_folders, (std::vector<std::string>{"/data/Old", "/proc", "/", "/mnt/x"}));
    EXPECT_EQ(options.exclude_files, (std::vector<std::string>{"*.tmp", "~$*"}));
    EXPECT_TRUE(options.include_files.empty());
    EXPECT_EQ(options.min_size, 1500u);
    // Two days are 172,800 seconds, so the cutoff is 827,200.
    EXPECT_EQ(options.age_cutoff, 1'000'000 - 2 * 86'400);
    EXPECT_EQ(options.threads, 7u);
    EXPECT_FALSE(options.one_file_system);  // "--all-fs" crosses into other file systems
    EXPECT_TRUE(options.skip_hidden);

    // Zero days means no age limit: the cutoff is 0, not the current time.
    s.max_age_days = 0;
    s.one_file_system = false;
    const auto off = scan_options_from_settings(s, false, 1'000'000);
    EXPECT_EQ(off.age_cutoff, 0);
    EXPECT_FALSE(off.one_file_system);
    s.one_file_system = true;
    EXPECT_TRUE(scan_options_from_settings(s, false, 1'000'000).one_file_system);
}

}  // namespace
}  // namespace quill
