// Passwords and passphrases from memory, the keychain or the user, over a
// keychain kept in the test and a scripted question handler; key files are
// made with ssh-keygen.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "fsys/remote/mod/address.hpp"
#include "fsys/remote/mod/secrets.hpp"
#include "support/fake_remote_fs.hpp"
#include "support/memory_keychain.hpp"
#include "support/temp_folder.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempFolder;

using testing::MemoryKeychain;

// The shared setup hands the process an in-memory keychain and a question handler that replays
// `answers`. A test fills both before it calls the code, then checks `questions` and
// `keychain->reads` to see which source the password came from.
class Secrets : public ::testing::Test {
protected:
    void SetUp() override {
        set_keychain_store(keychain);
        // The handler notes the question before it looks for an answer, so a cancelled question
        // still counts in `questions`. An empty queue cancels instead of waiting, which keeps an
        // unexpected question from hanging the test. The lock lets questions come from several
        // threads.
        set_prompt_handler(std::make_shared<PromptHandler>([this](const RemoteQuestion& q) {
            std::lock_guard g(lock);
            questions.push_back(q);
            if (answers.empty()) return RemoteAnswer::cancel();
            RemoteAnswer a = answers.front();
            answers.pop_front();
            return a;
        }));
        // `server` leaves the port out and `account` writes it as 22. Both name one account, and
        // `account` is the key under which its password is kept in memory and in the keychain.
        server = *parse_server_path(fmt::format("sftp://u@{}/", testing::test_host()));
        account = fmt::format("sftp://u@{}:22", testing::test_host());
    }
    // The handler captures `this`, so it has to be taken out before the fixture goes, or a later
    // question would reach a dead object.
    void TearDown() override {
        set_prompt_handler(nullptr);
        set_keychain_store(nullptr);
    }
    static RemoteAnswer text(std::string value, bool remember = false) {
        return RemoteAnswer{RemoteAnswer::Text{std::move(value), remember}};
    }
    // Reads the flag from either kind of secret question. `at` and `std::get` throw for a missing
    // question or one of another kind, which fails the test.
    bool again(std::size_t i) const {
        if (const auto* p = std::get_if<RemoteQuestion::Password>(&questions.at(i).value)) return p->again;
        return std::get<RemoteQuestion::Passphrase>(questions.at(i).value).again;
    }

    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
    std::mutex lock;
    std::vector<RemoteQuestion> questions;
    std::deque<RemoteAnswer> answers;
    ServerPath server;
    std::string account;
};

// The "@" stays even with an empty user, and the port is written even when it is the usual 22, so
// one account has one spelling as a key.
TEST_F(Secrets, AccountTextsWriteThePortAndAnEmptyUser) {
    EXPECT_EQ(account_text(ServerPath{"", "h", 22, RemoteKind::Sftp, "/"}), "sftp://@h:22");
    EXPECT_EQ(account_text(ServerPath{"me", "h", 8443, RemoteKind::Davs, "/x"}), "davs://me@h:8443");
}

TEST_F(Secrets, AStoredPasswordIsUsedWithoutAQuestionAndReadAgainEachTime) {
    keychain->entries[account] = "kept";
    EXPECT_EQ(password_for(server, std::nullopt), "kept");
    EXPECT_EQ(password_for(server, std::nullopt), "kept");
    // Two reads for two calls show that a password found in the keychain isn't copied into memory.
    EXPECT_EQ(keychain->reads, 2);
    EXPECT_TRUE(questions.empty());
}

