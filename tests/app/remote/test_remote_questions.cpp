// The questions of the remote layer's workers: the bridge on its own (a
// test thread plays the interface), then the "remote-ask" dialog in the
// frames of the whole application, headless.
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <imgui.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "app/app.hpp"
#include "app/frames_until.hpp"
#include "support/channel_wait.hpp"
#include "app/remote/questions.hpp"
#include "fsys/remote/mod/connections.hpp"
#include "fsys/remote/mod/listing_cache.hpp"
#include "fsys/remote/mod/secrets.hpp"
#include "gui/harness.hpp"

namespace quill {
namespace {

using namespace std::chrono_literals;

RemoteQuestion password(std::string server) { return RemoteQuestion{RemoteQuestion::Password{std::move(server), false}}; }

// Gives an empty text for the other kinds of question, so a wrong kind fails the comparison
// without an exception.
std::string server_of(const RemoteQuestion& q) {
    if (auto* p = std::get_if<RemoteQuestion::Password>(&q.value)) return p->server;
    return {};
}

// Plays the interface's part of picking up a question; empty if none arrives in time.
std::optional<AskedQuestion> take(Receiver<AskedQuestion>& rx, std::chrono::milliseconds within) {
    return testing::wait_for_message(rx, within);
}

TEST(QuestionBridge, OneQuestionAtATime) {
    Receiver<AskedQuestion> rx = install_prompt_handler(nullptr, 10s);
    // ask_user blocks until it has its reply, so it runs on a thread of its own while the test
    // thread answers. The future of std::async waits in its destructor, so a question left open
    // also holds up the end of the test.
    auto first = std::async(std::launch::async, [] { return ask_user(password("sftp://a@one")); });
    auto asked = take(rx, 2s);
    ASSERT_TRUE(asked);
    auto second = std::async(std::launch::async, [] { return ask_user(password("sftp://a@two")); });
    EXPECT_FALSE(take(rx, 100ms)) << "the second question waits for the first one's reply";
    std::vector<SavedSite> sites;
    // Built by hand as the dialog would hold it. The reply slot is shared with the waiting worker,
    // so answering through it wakes that worker.
    PendingQuestion pending{asked->reply, std::make_unique<SecretBuffer>(), asked->question};
    answer_question(pending, RemoteAnswer{RemoteAnswer::Text{"pw", true}}, sites);
    const RemoteAnswer got = first.get();
    ASSERT_TRUE(std::holds_alternative<RemoteAnswer::Text>(got.value));
    EXPECT_EQ(std::get<RemoteAnswer::Text>(got.value).value, "pw");
    EXPECT_TRUE(std::get<RemoteAnswer::Text>(got.value).remember);
    auto next = take(rx, 2s);
    ASSERT_TRUE(next);
    // Both servers have to turn up, once each; the check takes them in either order.
    const std::string servers = server_of(asked->question) + " " + server_of(next->question);
    EXPECT_TRUE(servers == "sftp://a@one sftp://a@two" || servers == "sftp://a@two sftp://a@one") << servers;
    next->reply->reply(RemoteAnswer::cancel());
    EXPECT_FALSE(second.get().is_yes());
    // The handler is shared by the whole process, so each test that installs one takes it away
    // again.
    set_prompt_handler(nullptr);
}

TEST(QuestionBridge, AnUnansweredQuestionRunsOutAndItsLateReplyIsDropped) {
    // The short limit holds for both questions of this test: the first is left to run out, and the
    // second has to be answered within it.
    Receiver<AskedQuestion> rx = install_prompt_handler(nullptr, 60ms);
    auto first = std::async(std::launch::async, [] { return ask_user(password("sftp://a@slow")); });
    auto shown = take(rx, 2s);
    ASSERT_TRUE(shown);
    // Returns only when the limit is over, so from here on the first question is surely closed,
    // although the test still holds its slot.
    const RemoteAnswer gave = first.get();  // the worker went on as after Cancel
    EXPECT_TRUE(std::holds_alternative<RemoteAnswer::Cancel>(gave.value));
    auto second = std::async(std::launch::async, [] { return ask_user(password("sftp://a@next")); });
    // The old slot is used while the second question is under way: the late text must not become
    // the answer to that one. The result tells whether a worker was still waiting.
    EXPECT_FALSE(shown->reply->reply(RemoteAnswer{RemoteAnswer::Text{"late", false}})) << "nobody waits for it";
    auto next = take(rx, 2s);
    ASSERT_TRUE(next);
    EXPECT_EQ(server_of(next->question), "sftp://a@next");
    EXPECT_TRUE(next->reply->reply(RemoteAnswer{RemoteAnswer::Yes{false}}));
    EXPECT_TRUE(second.get().is_yes());
    set_prompt_handler(nullptr);
}

TEST(QuestionBridge, ADroppedInterfaceAnswersAtOnce) {
    {
        // The receiver is gone at the closing brace, while the handler stays installed: that is
        // the state of an interface that has shut down.
        Receiver<AskedQuestion> rx = install_prompt_handler(nullptr, 10s);
    }
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(ask_user(password("sftp://a@gone")).is_yes());
    // Well below the 10 s limit of the handler, so an answer that came only by running out of time
    // would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    set_prompt_handler(nullptr);
}

TEST(QuestionBridge, ConnectAnywayMarksTheSavedSitesOfThatServer) {
    // The first two are the same user on the same server, since 21 is FTP's usual port and may be
    // written out or left off. The third is another host and has to stay as it is.
    std::vector<SavedSite> sites = {{.url = "ftp://bob@plain.test/a"}, {.url = "ftp://bob@plain.test:21/b"},
                                    {.url = "ftp://other.test/"}};
    // No worker waits on this slot: the test looks only at what the answer does to the saved sites
    // and the settings.
    auto slot = std::make_shared<ReplySlot>();
    PendingQuestion p{slot, std::make_unique<SecretBuffer>(),
                      RemoteQuestion{RemoteQuestion::Unencrypted{"ftp://bob@plain.test"}}};
    // The answer takes effect in two places: the saved sites passed in, and the settings looked up
    // by server, which are checked further down.
    answer_question(p, RemoteAnswer{RemoteAnswer::Yes{true}}, sites);
    EXPECT_TRUE(sites[0].allow_insecure);
    EXPECT_TRUE(sites[1].allow_insecure);
    EXPECT_FALSE(sites[2].allow_insecure);
    auto settings = site_settings_for("ftp://bob@plain.test");
    ASSERT_TRUE(settings);
    EXPECT_TRUE(settings->allow_unencrypted);
    // Cancel changes nothing.
    PendingQuestion q{std::make_shared<ReplySlot>(), std::make_unique<SecretBuffer>(),
                      RemoteQuestion{RemoteQuestion::Unencrypted{"ftp://other.test"}}};
    answer_question(q, RemoteAnswer::cancel(), sites);
    EXPECT_FALSE(sites[2].allow_insecure);
}

TEST(QuestionBridge, TheSecretBufferIsWipedWhenTaken) {
    SecretBuffer buffer;
    // Writes into the memory directly, and within its capacity, as a text field would.
    std::snprintf(buffer.data(), buffer.capacity(), "%s", "hunter2");
    EXPECT_EQ(buffer.take(), "hunter2");
    // Looks at the whole capacity, not just the seven characters of the text, so no rest of it can
    // stay behind the new end.
    for (std::size_t i = 0; i < buffer.capacity(); ++i) ASSERT_EQ(buffer.data()[i], 0);
}

// --- the dialog in the application's frames -----------------------------------

struct QuestionDialog : ::testing::Test {
    gui::Harness harness;
    // Declared after the harness, so it is destroyed before it.
    std::unique_ptr<App> app = App::create(AppStart{});
    void SetUp() override {
        app->switch_workspace(Workspace::Files);
        harness.set_app(app.get());
        harness.frame();  // installs the handler
    }
    // Runs before the members are destroyed, so the handler is gone before the application whose
    // questions it carries.
    void TearDown() override { set_prompt_handler(nullptr); }

