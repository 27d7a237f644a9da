// The Remote windows and the connecting in the frames of the whole
// application, headless, against a fake server over a real folder: quick
// connect, Connect to Server and Edit Server, the Site Manager's Connect,
// the toolbar's Sites button and the sidebar's Forget Saved Password.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <expected>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "app/frames_until.hpp"
#include "app/files/remote_frame.hpp"
#include "app/app.hpp"
#include "app/files/files_keys.hpp"
#include "app/files/files_status.hpp"
#include "app/files/files_toolbar.hpp"
#include "app/files/connect_dialog.hpp"
#include "app/files/netui.hpp"
#include "app/remote/remote_state.hpp"
#include "app/files/site_manager.hpp"
#include "app/remote/siteimport.hpp"
#include "fsys/remote/mod/connections.hpp"
#include "fsys/remote/mod/secrets.hpp"
#include "support/memory_keychain.hpp"
#include "app/drawn_items.hpp"
#include "gui/harness.hpp"
#include "support/fake_remote_fs.hpp"
#include "support/temp_folder.hpp"

namespace quill {
namespace {

using namespace std::chrono_literals;

using testing::MemoryKeychain;

// Drives the whole application frame by frame against in-process fake servers that serve a
// temporary folder, and checks what the status line, the dialogs, the list of saved sites and the
// drawn window say. A test typically fills a form or calls the function behind a control, then
// draws frames until a background job's result has been taken up, and only then looks at the
// state. Connectors, the question handler and the keychain store are set process-wide, so setup
// and teardown must stay paired. Steps that have to be seen half way are held by a hook or a flag
// which the test releases itself.
struct RemoteFrames : ::testing::Test {
    testing::TempFolder dir;
    // Both servers serve the same folder, one for each protocol. Keeping them apart lets a test
    // refuse, delay or count connections of one kind without touching the other.
    testing::FakeServer sftp{dir.path().string()};
    testing::FakeServer ftp{dir.path().string()};
    gui::Harness harness;
    std::unique_ptr<App> app = App::create(AppStart{});
    std::string host = testing::test_host();