TEST_F(Secrets, ARefusedStoredPasswordIsDeletedAndTheQuestionSaysSo) {
    keychain->entries[account] = "old";
    answers.push_back(text("new"));
    // The second argument is the password the server has just refused. It equals the stored one,
    // so the entry goes and the user is asked.
    EXPECT_EQ(password_for(server, std::string("old")), "new");
    EXPECT_FALSE(keychain->entries.contains(account));
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(again(0));
    EXPECT_EQ(std::get<RemoteQuestion::Password>(questions[0].value).server, server.root_text());
    // This run's copy now answers.
    EXPECT_EQ(password_for(server, std::nullopt), "new");
    // The count stays at one although `text("new")` didn't ask to be remembered: that flag
    // concerns the keychain, not this run's copy.
    EXPECT_EQ(questions.size(), 1u);

    // A different stored secret is left alone and not used.
    keychain->entries[account] = "other";
    answers.push_back(text("typed"));
    // The refused "new" is the copy in memory and the keychain holds "other", so nothing stored
    // matches the refused text and the entry must survive.
    EXPECT_EQ(password_for(server, std::string("new")), "typed");
    EXPECT_EQ(keychain->entries[account], "other");
}

// The user asks for the password to be kept, but the save fails. That must not lose the typed
// password: the second call gets it from memory without a new question.
TEST_F(Secrets, AKeychainThatRefusesStillLeavesThePasswordForThisRun) {
    keychain->refuse = true;
    answers.push_back(text("pw", true));
    EXPECT_EQ(password_for(server, std::nullopt), "pw");
    EXPECT_TRUE(keychain->entries.empty());
    EXPECT_EQ(password_for(server, std::nullopt), "pw");
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_EQ(save_to_keychain("a", "b").error().message,
              "The system keychain didn't take it: The collection is locked.");
    keychain->refuse = false;
    // An empty password is a real value, distinct from having none: it is returned, saved and
    // cached as "".
    answers.push_back(text("", true));
    EXPECT_EQ(password_for(server, std::string("pw")), "");
    EXPECT_EQ(keychain->entries[account], "");
    EXPECT_EQ(cached_password(account), "");
}

// Parsing the address is what puts the password into memory, with %3A decoded to a colon. Zero
// keychain reads show that memory is asked first. The path /x plays no part in the account.
TEST_F(Secrets, APasswordTypedIntoAnAddressIsUsedWithoutAQuestion) {
    ASSERT_TRUE(parse_server_url(fmt::format("sftp://u:s%3Acret@{}/x", testing::test_host())));
    EXPECT_EQ(password_for(server, std::nullopt), "s:cret");
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(keychain->reads, 0);
}

TEST_F(Secrets, CancellingGivesNothing) {
    // No answer is queued, so the handler cancels.
    EXPECT_FALSE(password_for(server, std::nullopt));
    answers.push_back(RemoteAnswer{RemoteAnswer::Yes{true}});  // not an answer to a password question
    EXPECT_FALSE(password_for(server, std::nullopt));
    EXPECT_FALSE(cached_password(account));
}

// The local path "/home/u" names no account and deletes nothing. The server address does, whatever
// path follows the port, and the copy in memory then answers.
TEST_F(Secrets, ForgettingASavedPasswordLeavesThisRunsCopy) {
    keychain->entries[account] = "kept";
    remember_password(account, "cached");
    forget_saved_password("/home/u");
    EXPECT_TRUE(keychain->entries.contains(account));
    forget_saved_password(fmt::format("sftp://u@{}:22/x", testing::test_host()));
    EXPECT_FALSE(keychain->entries.contains(account));
    EXPECT_EQ(password_for(server, std::nullopt), "cached");
}

// `most` holds the highest number of handlers seen running together. The sleep keeps the first
// question open long enough for the second thread to overlap it if questions weren't queued.
TEST_F(Secrets, QuestionsComeOneAtATime) {
    std::atomic<int> open{0}, most{0};
    set_prompt_handler(std::make_shared<PromptHandler>([&](const RemoteQuestion&) {
        most = std::max(most.load(), ++open);
        std::this_thread::sleep_for(30ms);
        --open;
        return text("x");
    }));
    // The users differ so that the answer for one account can't serve the other, and both threads
    // have to ask.
    const ServerPath a{"a", testing::test_host(), 22, RemoteKind::Sftp, "/"}, b{"b", testing::test_host(), 22, RemoteKind::Sftp, "/"};
    std::thread one([&] { EXPECT_EQ(password_for(a, std::nullopt), "x"); });
    std::thread two([&] { EXPECT_EQ(password_for(b, std::nullopt), "x"); });
    one.join();
    two.join();
    EXPECT_EQ(most.load(), 1);
}

