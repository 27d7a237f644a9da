// The system keychain for real: run by tests/servers/keychain_session.sh,
// once inside a private D-Bus session with an unlocked gnome-keyring
// (SystemKeychain), once with no session bus (NoKeychain), each with a
// throwaway home folder.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fsys/remote/mod/address.hpp"
#include "fsys/remote/mod/secrets.hpp"
#include "platform/keychain.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;

// Checks where a password ends up, with QUILL_KEYCHAIN deciding which tests run and which are
// skipped. In "session" mode secrets are written to the system keychain, read back and removed. In
// "none" mode the password may live only in this process, so the test searches the home folder for
// it and then starts its own program again in "child" mode, where the question must come up anew.
bool running_as(const char* mode) {
    const char* v = std::getenv("QUILL_KEYCHAIN");
    return v && std::string_view(v) == mode;
}

const ServerPath kServer{"bob", "keychain.test", 22, RemoteKind::Sftp, "/"};
// The accented letter takes two bytes in UTF-8, so the round trip also covers text outside ASCII.
constexpr const char* kSecret = "c0rrect-h0rse-\u00e9";

// Counts the questions and answers each with the secret, ticked to be kept.
int install_answering_handler(std::shared_ptr<int> asked) {
    // The handler owns a share of the counter, so the count stays valid for as long as the handler
    // is installed.
    set_prompt_handler(std::make_shared<PromptHandler>([asked](const RemoteQuestion&) {
        ++*asked;
        return RemoteAnswer{RemoteAnswer::Text{kSecret, true}};
    }));
    return 0;
}

// Reads the bytes unchanged and looks for the secret anywhere in them. A file that can't be opened
// reads as empty and gives false.
bool file_holds(const fs::path& p, const std::string& needle) {
    std::ifstream in(p, std::ios::binary);
    const std::string body((std::istreambuf_iterator<char>(in)), {});
    return body.find(needle) != std::string::npos;
}

TEST(SystemKeychain, WritesReadsAndRemoves) {
    if (!running_as("session")) GTEST_SKIP() << "runs inside keychain_session.sh";
    const std::string account = account_text(kServer);
    // Goes to the platform layer directly and stops here if the keyring refuses, so that the later
    // checks don't fail for that reason.
    ASSERT_TRUE(platform::keychain_store(account, kSecret)) << "the private keyring didn't take the secret";
    EXPECT_EQ(keychain_read(account), kSecret);
    // Writing to an account that already has a secret replaces it.
    ASSERT_TRUE(keychain_write(account, "second"));
    EXPECT_EQ(keychain_read(account), "second");
    EXPECT_FALSE(keychain_read("sftp://other@keychain.test:22"));
    keychain_remove(account);
    EXPECT_FALSE(keychain_read(account));
    keychain_remove(account);  // removing what isn't there is fine
}

TEST(SystemKeychain, AKeptPasswordIsFoundWithoutAQuestion) {
    if (!running_as("session")) GTEST_SKIP() << "runs inside keychain_session.sh";
    auto asked = std::make_shared<int>(0);
    install_answering_handler(asked);
    ServerPath s = kServer;
    // A host of its own keeps this account apart from the one in the test above.
    s.host = "kept.test";
    EXPECT_EQ(password_for(s, std::nullopt), kSecret);
    EXPECT_EQ(*asked, 1);
    EXPECT_EQ(keychain_read(account_text(s)), kSecret);
    // The address has no port, yet it must lead to the account that account_text made for the same
    // server.
    forget_saved_password("sftp://bob@kept.test");
    EXPECT_FALSE(keychain_read(account_text(s)));
    set_prompt_handler(nullptr);
}

TEST(NoKeychain, NothingIsSavedAndTheNextRunAsksAgain) {
    if (!running_as("none") && !running_as("child")) GTEST_SKIP() << "runs from keychain_session.sh";
    auto asked = std::make_shared<int>(0);
    install_answering_handler(asked);
    EXPECT_EQ(password_for(kServer, std::nullopt), kSecret);
    EXPECT_EQ(*asked, 1);
    // The child has shown what it was started for, a question asked from empty memory. Going on
    // would make it fork a child of its own.
    if (running_as("child")) {
        set_prompt_handler(nullptr);
        return;
    }
    auto refused = keychain_write("sftp://x@y:22", "z");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message.starts_with("The system keychain didn't take it: ")) << refused.error().message;
    EXPECT_FALSE(keychain_read(account_text(kServer)));
    // This run keeps it in memory.
    EXPECT_EQ(password_for(kServer, std::nullopt), kSecret);
    // The count is still 1, so the second password came from memory.
    EXPECT_EQ(*asked, 1);
    // No file under the home folder holds it.
    const char* home = std::getenv("HOME");
    ASSERT_TRUE(home);
    for (const auto& e : fs::recursive_directory_iterator(home))
        if (e.is_regular_file()) {
            EXPECT_FALSE(file_holds(e.path(), kSecret)) << e.path();
        }
    // A new process asks again.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Replacing the program drops the remembered password, which a plain fork would have copied.
    // If the replacement fails, 127 is returned and the check on the status fails.
    if (child == 0) {
        ::setenv("QUILL_KEYCHAIN", "child", 1);
        ::execl("/proc/self/exe", "test_remote_keychain", "--gtest_filter=NoKeychain.*", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child ends with 0 only if its own checks passed, including the one that it asked exactly
    // once.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    set_prompt_handler(nullptr);
}

}  // namespace
}  // namespace quill
