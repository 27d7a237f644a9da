// Saved sites and their forms, worked out apart from drawing: boxes to
// url and back, the checks of typed boxes, the order and grouping of site
// lists, and the Site Manager's actions over the saved list.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "support/scoped_env.hpp"
#include "app/files/remote_windows.hpp"
#include "app/remote/site_form.hpp"
#include "app/files/site_manager.hpp"
#include "app/shell/panel_closures.hpp"
#include "fsys/remote/mod/connections.hpp"
#include "fsys/remote/mod/secrets.hpp"
#include "support/memory_keychain.hpp"

namespace quill {
namespace {

using namespace std::chrono_literals;

// Exercises the path from typed boxes to a stored site and back. server_form fills a ConnectForm,
// url_of sends it through SiteForm::to_site, and the address tests compare the resulting url or
// refusal with a table. The field tests check what to_site carries over from an existing site and
// what load and new_site reset. The list and action tests work on plain vectors of SavedSite,
// where a form's selected index ties it to its entry and must follow each save, copy or delete.
ConnectForm server_form(std::uint8_t kind, std::string server, std::string port = "", std::string user = "",
                        std::string folder = "") {
    ConnectForm f;
    f.kind = kind;
    f.server = std::move(server);
    f.port = std::move(port);
    f.user = std::move(user);
    f.folder = std::move(folder);
    return f;
}

// Passes no existing site, so nothing is inherited. A refusal comes back as text with a prefix,
// which lets good and bad input share one string comparison.
std::string url_of(ConnectForm form) {
    SiteForm site;
    site.connect = std::move(form);
    auto made = site.to_site(nullptr);
    return made ? made->url : "refused: " + made.error();
}

TEST(SiteFormAddress, BoxesGiveTheCanonicalUrl) {
    // With an empty user box, sftp takes the login name from USER, so it is fixed here. The ftp
    // and dav cases show that those kinds leave the user out.
    const testing::ScopedEnv user("USER", "tester");
    struct Case {
        ConnectForm form;
        std::string url;
    };
    // A port is dropped when it is the default of its own kind: 22 for sftp, 80 for dav. Port 21
    // stays on a dav address because it is the default of another kind. Folders end up with one
    // leading slash and no trailing one, however they were typed.
    const Case cases[] = {
        {server_form(0, "host"), "sftp://tester@host/"},
        {server_form(1, "host"), "ftp://host/"},
        {server_form(0, "host", "22"), "sftp://tester@host/"},
        {server_form(0, "host", "2222"), "sftp://tester@host:2222/"},
        {server_form(3, "host", "21"), "dav://host:21/"},
        {server_form(3, "host", "80"), "dav://host/"},
        {server_form(4, "host", "", "me"), "davs://me@host/"},
        {server_form(0, "host", " 2222 "), "sftp://tester@host:2222/"},
        {server_form(0, "host", "", "", "mnt/shots/"), "sftp://tester@host/mnt/shots"},
        {server_form(0, "host", "", "", "/mnt/shots"), "sftp://tester@host/mnt/shots"},
        {server_form(0, "host", "", "", "///a/b/"), "sftp://tester@host/a/b"},
        {server_form(2, "  host  ", "", " bob "), "ftps://bob@host/"},
        // A user that holds "@" stays the user: the host is what follows.
        {server_form(0, "host", "", "me@example.com"), "sftp://me@example.com@host/"},
    };
    for (const Case& c : cases) EXPECT_EQ(url_of(c.form), c.url) << c.form.server << " " << c.form.port;
}

TEST(SiteFormAddress, RefusedBoxesSayWhy) {
    const std::string port = "refused: The port is a number from 1 to 65535.";
    const std::string server_chars = "refused: The server's name can't hold \"@\", \"/\", blanks or control characters.";
    const std::string user_chars = "refused: The user name can't hold \":\", \"/\" or control characters.";
    struct Case {
        ConnectForm form;
        std::string result;
    };
    // 0 and 65536 lie just outside both ends of the port range. "2x" and "22.5" begin with valid
    // digits, so they catch a parser that stops at the first bad character.
    const Case cases[] = {
        {server_form(0, ""), "refused: Type the server's name or address."},
        {server_form(0, "   "), "refused: Type the server's name or address."},
        {server_form(0, "host", "0"), port},
        {server_form(0, "host", "65536"), port},
        {server_form(0, "host", "2x"), port},
        {server_form(0, "host", "22.5"), port},
        {server_form(0, "host", "-1"), port},
        // Text that would move into another part of the address.
        {server_form(0, "a@b"), server_chars},
        {server_form(0, "a/b"), server_chars},
        {server_form(0, "a b"), server_chars},
        {server_form(0, "a\tb"), server_chars},
        {server_form(0, "host", "", "u:p"), user_chars},
        {server_form(0, "host", "", "u/x"), user_chars},
        {server_form(0, "gopher://h/"), "refused: That isn't a server address Quillaton can read."},
    };
    for (const Case& c : cases) EXPECT_EQ(url_of(c.form), c.result) << c.form.server << " " << c.form.port << " " << c.form.user;
}

TEST(SiteFormAddress, AUserWithAColonCachesNoPassword) {
    // Refused before anything is parsed: nothing is remembered as a password.
    forget_cached_password("sftp://u@pwhost:22");
    // The result is dropped because only the side effect matters. Put into a url as it stands,
    // "u:secret" would read as user u with the password "secret", and that password could end up
    // in the cache under the account checked below.
    url_of(server_form(0, "pwhost", "", "u:secret"));
    EXPECT_FALSE(cached_password("sftp://u@pwhost:22").has_value());
}

TEST(SiteFormAddress, APastedAddressFillsTheBoxes) {
    struct Case {
        std::string pasted;
        std::uint8_t kind;
        std::string server, port, user, folder, url;
    };
    // The expected boxes are normalised: port 22 on sftp and the bare "/" both come out empty, and
    // https turns into kind 4, whose urls start with davs. A port that isn't the default, such as
    // 2121 on ftp, is kept.
    const Case cases[] = {
        {"sftp://me@h:2222/srv/x/", 0, "h", "2222", "me", "/srv/x", "sftp://me@h:2222/srv/x"},
        {"sftp://me@h:22/", 0, "h", "", "me", "", "sftp://me@h/"},
        {"https://h/x", 4, "h", "", "", "/x", "davs://h/x"},
        {"ftp://files.example.com:2121", 1, "files.example.com", "2121", "", "", "ftp://files.example.com:2121/"},
    };
    for (const Case& c : cases) {
        // The whole address goes into the server box while the kind says sftp. For https and ftp
        // the scheme in the text must win over the chosen kind.
        ConnectForm form = server_form(0, c.pasted);
        // The call rewrites the form in place as well as returning the address, so both are
        // checked from this one call.
        auto address = connect_form_address(form);
        ASSERT_TRUE(address) << c.pasted << ": " << address.error();
        EXPECT_EQ(form.kind, c.kind) << c.pasted;
        EXPECT_EQ(form.server, c.server) << c.pasted;
        EXPECT_EQ(form.port, c.port) << c.pasted;
        EXPECT_EQ(form.user, c.user) << c.pasted;
        EXPECT_EQ(form.folder, c.folder) << c.pasted;
        EXPECT_EQ(server_path_text(*address).value_or(""), c.url) << c.pasted;
    }
    // A share has no server address. The call fails with an empty text, so a caller has no message
    // to show.
    ConnectForm share;
    share.kind = kShareKind;
    EXPECT_EQ(connect_form_address(share).error(), "");
}

TEST(SiteFormFields, ToSiteTrimsAndKeepsWhatTheFormNeverChanges) {
    SiteForm form;
    form.connect = server_form(0, "host", "", "u");
    form.connect.name = "   ";
    form.connect.key = "  /home/u/.ssh/id  ";
    // Blanks go first, then the slashes at both ends, while the slash between the two levels
    // stays. A group of nothing but slashes ends up empty, as the last check of this test shows.
    form.group = "  /Clients/Acme/ ";
    form.notes = "  as typed\n";
    form.local_dir = "  /tmp/x ";
    form.favourite = true;
    // allow_insecure and last_used have no box in the form, so to_site must copy them from here.
    // The url has the same server as the form, which the permission needs in order to carry over.
    SavedSite existing{.name = "old", .url = "sftp://u@host/", .allow_insecure = true, .last_used = 77};
    auto site = form.to_site(&existing);
    ASSERT_TRUE(site);
    EXPECT_EQ(site->name, "");
    EXPECT_EQ(site->key, std::optional<std::string>("/home/u/.ssh/id"));
    EXPECT_EQ(site->group, "Clients/Acme");
    // Notes are free text: blanks and the final newline stay, unlike in the other boxes.
    EXPECT_EQ(site->notes, "  as typed\n");
    EXPECT_EQ(site->local_dir, std::optional<std::string>("/tmp/x"));
    EXPECT_TRUE(site->favourite);
    EXPECT_TRUE(site->allow_insecure);
    EXPECT_EQ(site->last_used, 77);
    form.group = "///";
    EXPECT_EQ(form.to_site(nullptr)->group, "");
}

TEST(SiteFormFields, ThePermissionToConnectInTheClearStaysWithItsServer) {
    SavedSite existing{.url = "ftp://old.example/", .allow_insecure = true};
    // The arguments ask for a form on the site at index 0, so its boxes start out filled from the
    // ftp url.
    SiteForm form = site_form_for(true, 0, {existing});
    EXPECT_TRUE(form.to_site(&existing)->allow_insecure);
    form.connect.folder = "/elsewhere";  // the same server, another folder
    EXPECT_TRUE(form.to_site(&existing)->allow_insecure);
    form.connect.server = "new.example";
    // Permission to connect unencrypted was given for one host. Carrying it to another would send
    // a password in the clear to a server the user never agreed to.
    EXPECT_FALSE(form.to_site(&existing)->allow_insecure);
    form.connect.server = "old.example";
    form.connect.port = "2121";
    // The host is the old one again but the port isn't, and that already counts as another server.
    EXPECT_FALSE(form.to_site(&existing)->allow_insecure);
}

TEST(SiteFormFields, LoadingShowsTheBoxesAgain) {
    const testing::ScopedEnv user("USER", "tester");
    const SavedSite site{.name = "Farm", .url = "sftp://tester@host:2222/mnt/shots", .key = "/k", .group = "G",
                         .favourite = true, .notes = "n", .local_dir = "/l"};
    SiteForm form;
    form.find = "kept";
    // The index is simply remembered: load gets the site itself and no list to check 3 against.
    form.load(3, site);
    EXPECT_EQ(form.selected, std::optional<std::size_t>(3));
    EXPECT_EQ(form.connect.server, "host");
    EXPECT_EQ(form.connect.port, "2222");
    EXPECT_EQ(form.connect.user, "tester");
    EXPECT_EQ(form.connect.folder, "/mnt/shots");
    EXPECT_EQ(form.connect.key, "/k");
    EXPECT_EQ(form.group, "G");
    EXPECT_EQ(form.local_dir, "/l");
    EXPECT_TRUE(form.favourite);
    // The search text belongs to the window and not to the site, so neither load nor new_site may
    // clear it.
    EXPECT_EQ(form.find, "kept");
    // Loading over a filled form must empty what the new site lacks. Otherwise port 2222 and the
    // old folder would slip into this site on the next save. The url's bare "/" shows as an empty
    // folder box.
    form.load(0, SavedSite{.url = "sftp://tester@host/"});
    EXPECT_EQ(form.connect.folder, "");
    EXPECT_EQ(form.connect.port, "");
    // An unreadable url: empty boxes, the share kind (shown as SFTP).
    ConnectForm broken = connect_form_from_site(SavedSite{.url = "nonsense"}, 1);
    EXPECT_EQ(broken.kind, kShareKind);
    EXPECT_EQ(broken.server, "");
    // Starts from a form that still holds a loaded site. The selection must go, or saving the new
    // site would overwrite entry 0.
    form.new_site("Clients");
    EXPECT_FALSE(form.selected);
    EXPECT_EQ(form.group, "Clients");
    EXPECT_EQ(form.connect.kind, 0);
    EXPECT_TRUE(form.connect.focus_server);
    EXPECT_EQ(form.find, "kept");
}

// Flattens the groups into one list, with each group name in brackets ahead of its sites' labels,
// so a single comparison checks grouping, order and filtering. The groups hold indexes into sites
// and not copies.
std::vector<std::string> listed(const std::vector<SavedSite>& sites, std::string_view find) {
    std::vector<std::string> out;
    for (const auto& [group, list] : group_matching_sites(sites, find)) {
        out.push_back("[" + group + "]");
        for (std::size_t i : list) out.push_back(site_address_label(sites[i]));
    }
    return out;
}

TEST(SiteLists, OrderAndGroups) {
    // Sites without a group come first. "Render Farm" precedes "render" because group names are
    // compared with case; ignoring case, the shorter name would lead. Within a group favourites
    // come first, so aardvark ends up last despite its name. A name that is empty or blank falls
    // back to the user and host.
    const std::vector<SavedSite> sites = {
        {.name = "aardvark", .url = "sftp://a@h/", .group = "render"},
        {.name = "beta", .url = "sftp://a@h/", .group = "render", .favourite = true},
        {.name = "Alpha", .url = "sftp://a@h/", .group = "render", .favourite = true},
        {.name = "x", .url = "sftp://a@h/", .group = "Render Farm"},
        {.name = "", .url = "ftp://bob@files/", .group = ""},
        {.name = "  ", .url = "ftp://plain/", .group = ""},
    };
    EXPECT_EQ(listed(sites, ""), (std::vector<std::string>{"[]", "bob@files", "plain", "[Render Farm]", "x", "[render]",
                                                           "Alpha", "beta", "aardvark"}));
}

TEST(SiteLists, FindWordsAreAnded) {
    const std::vector<SavedSite> sites = {
        {.name = "one", .url = "sftp://a@h/", .group = "Clients/Acme", .notes = "The production box"},
        {.name = "two acme", .url = "sftp://a@h/", .group = "Clients", .notes = "staging"},
        {.name = "three", .url = "sftp://a@h/"},
    };
    // The two words may match in different fields: "acme" in the group and "prod" inside
    // "production" in the notes. The second site has acme in its name but no prod, so it drops
    // out.
    EXPECT_EQ(listed(sites, "acme prod"), (std::vector<std::string>{"[Clients/Acme]", "one"}));
    // Case and outer blanks don't matter. Here the word matches one site by its name and the other
    // by its group.
    EXPECT_EQ(listed(sites, "  ACME  "), (std::vector<std::string>{"[Clients]", "two acme", "[Clients/Acme]", "one"}));
    EXPECT_TRUE(listed(sites, "nothing-like-it").empty());
}

// --- the Site Manager's actions -----------------------------------------------

using testing::MemoryKeychain;

TEST(SiteManagerActions, SaveAppendsThenUpdates) {
    std::vector<SavedSite> sites = {{.name = "first", .url = "sftp://a@first/"}};
    SiteForm form = site_form_for(false, std::nullopt, sites);
    form.connect.server = "render01";
    form.connect.user = "u";
    // An empty result means success; a refusal would return its message.
    EXPECT_FALSE(site_manager_save(form, sites));
    ASSERT_EQ(sites.size(), 2u);
    // The save selects the entry it appended. Without that, the second save would add a third site
    // and not update this one.
    EXPECT_EQ(form.selected, std::optional<std::size_t>(1));
    form.connect.name = "Render";
    EXPECT_FALSE(site_manager_save(form, sites));
    ASSERT_EQ(sites.size(), 2u);
    EXPECT_EQ(sites[1].name, "Render");
    EXPECT_EQ(sites[1].url, "sftp://u@render01/");
    // A refused form stores nothing and says why.
    form.connect.port = "99999";
    EXPECT_EQ(site_manager_save(form, sites), std::optional<std::string>("The port is a number from 1 to 65535."));
    EXPECT_EQ(form.error, std::optional<std::string>("The port is a number from 1 to 65535."));
    EXPECT_EQ(sites[1].url, "sftp://u@render01/");
    // A selection outside the list (it shrank) saves as a new site.
    form.connect.port.clear();
    // Index 9 is past the end of a list of two. Writing through it would be out of bounds, so the
    // save must check the range and append.
    form.selected = 9;
    site_manager_save(form, sites);
    EXPECT_EQ(sites.size(), 3u);
}

TEST(SiteManagerActions, DuplicateCopiesAfterTheSiteWithoutTheStar) {
    std::vector<SavedSite> sites = {
        {.url = "sftp://u@h/", .group = "G", .favourite = true, .notes = "n", .allow_insecure = true, .last_used = 5},
        {.name = "other", .url = "ftp://o/"}};
    SiteForm form = site_form_for(true, 0, sites);
    // The copy goes in right after its original, which pushes "other" from index 1 to 2, and the
    // selection moves to the copy.
    site_manager_duplicate(form, sites);
    ASSERT_EQ(sites.size(), 3u);
    // The original has no name, so the copy is named after its address label, u@h.
    EXPECT_EQ(sites[1].name, "u@h (copy)");
    EXPECT_FALSE(sites[1].favourite);
    // The copy has never been connected to, so it starts without a time of last use.
    EXPECT_EQ(sites[1].last_used, 0);
    EXPECT_EQ(sites[1].url, "sftp://u@h/");
    EXPECT_EQ(sites[1].group, "G");
    EXPECT_TRUE(sites[1].allow_insecure);
    EXPECT_EQ(sites[2].name, "other");
    EXPECT_EQ(form.selected, std::optional<std::size_t>(1));
}

TEST(SiteManagerActions, RenamingAGroupMovesItsSubgroups) {
    // ClientsOld begins with the same letters but is no subgroup. A match has to be the exact name
    // or the name followed by a slash.
    std::vector<SavedSite> sites = {{.url = "sftp://a@h/", .group = "Clients/Acme"},
                                    {.url = "sftp://a@h/", .group = "Clients"},
                                    {.url = "sftp://a@h/", .group = "ClientsOld"}};
    SiteForm form;
    form.group = "Clients";
    // The pair holds the old name and the text typed for the new one, which is cleaned like a
    // group box: "  /Customers/ " becomes "Customers".
    form.rename = std::pair<std::string, std::string>("Clients", "  /Customers/ ");
    site_manager_rename(form, sites);
    EXPECT_EQ(sites[0].group, "Customers/Acme");
    EXPECT_EQ(sites[1].group, "Customers");
    EXPECT_EQ(sites[2].group, "ClientsOld");
    // The open form held the old group too. Left alone, its next save would bring "Clients" back.
    EXPECT_EQ(form.group, "Customers");
    EXPECT_FALSE(form.rename);
    // An empty new name dissolves the group: its subgroup moves up to the top level as "Acme",
    // with no slash left in front, and its own sites end up without a group.
    form.rename = std::pair<std::string, std::string>("Customers", "");
    site_manager_rename(form, sites);
    EXPECT_EQ(sites[0].group, "Acme");
    EXPECT_EQ(sites[1].group, "");
    EXPECT_EQ(sites[2].group, "ClientsOld");
}

TEST(SiteManagerActions, DeletingTheLastSiteOfAnAccountRemovesItsPassword) {
    auto keychain = std::make_shared<MemoryKeychain>();
    set_keychain_store(keychain);
    // Passwords are kept per account, with the port written out, and not per site url. Both farm
    // urls below lead to this one key.
    keychain->entries["sftp://u@farm:22"] = "pw";
    // Two sites on one account (other folders, one with the default port written).
    std::vector<SavedSite> sites = {{.url = "sftp://u@farm/a", .group = "G"}, {.url = "sftp://u@farm:22/b"},
                                    {.url = "ftp://x/"}};
    std::vector<std::string> forgotten;
    // Records each call and then really removes the password, so the test sees both that deletion
    // was asked for and what it did to the keychain.
    const auto forget = [&](const std::string& url) {
        forgotten.push_back(url);
        forget_saved_password(url);
    };
    SiteForm form = site_form_for(true, 0, sites);
    site_manager_delete(form, sites, forget);
    EXPECT_EQ(sites.size(), 2u);
    // The second site still signs in with this account, so its password must outlive the first
    // delete.
    EXPECT_TRUE(forgotten.empty());
    EXPECT_EQ(keychain->entries.count("sftp://u@farm:22"), 1u);
    EXPECT_FALSE(form.selected);
    EXPECT_EQ(form.group, "G");
    // The delete cleared the selection, and the remaining farm site moved down to index 0, so it
    // has to be loaded before it can be deleted.
    form.load(0, sites[0]);
    site_manager_delete(form, sites, forget);
    // The callback gets the full url of the deleted site, folder included. Finding the account
    // from it is left to forget_saved_password.
    EXPECT_EQ(forgotten, std::vector<std::string>{"sftp://u@farm:22/b"});
    EXPECT_EQ(keychain->entries.count("sftp://u@farm:22"), 0u);
    // The store is global, so it is taken out again before later tests run.
    set_keychain_store(nullptr);
}

TEST(SiteManagerActions, LoadNewSiteAndCloseDropARunningTest) {
    std::vector<SavedSite> sites = {{.url = "sftp://u@h/"}, {.url = "sftp://u@k/"}};
    // finished counts the workers that got past the gate, and release is the gate. Both are atomic
    // because the workers use them while the test thread reads and writes them.
    std::atomic<int> finished{0};
    std::atomic<bool> release{false};
    // Stands in for the real connection attempt. Held at the gate, it keeps the test running until
    // the form has been changed under it.
    const auto slow = [&](std::string) {
        while (!release) std::this_thread::sleep_for(1ms);
        ++finished;
        return std::string("Connected and signed in. / lists 1 item in 1 ms.");
    };
    // Three ways to abandon a running test: loading another site, starting a new one, and
    // destroying the form as closing the window does.
    for (int how = 0; how < 3; ++how) {
        release = false;
        auto form = std::make_unique<SiteForm>(site_form_for(true, 0, sites));
        ASSERT_FALSE(site_manager_test(*form, sites, slow));
        // Still running, because the gate is shut. This proves that the step below interrupts a
        // live test.
        EXPECT_TRUE(poll_site_test(*form));
        if (how == 0) form->load(1, sites[1]);
        if (how == 1) form->new_site("");
        // The worker outlives the form here, so it must not write its result through a pointer
        // into the form.
        if (how == 2) form.reset();
        release = true;
        while (finished.load() < how + 1) std::this_thread::sleep_for(1ms);
        // The counter rises just before the worker returns its text. This short pause lets a late
        // result arrive, so that one wrongly delivered would be seen.
        std::this_thread::sleep_for(5ms);
        if (form) {
            EXPECT_FALSE(poll_site_test(*form));
            // A result for the former site must not appear beside the boxes of the new one.
            EXPECT_FALSE(form->status) << how;
        }
    }
    // Left alone, the result shows.
    release = true;
    SiteForm form = site_form_for(true, 0, sites);
    site_manager_test(form, sites, slow);
    // At most 2000 rounds of 1 ms, so a test that never ends fails on the next line instead of
    // hanging the run.
    for (int i = 0; i < 2000 && poll_site_test(form); ++i) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(form.status);
    EXPECT_TRUE(form.status->ok);
    // A Test of a changed host doesn't carry the old host's permission to
    // connect in the clear.
    std::vector<SavedSite> plain = {{.url = "ftp://allowed.test/", .allow_insecure = true}};
    SiteForm edited = site_form_for(true, 0, plain);
    // Edited but not saved: the form still selects the site that has the permission, while its
    // boxes name another host.
    edited.connect.server = "elsewhere.test";
    site_manager_test(edited, plain, slow);
    ASSERT_TRUE(site_settings_for("ftp://elsewhere.test"));
    // Running a test publishes settings for the host in the boxes, and these must not inherit the
    // stored permission.
    EXPECT_FALSE(site_settings_for("ftp://elsewhere.test")->allow_unencrypted);
    EXPECT_TRUE(plain[0].allow_insecure);
    // A refused form starts nothing.
    form.connect.server = "";
    EXPECT_EQ(site_manager_test(form, sites, slow), std::optional<std::string>("Type the server's name or address."));
    // The refusal comes before any worker starts, so no test is left on the form to poll.
    EXPECT_FALSE(form.test);
}

}  // namespace
}  // namespace quill