    // The connectors go in before the first frame, and the saved sites are emptied so that counts
    // start from zero. Marking the network listing as started beforehand keeps the frames from
    // starting one of the machine's real network.
    void SetUp() override {
        std::filesystem::create_directories(dir.path() / "srv/shots");
        std::ofstream(dir.path() / "srv/a.txt") << "a";
        sftp.install(RemoteKind::Sftp);
        ftp.install(RemoteKind::Ftp);
        app->files.prefs.sites.clear();
        app->switch_workspace(Workspace::Files);
        app->files.network_listing_started = true;
        harness.set_app(app.get());
        harness.frame();
    }
    // What is reset here outlives a single test. The connectors go first of all because the fake
    // servers behind them are members, destroyed right after this runs.
    void TearDown() override {
        set_connector(RemoteKind::Sftp, nullptr);
        set_connector(RemoteKind::Ftp, nullptr);
        set_prompt_handler(nullptr);
        set_keychain_store(nullptr);
    }
    // Gives an empty string when there is no status at all, so a test can wait for "not empty"
    // without checking the optional first.
    std::string status() const { return app->ops.status ? app->ops.status->text : std::string(); }
    bool status_is_error() const { return app->ops.status && app->ops.status->error; }
    // The folder of the focused pane's current tab, or an empty string when that place is not a
    // folder.
    std::string shown() const {
        const Location& place = app->files.tab().place();
        return place.dir ? *place.dir : std::string();
    }
    // Frames until `done` holds (or about two seconds went by).
    template <class Done>
    bool frames_until(Done done) {
        // Background results are taken up by frames, so waiting has to draw them; sleeping alone
        // would leave the state unchanged. The limit passed here turns a result that never comes
        // into a failed assertion instead of a hang.
        return testing::frames_until([&] { harness.frame(); }, done, 10s);
    }
};

TEST_F(RemoteFrames, QuickConnectSaysItConnectsThenOpensTheFolder) {
    // A change made before could be undone from the status line; the
    // connection's line says only that it connected.
    app->ops.undo_list.push_back(UndoRecord{"Rename a.txt", {}});
    app->ops.status = StatusMessage{"Renamed a.txt", false, true};
    app->files.quick_connect_text = "sftp://tester@" + host + "/srv";
    quick_connect(*app);
    // Read before any frame is drawn, so the line must be set by the call itself and not by the
    // connection's progress.
    EXPECT_EQ(status(), "Connecting to tester@" + host + "\u2026");
    ASSERT_TRUE(frames_until([&] { return status().starts_with("Connected: "); })) << status();
    EXPECT_EQ(status(), "Connected: sftp://tester@" + host + "/srv");
    EXPECT_EQ(shown(), "sftp://tester@" + host + "/srv");
    harness.frame();
    EXPECT_FALSE(status_line_look(*app).undo_hover);
    // The status line must not offer to undo the earlier rename next to a message about a
    // connection, although the undo record itself is kept.
    EXPECT_FALSE(harness.draw_log().find(gui::DrawSource::Toolbar, "Undo"));
    EXPECT_EQ(app->ops.undo_list.size(), 1u);  // still there for Ctrl+Z and the menu
}

TEST_F(RemoteFrames, ConnectToServerKeepsTheServerOnlyWhenAskedAndOnlyOnceConnected) {
    // The pass without saving runs first and must leave the list empty, so the check before the
    // connection holds in both passes. The list's size ends at 0, then at 1.
    for (bool keep : {false, true}) {
        ConnectForm form = fresh_connect_form();
        form.kind = 0;
        // A whole address in the server box is taken apart on submit: the server box is left with
        // the bare host, while the user and folder still reach the opened address.
        form.server = "sftp://u@" + host + "/srv/shots";
        form.add_to_list = keep;
        open_connect_dialog(*app, form);
        harness.frame();
        submit_connect_form(*app);
        ASSERT_TRUE(app->remote.connect);
        EXPECT_TRUE(app->remote.connect->busy);
        EXPECT_EQ(app->remote.connect->server, host) << "the pasted address went into the boxes";
        EXPECT_TRUE(app->files.prefs.sites.empty()) << "nothing is saved before the connection worked";
        // The dialog closing is the sign of success here; after a failure it stays open with an
        // error.
        ASSERT_TRUE(frames_until([&] { return !app->remote.connect; }));
        EXPECT_EQ(shown(), "sftp://u@" + host + "/srv/shots");
        EXPECT_EQ(app->files.prefs.sites.size(), keep ? 1u : 0u);
    }
    EXPECT_EQ(app->files.prefs.sites.front().url, "sftp://u@" + host + "/srv/shots");
}

TEST_F(RemoteFrames, AFailedSaveAndConnectLeavesTheSiteAsItWas) {
    app->files.prefs.sites = {SavedSite{.name = "Farm", .url = "sftp://u@" + host + "/srv"}};
    edit_saved_server(*app, 0);
    ASSERT_TRUE(app->remote.connect);
    // The form remembers the index of the site it edits, which is how a later success replaces
    // that entry instead of adding a second one.
    EXPECT_EQ(app->remote.connect->editing, std::optional<std::size_t>(0));
    app->remote.connect->folder = "/srv/shots";
    // One queued refusal fails one attempt. The second submit further down finds the queue empty
    // and goes through with the same form.
    sftp.refusals.push_back(RemoteError{RemoteErrorKind::PermissionDenied, "Access denied (the server refused the sign-in)."});
    harness.frame();
    submit_connect_form(*app);
    // Waits for the dialog to be open and idle again, because a failed attempt must give the form
    // back with its values for another try.
    ASSERT_TRUE(frames_until([&] { return app->remote.connect && !app->remote.connect->busy; }));
    EXPECT_EQ(app->remote.connect->error, std::optional<std::string>("Access denied (the server refused the sign-in)."));
    EXPECT_EQ(app->files.prefs.sites.front().url, "sftp://u@" + host + "/srv");
    // Again, now that the server takes it: the saved site is replaced.
    submit_connect_form(*app);
    ASSERT_TRUE(frames_until([&] { return !app->remote.connect; }));
    ASSERT_EQ(app->files.prefs.sites.size(), 1u);
    EXPECT_EQ(app->files.prefs.sites.front().url, "sftp://u@" + host + "/srv/shots");
    // Only the folder was changed in the form, so the name must survive the replacement.
    EXPECT_EQ(app->files.prefs.sites.front().name, "Farm");
}

TEST_F(RemoteFrames, ClosingWhileConnectingSavesNothing) {
    ConnectForm form = fresh_connect_form();
    form.kind = 0;
    form.server = host;
    form.folder = "/srv";
    open_connect_dialog(*app, form);
    std::atomic<bool> release{false};
    // Holds the connection open inside the fake server, so that Escape surely arrives while it is
    // still under way.
    sftp.while_connecting = [&] {
        while (!release) std::this_thread::sleep_for(1ms);
    };
    submit_connect_form(*app);
    harness.key(gui::Key::Escape);
    harness.frame();
    harness.frame();
    EXPECT_FALSE(app->remote.connect);
    // Let go only after the dialog was seen closed. Released earlier, the connection could succeed
    // and close the dialog by itself, and the check would prove nothing about Escape.
    release = true;
    // Closing the dialog does not stop the connection: it still completes and reports itself, but
    // must not add a site.
    ASSERT_TRUE(frames_until([&] { return status().starts_with("Connected: "); }));
    EXPECT_TRUE(app->files.prefs.sites.empty());
    // The hook refers to a local flag of this test while the server belongs to the fixture, so it
    // is taken off before the flag goes away.
    sftp.while_connecting = nullptr;
}

TEST_F(RemoteFrames, AServerTypedAsAShareFillsTheServerBoxes) {
    open_connect_dialog(*app, fresh_connect_form("sftp://me@" + host + ":2222/srv/x/"));
    // This submit only sorts the address into the boxes and leaves the form open and idle for the
    // user to check. The trailing slash is dropped, so "/srv/x/" becomes "/srv/x", and no
    // connection is made.
    submit_connect_form(*app);
    const ConnectForm& form = *app->remote.connect;
    EXPECT_FALSE(form.busy);
    EXPECT_EQ(form.kind, 0);
    EXPECT_EQ(form.server, host);
    EXPECT_EQ(form.port, "2222");
    EXPECT_EQ(form.user, "me");
    EXPECT_EQ(form.folder, "/srv/x");
    EXPECT_EQ(sftp.connects(), 0);
}

// A share mounted with "Reconnect when I sign in" joins the list of shares
// mounted again at start, once; one mounted with it unticked doesn't.
TEST_F(RemoteFrames, ASharesReconnectBoxDecidesWhetherItIsMountedAgainAtStart) {
    std::vector<std::string> mounted;
    // Stands in for the real mount: it records the address exactly as handed over and answers with
    // a local folder that can be opened.
    app->remote.mount_share = [&, folder = dir.path().string()](std::string_view share)
        -> std::expected<std::string, std::string> {
        mounted.emplace_back(share);
        return folder;
    };
    // An ASSERT inside this lambda leaves only the lambda, not the test. The status is cleared
    // first so that the wait below cannot be satisfied by the previous share's "Connected: " line.
    const auto connect = [&](const std::string& share, bool untick) {
        app->ops.status.reset();
        open_connect_dialog(*app, fresh_connect_form());
        app->remote.connect->share = share;
        // The box is looked up by where it was drawn, so the dialog needs frames before there is a
        // rectangle to click.
        harness.frames(2);
        auto box = testing::drawn_in_window(harness, "connect-server", "Reconnect when I sign in");
        ASSERT_TRUE(box);
        EXPECT_TRUE(app->remote.connect->reconnect);  // on in a fresh form
        if (untick) {
            // Clicks six pixels in from the left edge at half height, which lands on the tick box
            // itself.
            harness.click(box->min_x + 6, (box->min_y + box->max_y) / 2);
            ASSERT_FALSE(app->remote.connect->reconnect);
        }
        submit_connect_form(*app);
        ASSERT_TRUE(frames_until([&] { return status().starts_with("Connected: "); })) << status();
        EXPECT_FALSE(app->remote.connect);
    };
    connect("smb://NAS/Media/shots", false);
    connect("\\\\nas\\media", false);
    connect("smb://nas/scratch", true);
    EXPECT_EQ(mounted, (std::vector<std::string>{"smb://NAS/Media/shots", "\\\\nas\\media", "smb://nas/scratch"}));
    EXPECT_EQ(app->files.prefs.reconnect_shares, (std::vector<std::string>{"smb://NAS/Media"}));
    EXPECT_EQ(app->files.to_prefs().reconnect_shares, app->files.prefs.reconnect_shares);
}

// A failed mount leaves the list as it was and says why in the dialog.
TEST_F(RemoteFrames, AShareThatFailsToMountIsNotKept) {
    app->remote.mount_share = [](std::string_view) -> std::expected<std::string, std::string> {
        return std::unexpected(std::string("Couldn't connect to smb://nas/media: Access denied."));
    };
    open_connect_dialog(*app, fresh_connect_form());
    app->remote.connect->share = "smb://nas/media";
    submit_connect_form(*app);
    ASSERT_TRUE(frames_until([&] { return app->remote.connect && app->remote.connect->error; }));
    EXPECT_EQ(*app->remote.connect->error, "Couldn't connect to smb://nas/media: Access denied.");
    // The reconnect box is on in a fresh form, so the empty list is due to the failure and not to
    // the box.
    EXPECT_TRUE(app->files.prefs.reconnect_shares.empty());
}

// At start the saved shares are mounted off the interface thread while the
// frames go on; a failure shows in the status line; the list stays.
TEST_F(RemoteFrames, TheSavedSharesAreMountedAgainAtStartWithoutHoldingTheWindow) {
    FilesPrefs prefs;
    prefs.reconnect_shares = {"smb://nas/media", "smb://gone/x"};
    auto next = App::create(AppStart{});
    // The saved shares are put in place before this application draws a frame, since the frames
    // are what start the mounting.
    next->files = FilesState(prefs);
    next->files.network_listing_started = true;
    struct Shared {
        std::mutex lock;
        std::vector<std::string> tried;
        std::vector<std::thread::id> threads;
        std::atomic<bool> release{false};
    };
    // Shared ownership keeps the lock and the lists alive for the worker even if the test returns
    // early on a failed assertion.
    auto shared = std::make_shared<Shared>();
    next->remote.mount_share = [shared](std::string_view share) -> std::expected<std::string, std::string> {
        while (!shared->release) std::this_thread::sleep_for(1ms);
        std::lock_guard guard(shared->lock);
        shared->tried.emplace_back(share);
        shared->threads.push_back(std::this_thread::get_id());
        if (share == "smb://gone/x")
            return std::unexpected(std::string("Couldn't connect to smb://gone/x: The server or share wasn't found."));
        return std::string("/run/user/0/gvfs/smb-share:server=nas,share=media");
    };
    harness.set_app(next.get());
    next->switch_workspace(Workspace::Files);
    // The mounts wait; the frames don't.
    harness.frames(5);
    EXPECT_TRUE(next->remote.reconnect.started);
    // An outcome is still being waited for while the mounts are held; it is cleared once a frame
    // has taken the result, which is what the wait below looks for.
    EXPECT_TRUE(next->remote.reconnect.outcome);
    shared->release = true;
    // Swapping the pointers moves neither application, so the harness still draws the same one it
    // was given above.
    app.swap(next);  // the fixture's helpers look at `app`
    ASSERT_TRUE(frames_until([&] { return !app->remote.reconnect.outcome; }));
    EXPECT_EQ(status(), "Couldn't connect to smb://gone/x: The server or share wasn't found.");
    EXPECT_TRUE(status_is_error());
    {
        std::lock_guard guard(shared->lock);
        // Both shares are tried in the saved order, and neither attempt may run on the thread that
        // draws.
        EXPECT_EQ(shared->tried, prefs.reconnect_shares);
        for (const auto& id : shared->threads) EXPECT_NE(id, std::this_thread::get_id());
    }
    // The network places are listed again; the list is kept for the next start.
    EXPECT_TRUE(app->files.network_listing);
    EXPECT_EQ(app->files.prefs.reconnect_shares, prefs.reconnect_shares);
    // Once per run.
    harness.frames(3);
    EXPECT_EQ(shared->tried.size(), 2u);
    harness.set_app(app.get());
}

TEST_F(RemoteFrames, TheSiteManagersConnectStoresAndOpensTheSite) {
    open_site_manager(*app, std::nullopt);
    // Refers into the optional that holds the window's state, so it must not be used after the
    // reset below.
    SiteForm& form = *app->remote.site_manager;
    form.connect.server = host;
    form.connect.user = "u";
    // Typed without a leading slash on purpose: the opened address must still come out as "/srv".
    form.connect.folder = "srv";
    form.local_dir = dir.path().string();
    harness.frame();
    ASSERT_TRUE(app->remote.site_manager);
    // What the Connect button does, through the same request path.
    ASSERT_FALSE(site_manager_save(form, app->files.prefs.sites, false, false));
    app->remote.site_manager.reset();
    open_saved_site(*app, 0);
    EXPECT_EQ(app->workspace(), Workspace::Remote);
    EXPECT_GT(app->files.prefs.sites.front().last_used, 0);
    ASSERT_TRUE(frames_until([&] { return status().starts_with("Connected: "); })) << status();
    EXPECT_EQ(shown(), "sftp://u@" + host + "/srv");
}

// Holds a site import's worker as it starts one step, until let go (also
// when the test ends early).
class ImportGate {
public:
    explicit ImportGate(SiteImportStep step) {
        // The hook holds its own reference to the state, so a worker still inside it stays valid
        // after the gate is gone. Steps other than the chosen one pass straight through.
        set_site_import_test_hook([state = state_, step](SiteImportStep at) {
            if (at != step) return;
            std::unique_lock lock(state->lock);
            state->reached = true;
            state->changed.notify_all();
            // Waiting on the flag rather than on the bare signal means a release that came first
            // is not missed, and once set it lets later arrivals through as well.
            state->changed.wait(lock, [&] { return state->go; });
        });
    }
    // Releases before removing the hook, so that a worker held at the step can finish when an
    // assertion ends the test early.
    ~ImportGate() {
        release();
        set_site_import_test_hook(nullptr);
    }
    // Bounded, so that an import which never gets to the step fails the test instead of blocking
    // it.
    bool wait_reached() {
        std::unique_lock lock(state_->lock);
        return state_->changed.wait_for(lock, 10s, [&] { return state_->reached; });
    }
    void release() {
        std::lock_guard lock(state_->lock);
        state_->go = true;
        state_->changed.notify_all();
    }

private:
    struct State {
        std::mutex lock;
        std::condition_variable changed;
        bool reached = false, go = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

TEST_F(RemoteFrames, TheSiteManagersImportReadsAndComparesOffTheInterfaceThread) {
    constexpr int kSites = 2000;
    const std::string file = (dir.path() / "sites.xml").string();
    {
        std::ofstream out(file);
        out << "<FileZilla3><Servers>";
        for (int i = 0; i < kSites; ++i)
            out << "<Server><Host>h" << i << ".example</Host><Protocol>1</Protocol><User>u</User><Name>site " << i
                << "</Name></Server>";
        out << "</Servers></FileZilla3>";
    }
    // The same entry as the file's site number 0, so the import has exactly one duplicate to
    // recognise.
    const SavedSite listed{.name = "site 0", .url = "sftp://u@h0.example"};
    struct Case {
        SiteImportStep step;
        std::string shown;
    };
    const Case cases[] = {
        {SiteImportStep::Reading, "Importing\u2026 reading the file"},
        {SiteImportStep::Comparing, "Importing\u2026 comparing 2000 sites with the list"},
    };
    for (const Case& c : cases) {
        app->files.prefs.sites = {listed};
        open_site_manager(*app, std::nullopt);
        SiteForm& form = *app->remote.site_manager;
        // The gate must be in place before the frame that takes the chosen file, or the worker
        // could run past the step unheld.
        ImportGate gate(c.step);
        // The file chooser's answer, as a later frame takes it.
        auto [chosen, answer] = make_channel<Result<std::optional<std::string>>>();
        chosen.send(std::optional<std::string>(file));
        form.site_files.import_choice = std::move(answer);
        harness.frame();
        // With the worker held at the gate or still on its way there, a frame that returns with
        // one site in the list shows that it did not wait for the import.
        ASSERT_EQ(app->files.prefs.sites.size(), 1u) << "the frame waited for the import";
        ASSERT_TRUE(gate.wait_reached());
        harness.clear_repaints();
        harness.frames(3);
        EXPECT_EQ(app->files.prefs.sites.size(), 1u);
        EXPECT_EQ(site_import_progress_line(form.site_files), std::optional<std::string>(c.shown));
        const auto delays = harness.repaint_delays();
        // An idle window draws only when asked to, so a running import has to keep requesting a
        // repaint every 100 ms; otherwise its result would lie unseen until the next input.
        EXPECT_NE(std::find(delays.begin(), delays.end(), 100ms), delays.end()) << "the window stops looking";
        gate.release();
        ASSERT_TRUE(frames_until([&] { return !form.site_files.importing; }));
        // The file's 2000 sites less the one already listed give the 1999 reported as imported;
        // with the listed one the list holds 2000 again. The existing entry stays first and
        // unchanged.
        EXPECT_EQ(app->files.prefs.sites.size(), std::size_t{kSites});
        EXPECT_EQ(app->files.prefs.sites.front(), listed);
        EXPECT_EQ(app->files.prefs.sites.back().name, "site 1999");
        ASSERT_TRUE(form.status);
        EXPECT_TRUE(form.status->text.starts_with("Imported 1999 sites. ")) << form.status->text;
        app->remote.site_manager.reset();
    }
}

TEST_F(RemoteFrames, TheSitesButtonShowsTheSiteOfTheFocusedServer) {
    // The matching site is second, so selecting index 1 can't be confused with simply taking the
    // first entry.
    app->files.prefs.sites = {SavedSite{.name = "Other", .url = "sftp://u@elsewhere/"},
                              SavedSite{.name = "This", .url = "sftp://u@" + host + "/srv"}};
    // A folder below the saved one: the site is found although its address and the shown one
    // differ.
    app->files.go_to(Location::folder("sftp://u@" + host + "/srv/shots"));
    open_site_manager_for_focus(*app);
    ASSERT_TRUE(app->remote.site_manager);
    EXPECT_EQ(app->remote.site_manager->selected, std::optional<std::size_t>(1));
    app->files.go_to(Location::folder(dir.path().string()));
    open_site_manager_for_focus(*app);
    // For a local folder the window still opens, but the selection from the previous opening must
    // be gone.
    EXPECT_FALSE(app->remote.site_manager->selected);
    harness.frame();
    EXPECT_TRUE(app->remote.site_manager);
}

TEST_F(RemoteFrames, ForgetSavedPasswordSaysWhatHappened) {
    auto keychain = std::make_shared<MemoryKeychain>();
    set_keychain_store(keychain);
    const std::string url = "ftp://bob@" + host + "/";
    // The keychain's entry carries the port even though the address leaves it out, so the removal
    // has to fill in FTP's default of 21 to find it.
    const std::string account = "ftp://bob@" + host + ":21";
    struct Case {
        bool kept, stuck;
        std::string text;
        bool error;
    };
    const Case cases[] = {
        {true, false, "Any saved password for it was removed from the keychain.", false},
        {false, false, "No password was kept in the keychain for it.", false},
        {true, true, "Couldn't remove it from the keyring: the keyring kept it.", true},
    };
    for (const Case& c : cases) {
        keychain->entries.clear();
        if (c.kept) keychain->entries[account] = "pw";
        // Makes the store hold on to its entry, to bring out the failure message of the third
        // case.
        keychain->keeps_entries = c.stuck;
        // Without this the previous case's text would fail the check for silence and end the wait
        // at once.
        app->ops.status.reset();
        forget_password_in_background(*app, url);
        EXPECT_EQ(status(), "") << "nothing is said before the keychain answered";
        ASSERT_TRUE(frames_until([&] { return !status().empty(); }));
        EXPECT_EQ(status(), c.text);
        EXPECT_EQ(status_is_error(), c.error);
    }
}

TEST_F(RemoteFrames, EditingAnAllowedServerToAnotherHostAsksAgain) {
    const std::string other = host + "-other";
    app->files.prefs.sites = {SavedSite{.name = "Plain", .url = "ftp://bob@" + host + "/", .allow_insecure = true}};
    edit_saved_server(*app, 0);
    // Only the host changes; the saved permission to connect unencrypted was given for the old one
    // and must not carry over.
    app->remote.connect->server = other;
    submit_connect_form(*app);
    // The new server isn't allowed in the clear: the connection asks first.
    auto settings = site_settings_for("ftp://bob@" + other);
    ASSERT_TRUE(settings);
    EXPECT_FALSE(settings->allow_unencrypted);
    ASSERT_TRUE(frames_until([&] { return app->remote.questions.pending.has_value(); }))
        << status() << " | " << (app->remote.connect ? app->remote.connect->error.value_or("-") : "closed");
    EXPECT_TRUE(std::holds_alternative<RemoteQuestion::Unencrypted>(app->remote.questions.pending->question.value));
    // Escape answers the question with a refusal, which comes back to the dialog as its error. The
    // saved site keeps its old host, and the server counts no connection at all.
    harness.key(gui::Key::Escape);
    ASSERT_TRUE(frames_until([&] { return app->remote.connect && !app->remote.connect->busy; }));
    EXPECT_EQ(app->remote.connect->error,
              std::optional<std::string>("Not connected: the connection wouldn't be encrypted."));
    EXPECT_EQ(app->files.prefs.sites.front().url, "ftp://bob@" + host + "/");
    EXPECT_EQ(ftp.connects(), 0);
}

TEST_F(RemoteFrames, PropertiesOfAServerItemShowItsFacts) {
    // Made in the real folder behind the server, with a relative target. The properties must
    // describe the link itself and give that target as written, not follow it to the file.
    std::filesystem::create_symlink("a.txt", dir.path() / "srv/link");
    open_remote_properties(*app, "sftp://u@" + host + "/srv/link");
    ASSERT_TRUE(frames_until([&] { return app->remote.props && !app->remote.props->facts_job; }));
    const RemotePropsState& props = *app->remote.props;
    ASSERT_TRUE(props.meta);
    EXPECT_TRUE(props.meta->is_link);
    EXPECT_EQ(props.link_target, std::optional<std::string>("a.txt"));
    // Keyed by label so the checks don't depend on the order of the rows; a label that is absent
    // reads as an empty string and fails its comparison.
    std::map<std::string, std::string> rows;
    for (const auto& [label, value] : remote_property_rows(props)) rows[label] = value;
    EXPECT_EQ(rows["Type"], "Link");
    EXPECT_EQ(rows["Points to"], "a.txt");
    // Opened over the previous item, whose facts had loaded without trouble, so the error must
    // belong to the new path.
    open_remote_properties(*app, "sftp://u@" + host + "/srv/missing");
    ASSERT_TRUE(frames_until([&] { return !app->remote.props->facts_job; }));
    EXPECT_TRUE(app->remote.props->error);
}

TEST_F(RemoteFrames, TheServerPaneIndex) {
    FilesState& files = app->files;
    while (files.panes.size() > 1) toggle_split(files);
    EXPECT_EQ(server_pane_index(files), 0u);
    toggle_split(files);
    ASSERT_EQ(files.panes.size(), 2u);
    const std::string local = dir.path().string();
    const std::string server = "sftp://u@" + host + "/srv";
    struct Case {
        std::string first, second;
        std::size_t focused, expected;
    };
    const Case cases[] = {
        {local, local, 0, 1},   // two local panes: the second, so this computer stays in the first
        {local, local, 1, 1},
        {local, server, 0, 1},  // the other pane shows a server
        {server, local, 1, 0},
        {server, server, 0, 0},  // the focused one when it shows a server
        {server, server, 1, 1},
    };
    for (const Case& c : cases) {
        // Going to a folder acts on the focused pane, so each pane is focused in turn before it is
        // filled, and the focus the case asks for is set last.
        files.focus_pane(0);
        files.go_to(Location::folder(c.first));
        files.focus_pane(1);
        files.go_to(Location::folder(c.second));
        files.focus_pane(c.focused);
        EXPECT_EQ(server_pane_index(files), c.expected) << c.first << " | " << c.second << " focus " << c.focused;
    }
}

}  // namespace
}  // namespace quill