// The time limit catches a question that waits for a handler to turn up instead of giving up.
TEST_F(Secrets, WithoutAHandlerEveryQuestionIsCancelledAtOnce) {
    set_prompt_handler(nullptr);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ask_user(RemoteQuestion{RemoteQuestion::Unencrypted{"ftp://h"}}).is_yes());
    EXPECT_FALSE(password_for(server, std::nullopt));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

// Adds two real key files, one locked with the passphrase "pw" and one without a passphrase.
class KeyFiles : public Secrets {
protected:
    void SetUp() override {
        Secrets::SetUp();
        locked = folder.str() + "/locked";
        open = folder.str() + "/open";
        ASSERT_EQ(std::system(fmt::format("ssh-keygen -q -t ed25519 -N pw -f '{}' >/dev/null", locked).c_str()), 0);
        ASSERT_EQ(std::system(fmt::format("ssh-keygen -q -t ed25519 -N '' -f '{}' >/dev/null", open).c_str()), 0);
    }
    TempFolder folder;
    std::string locked, open;
};

// `locked` in the error separates a key that needs a passphrase from a file that is missing or
// isn't a private key. Asking the user can help in the first case alone, so the others end without
// a question.
TEST_F(KeyFiles, AnOpenKeyNeedsNobody) {
    EXPECT_TRUE(key_passphrase_for(open));
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(keychain->reads, 0);
    EXPECT_FALSE(read_key_file(folder.str() + "/none", std::nullopt).error().locked);
    EXPECT_FALSE(read_key_file(open + ".pub", std::nullopt).error().locked);
    EXPECT_FALSE(key_passphrase_for(folder.str() + "/none"));
    EXPECT_TRUE(questions.empty());
}

TEST_F(KeyFiles, WrongPassphrasesAskAgainUntilCancelled) {
    EXPECT_TRUE(read_key_file(locked, std::nullopt).error().locked);
    // Three wrong passphrases and a cancel make four questions. The first isn't marked as a
    // repeat, the other three are, and none of the wrong texts may stay in memory or in the
    // keychain.
    answers = {text("a"), text("b"), text("c"), RemoteAnswer::cancel()};
    EXPECT_FALSE(key_passphrase_for(locked));
    ASSERT_EQ(questions.size(), 4u);
    EXPECT_FALSE(again(0));
    EXPECT_TRUE(again(1) && again(2) && again(3));
    EXPECT_EQ(std::get<RemoteQuestion::Passphrase>(questions[0].value).key_file, locked);
    EXPECT_FALSE(cached_password("ssh-key:" + locked));
    EXPECT_TRUE(keychain->entries.empty());
}

TEST_F(KeyFiles, AStaleStoredPassphraseGoesAndTheRightOneIsKept) {
    keychain->entries["ssh-key:" + locked] = "stale";
    answers = {text("pw", true)};
    EXPECT_TRUE(key_passphrase_for(locked));
    ASSERT_EQ(questions.size(), 1u);
    // The stale passphrase came from the keychain, not from the user, so the first question must
    // not claim that a typed one was wrong.
    EXPECT_FALSE(again(0));
    EXPECT_EQ(keychain->entries["ssh-key:" + locked], "pw");
    EXPECT_EQ(cached_password("ssh-key:" + locked), "pw");
    EXPECT_TRUE(key_passphrase_for(locked));  // from memory now
    EXPECT_EQ(questions.size(), 1u);
}

}  // namespace
}  // namespace quill