    // Asks on a worker and runs frames until the dialog shows the question.
    std::future<RemoteAnswer> ask(RemoteQuestion q) {
        // The question is copied into the worker, which goes on running after this function has
        // returned.
        auto answer = std::async(std::launch::async, [q] { return ask_user(q); });
        // The outcome isn't checked here; tests that need the dialog open assert on pending
        // themselves.
        testing::frames_until([&] { harness.frame(); }, [&] { return app->remote.questions.pending.has_value(); }, 5s);
        // One more frame with the question already pending, so that the dialog is drawn before a
        // test sends it a key.
        harness.frame();
        return answer;
    }
    RemoteAnswer after(std::future<RemoteAnswer>& answer) {
        // The dialog sees the key only while frames run, so these come first: waiting on the
        // worker straight away would stop the very thread that has to answer it.
        for (int i = 0; i < 5; ++i) harness.frame();
        if (answer.wait_for(2s) != std::future_status::ready) {
            ADD_FAILURE() << "no answer reached the worker";
            // Sets the worker free after a failure. Without a reply, get() below would block until
            // the question's own limit ran out.
            if (auto& p = app->remote.questions.pending) p->reply->reply(RemoteAnswer{RemoteAnswer::Yes{}});
            return answer.get();
        }
        return answer.get();
    }
};

TEST_F(QuestionDialog, EscapeGivesNoAnswerForEveryKind) {
    // One question of each kind, so Escape is tried on every layout of the dialog. The index
    // printed on a failure is the kind's place in the variant.
    const RemoteQuestion kinds[] = {
        {RemoteQuestion::NewServerKey{"sftp://h", "ssh-ed25519", "SHA256:abc"}},
        {RemoteQuestion::ChangedServerKey{"sftp://h", "ssh-ed25519", "SHA256:abc", "/k, line 3"}},
        {RemoteQuestion::Password{"sftp://h", true}},
        {RemoteQuestion::Passphrase{"/home/u/.ssh/id", false}},
        {RemoteQuestion::Unencrypted{"ftp://h"}},
        {RemoteQuestion::EditConflict{"u@h", "a.txt"}},
    };
    for (const RemoteQuestion& q : kinds) {
        auto answer = ask(q);
        ASSERT_TRUE(app->remote.questions.pending) << q.value.index();
        // With AnyPopupId ImGui ignores the name and tells only whether some popup is open.
        EXPECT_TRUE(ImGui::IsPopupOpen("remote-ask", ImGuiPopupFlags_AnyPopupId)) << q.value.index();
        harness.key(gui::Key::Escape);
        const RemoteAnswer got = after(answer);
        EXPECT_TRUE(std::holds_alternative<RemoteAnswer::Cancel>(got.value)) << q.value.index();
        // The question has to be cleared as well, or the next turn of the loop would find the old
        // one still pending.
        EXPECT_FALSE(app->remote.questions.pending);
    }
}

TEST_F(QuestionDialog, EnterClosesTheChangedKeyNotice) {
    // Enter also ends in Cancel here: the notice can be dismissed, but a changed key isn't
    // accepted through it.
    auto answer = ask(RemoteQuestion{RemoteQuestion::ChangedServerKey{"sftp://h", "ssh-rsa", "SHA256:x", "/k, line 1"}});
    harness.key(gui::Key::Enter);
    EXPECT_TRUE(std::holds_alternative<RemoteAnswer::Cancel>(after(answer).value));
}

// The button questions answer the keyboard: Enter takes the default, the
// one that trusts or replaces nothing; Shift+Tab moves the focus back to
// the button before it, which Space then presses.
TEST_F(QuestionDialog, TheButtonQuestionsAnswerEnterAndTab) {
    // Each question comes twice: Enter alone gives no, and going back one button before pressing
    // Space gives yes.
    const struct {
        RemoteQuestion question;
        bool shift_tab_first;
        bool yes;
    } cases[] = {
        {{RemoteQuestion::NewServerKey{"sftp://h", "ssh-ed25519", "SHA256:abc"}}, false, false},
        {{RemoteQuestion::NewServerKey{"sftp://h", "ssh-ed25519", "SHA256:abc"}}, true, true},
        {{RemoteQuestion::Unencrypted{"ftp://h"}}, false, false},
        {{RemoteQuestion::Unencrypted{"ftp://h"}}, true, true},
        {{RemoteQuestion::EditConflict{"u@h", "a.txt"}}, false, false},
        {{RemoteQuestion::EditConflict{"u@h", "a.txt"}}, true, true},
    };
    for (const auto& c : cases) {
        auto answer = ask(c.question);
        ASSERT_TRUE(app->remote.questions.pending);
        harness.frame();
        if (c.shift_tab_first) {
            harness.key(gui::Key::Tab, gui::Mods{.shift = true});
            // The move of the focus takes a frame to work through; Space in the same frame could
            // still reach the default button.
            harness.frame();
        }
        harness.key(c.shift_tab_first ? gui::Key::Space : gui::Key::Enter);
        const RemoteAnswer got = after(answer);
        EXPECT_EQ(got.is_yes(), c.yes) << c.question.value.index() << " " << c.shift_tab_first;
    }
}

TEST_F(QuestionDialog, EnterInTheSecretFieldSignsIn) {
    auto answer = ask(RemoteQuestion{RemoteQuestion::Password{"sftp://h", false}});
    // No click comes first: the field has to hold the keyboard focus as soon as the dialog opens.
    harness.type("s3cret");
    harness.frame();
    harness.key(gui::Key::Enter);
    RemoteAnswer got = after(answer);
    ASSERT_TRUE(std::holds_alternative<RemoteAnswer::Text>(got.value));
    EXPECT_EQ(std::get<RemoteAnswer::Text>(got.value).value, "s3cret");
    EXPECT_FALSE(std::get<RemoteAnswer::Text>(got.value).remember);
    // An empty one is sent as it is.
    auto empty = ask(RemoteQuestion{RemoteQuestion::Passphrase{"/k", false}});
    harness.key(gui::Key::Enter);
    got = after(empty);
    ASSERT_TRUE(std::holds_alternative<RemoteAnswer::Text>(got.value));
    EXPECT_EQ(std::get<RemoteAnswer::Text>(got.value).value, "");
}

TEST_F(QuestionDialog, AQuestionWaitsWhileAnalysisIsShown) {
    app->switch_workspace(Workspace::Analysis);
    auto answer = std::async(std::launch::async, [] { return ask_user(password("sftp://a@later")); });
    // Twenty frames with short pauses, at least 40 ms in all, give the worker time to put its
    // question while the other workspace is shown.
    for (int i = 0; i < 20; ++i) {
        harness.frame();
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_FALSE(app->remote.questions.pending);
    app->switch_workspace(Workspace::Files);
    // Nothing is asked anew: the same worker is still waiting, and its question comes up once
    // Files is shown.
    testing::frames_until([&] { harness.frame(); }, [&] { return app->remote.questions.pending.has_value(); }, 5s);
    ASSERT_TRUE(app->remote.questions.pending);
    harness.frame();
    harness.key(gui::Key::Escape);
    EXPECT_FALSE(after(answer).is_yes());
}

// Runs inside a private D-Bus session with its own keyring
// (QUILL_KEYCHAIN=session); started elsewhere, it starts that session
// through tests/servers/keychain_session.sh and runs itself in it.
struct SystemKeychain : QuestionDialog {};

TEST_F(SystemKeychain, APasswordRememberedInTheDialogIsFoundNextTime) {
    const char* mode = std::getenv("QUILL_KEYCHAIN");
    // The outer run only starts the session and passes on its result; the checks further down run
    // in the inner one, where the variable is set.
    if (!mode || std::string_view(mode) != "session") {
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        const int status =
            std::system((std::string(QUILL_SOURCE_DIR) + "/tests/servers/keychain_session.sh '" + self + "'").c_str());
        // system() returns a wait status, so the exit code means something only after WIFEXITED
        // has said that the shell ended normally.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the run in the keyring's session failed";
        return;
    }
    const ServerPath server{"tester", "127.0.0.1", 2121, RemoteKind::Ftp, "/"};
    const std::string account = account_text(server);
    ASSERT_EQ(account, "ftp://tester@127.0.0.1:2121");
    // Clears the keyring and the memory alike, since a password left in either would be used
    // without a question.
    keychain_remove(account);
    forget_cached_password(account);
    // password_for may block on the dialog, so it can't run on the thread that draws the frames.
    // Its result is packed as a Text answer to let after() handle it like any other.
    auto asked = std::async(std::launch::async, [&] {
        auto pw = password_for(server, std::nullopt);
        return RemoteAnswer{RemoteAnswer::Text{pw.value_or("<none>"), false}};
    });
    testing::frames_until([&] { harness.frame(); }, [&] { return app->remote.questions.pending.has_value(); }, 5s);
    ASSERT_TRUE(app->remote.questions.pending);
    harness.frame();
    harness.type("kept-pw");
    harness.frame();
    // Sets the choice directly in the pending question, in place of ticking the box, and before
    // Enter sends the answer.
    app->remote.questions.pending->remember = true;
    harness.key(gui::Key::Enter);
    const RemoteAnswer got = after(asked);
    ASSERT_TRUE(std::holds_alternative<RemoteAnswer::Text>(got.value));
    EXPECT_EQ(std::get<RemoteAnswer::Text>(got.value).value, "kept-pw");
    // Read straight from the keyring, so this holds only if the password was stored there and not
    // just kept in memory.
    EXPECT_EQ(keychain_read(account), std::optional<std::string>("kept-pw"));
    // The next run's lookup (nothing in memory) asks nothing.
    forget_cached_password(account);
    // Called on the test thread, where no frames run meanwhile: the password has to come from the
    // keyring, since nobody could answer a question.
    EXPECT_EQ(password_for(server, std::nullopt), std::optional<std::string>("kept-pw"));
    harness.frame();
    EXPECT_FALSE(app->remote.questions.pending);
    // The connection's log is kept as text, so the password must not appear in any line of it.
    for (const LogLine& line : connection_log_lines(server.root_text()))
        EXPECT_EQ(line.text.find("kept-pw"), std::string::npos);
    // Leaves the keyring as the test found it after its own clearing.
    keychain_remove(account);
}

}  // namespace
}  // namespace quill
