// Server keys against known_hosts files: which entries count for a server,
// changed and revoked keys, the lines the program appends, and the
// question with its remembered answer.
#include <gtest/gtest.h>

#include <libssh/libssh.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "fsys/remote/mod/secrets.hpp"
#include "fsys/sftp/known_hosts.hpp"
#include "support/temp_folder.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are on disk, so the tests can compare line feeds exactly. A
// file that can't be opened reads as an empty string, not as an error.
std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Key {
    // Copies of a Key share one libssh handle. make_key gives the pointer ssh_key_free as its
    // deleter, so the handle goes with the last copy.
    std::shared_ptr<ssh_key_struct> key;
    std::string line;  // "type base64"
};

// A fresh public key of a type, made by ssh-keygen.
Key make_key(const fs::path& folder, const std::string& name, const std::string& type = "ed25519") {
    const fs::path file = folder / name;
    // The empty -N keeps ssh-keygen from asking for a passphrase, and the empty -C leaves out the
    // comment, so that the .pub file holds just the type and the base64 data.
    const std::string command = "ssh-keygen -q -t " + type + " -N '' -C '' -f '" + file.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    ssh_key k = nullptr;
    // EXPECT is used because an ASSERT can't stand in a function that returns a value; after a
    // failure the function goes on and the failure is recorded.
    EXPECT_EQ(ssh_pki_import_pubkey_file((file.string() + ".pub").c_str(), &k), SSH_OK);
    // Trailing spaces and line feeds are cut below, since the tests put this text into entries of
    // their own: "ssh-ed25519 AAAA \n" becomes "ssh-ed25519 AAAA".
    std::string line = read_text(file.string() + ".pub");
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    return {std::shared_ptr<ssh_key_struct>(k, [](ssh_key p) { ssh_key_free(p); }), line};
}

// The lookups present the same key throughout: "other" has its type but another value and so
// stands for a changed key, while "rsa" differs in type.
class KnownHosts : public ::testing::Test {
protected:
    testing::TempFolder dir{"quill-known-hosts"};
    Key presented, other, rsa;
    // SetUp sets the path without creating the file, which lets a test check that nothing was
    // written.
    fs::path file;
    void SetUp() override {
        presented = make_key(dir.path(), "presented");
        other = make_key(dir.path(), "other");
        rsa = make_key(dir.path(), "rsa", "rsa");
        file = dir.path() / "known_hosts";
    }
    KnownHostsLookup lookup(const std::string& text, std::uint16_t port, const std::string& host = "10.0.0.5") {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the check opens the file. Truncation keeps the entries of one case out of the
        // next.
        std::ofstream(file, std::ios::trunc) << text;
        return check_known_hosts_file(file.string(), host, port, presented.key.get());
    }
};

TEST_F(KnownHosts, WhichEntriesCount) {
    using K = KnownHostsLookup::Kind;
    struct Case {
        const char* what;
        std::string text;
        std::uint16_t port;
        // The number is the line of the deciding entry, counted from 1, for changed and revoked
        // keys. It is 0 for a known key and when no entry counts.
        KnownHostsLookup expected;
    };
    const std::string p = presented.line, o = other.line;
    const std::vector<Case> cases{
        {"plain host on 22", "10.0.0.5 " + p + "\n", 22, {K::Known, 0}},
        {"bracketed port", "[10.0.0.5]:2222 " + p + "\n", 2222, {K::Known, 0}},
        {"bare host for port 2222 doesn't count", "10.0.0.5 " + p + "\n", 2222, {K::NoEntry, 0}},
        {"port entry doesn't count for 22", "[10.0.0.5]:2222 " + p + "\n", 22, {K::NoEntry, 0}},
        {"one of several names", "a.example,10.0.0.5 " + p + "\n", 22, {K::Known, 0}},
        {"another host", "10.0.0.6 " + o + "\n", 22, {K::NoEntry, 0}},
        {"another type isn't a change", "10.0.0.5 " + rsa.line + "\n", 22, {K::NoEntry, 0}},
        {"changed on line 3 after two comments", "# a\n# b\n10.0.0.5 " + o + "\n", 22, {K::Changed, 3}},
        {"changed wins over known", "10.0.0.5 " + p + "\n\n10.0.0.5 " + o + "\n", 22, {K::Changed, 3}},
        {"damaged lines are passed over but counted", "garbage\n10.0.0.5 ssh-ed25519 !!!\n10.0.0.5 " + o + "\n", 22,
         {K::Changed, 3}},
        {"revoked for any host", "10.0.0.5 " + p + "\n@revoked * " + p + "\n", 22, {K::Revoked, 2}},
        {"revoked other key changes nothing", "@revoked * " + o + "\n10.0.0.5 " + p + "\n", 22, {K::Known, 0}},
        {"certificate authorities are not used", "@cert-authority * " + o + "\n", 22, {K::NoEntry, 0}},
        {"empty file", "", 22, {K::NoEntry, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(lookup(c.text, c.port), c.expected) << c.what;
}

TEST_F(KnownHosts, HashedEntriesWrittenByOpenSshCount) {
    std::ofstream(file) << "[10.0.0.5]:2222 " << presented.line << "\n";
    // With -H ssh-keygen replaces the host names in the file by salted hashes, in place.
    ASSERT_EQ(std::system(("ssh-keygen -q -H -f '" + file.string() + "' >/dev/null 2>&1").c_str()), 0);
    // Makes sure the name really was hashed; otherwise the lookup below could succeed on the plain
    // text.
    ASSERT_TRUE(read_text(file).starts_with("|1|"));
    EXPECT_EQ(check_known_hosts_file(file.string(), "10.0.0.5", 2222, presented.key.get()).kind,
              KnownHostsLookup::Kind::Known);
    // The same file must not match another host, which shows that the hash is compared and hashed
    // lines aren't simply taken as matches.
    EXPECT_EQ(check_known_hosts_file(file.string(), "10.0.0.6", 2222, presented.key.get()).kind,
              KnownHostsLookup::Kind::NoEntry);
}

TEST_F(KnownHosts, AppendedLinesAreFoundAgain) {
    // Neither "new" nor "folder" exists yet, so the append has to create both.
    const fs::path nested = dir.path() / "new" / "folder" / "known_hosts";
    ASSERT_TRUE(known_hosts_line(nested.string(), "::1", 2222, presented.key.get()));
    // A new file starts with an empty line. The second append finds a final line feed and adds its
    // entry directly, without another empty line.
    EXPECT_EQ(read_text(nested), "\n[::1]:2222 " + presented.line + "\n");
    // The mask leaves out the other mode bits, and what remains must be access for the owner
    // alone.
    EXPECT_EQ(fs::status(nested.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    ASSERT_TRUE(known_hosts_line(nested.string(), "h", 22, other.key.get()));
    // The port decides the form of the name: 22 gives the bare "h", while 2222 gives "[::1]:2222".
    EXPECT_EQ(read_text(nested), "\n[::1]:2222 " + presented.line + "\nh " + other.line + "\n");
    EXPECT_EQ(check_known_hosts_file(nested.string(), "::1", 2222, presented.key.get()).kind,
              KnownHostsLookup::Kind::Known);
    // A file without a final line feed gets one first.
    std::ofstream(file) << "x ssh-ed25519 AAAA";
    ASSERT_TRUE(known_hosts_line(file.string(), "h", 22, presented.key.get()));
    EXPECT_EQ(read_text(file), "x ssh-ed25519 AAAA\nh " + presented.line + "\n");
}

TEST_F(KnownHosts, HostsThatWouldAddLinesOfTheirOwnAreRefused) {
    // A line feed in the name would start a second entry, here one for "*", which matches any
    // host. A space or a tab would end the name field early. Byte 1 and the empty name are refused
    // too.
    for (const std::string host : {"evil\n* ssh-ed25519 AAAA", "a b", "tab\there", "nul\x01", ""}) {
        EXPECT_FALSE(known_hosts_line(file.string(), host, 22, presented.key.get())) << host;
    }
    // The refusal comes before the file is opened for writing, so not even an empty one is left
    // behind.
    EXPECT_FALSE(fs::exists(file));
}

// The question and its answers, with the files in temporary folders.
class HostKeyQuestion : public KnownHosts {
protected:
    testing::TempFolder profile{"quill-profile"}, appdata{"quill-appdata"};
    std::vector<std::string> asked;
    // A test that sets no answer refuses the key. The handler reads this member at the time of the
    // question, so tests can set it after SetUp.
    RemoteAnswer answer = RemoteAnswer::cancel();
    void SetUp() override {
        KnownHosts::SetUp();
        ::setenv("USERPROFILE", profile.str().c_str(), 1);
        ::setenv("APPDATA", appdata.str().c_str(), 1);
        // The user's folder is made here so that tests can write into it. The program's own folder
        // is left out, since the program must be able to create it.
        fs::create_directories(profile.path() / ".ssh");
        // The handler keeps a pointer to this fixture, which is why TearDown takes it out before
        // the fixture is destroyed.
        set_prompt_handler(std::make_shared<PromptHandler>([this](const RemoteQuestion& q) {
            if (auto* n = std::get_if<RemoteQuestion::NewServerKey>(&q.value))
                asked.push_back("new " + n->server + " " + n->key_type + " " + n->fingerprint);
            else if (auto* c = std::get_if<RemoteQuestion::ChangedServerKey>(&q.value))
                asked.push_back("changed " + c->recorded_at);
            // The same answer goes to changed keys too, so a test can say yes there and check that
            // the connection is refused all the same.
            return answer;
        }));
    }
    void TearDown() override { set_prompt_handler(nullptr); }
    ServerPath server(const std::string& host, std::uint16_t port) {
        return ServerPath{.user = "u", .host = host, .port = port, .kind = RemoteKind::Sftp, .path = "/"};
    }
    fs::path own() { return appdata.path() / "Quillaton" / "known_hosts"; }
    fs::path users() { return profile.path() / ".ssh" / "known_hosts"; }
};

TEST_F(HostKeyQuestion, OnceOnlyAnswersAreKeptInMemory) {
    // Yes with false accepts the key without writing it to a file; the second check below must
    // then be answered from memory.
    answer = RemoteAnswer{RemoteAnswer::Yes{false}};
    KeyRefusal refusal;
    const auto s = server("[fd00::7]", 2201);
    EXPECT_TRUE(check_host_key(s, presented.key.get(), refusal));
    EXPECT_TRUE(check_host_key(s, presented.key.get(), refusal));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "new sftp://u@[fd00::7]:2201 ssh-ed25519 " + key_fingerprint(presented.key.get()));
    EXPECT_TRUE(key_fingerprint(presented.key.get()).starts_with("SHA256:"));
    // "SHA256:" has 7 characters. The 32-byte digest has 256 bits, which at 6 bits a character
    // take 43 base64 characters without padding.
    EXPECT_EQ(key_fingerprint(presented.key.get()).size(), 7u + 43u);
    // The acceptance is held in the password cache under host, port and fingerprint. The host has
    // lost its brackets there: "[fd00::7]" is stored as "fd00::7".
    EXPECT_TRUE(cached_password("hostkey:fd00::7:2201:" + key_fingerprint(presented.key.get())));
    EXPECT_FALSE(fs::exists(own()));
}

TEST_F(HostKeyQuestion, RememberedKeysAreWrittenWithoutBrackets) {
    answer = RemoteAnswer{RemoteAnswer::Yes{true}};
    KeyRefusal refusal;
    EXPECT_TRUE(check_host_key(server("[fd00::8]", 2202), presented.key.get(), refusal));
    // The host came in with brackets, and the entry has exactly one pair around it, not two.
    EXPECT_EQ(read_text(own()), "\n[fd00::8]:2202 " + presented.line + "\n");
}

TEST_F(HostKeyQuestion, CancelRefusesAndAsksAgainNextTime) {
    KeyRefusal refusal;
    EXPECT_FALSE(check_host_key(server("10.1.1.1", 22), presented.key.get(), refusal));
    EXPECT_EQ(refusal.take(), "Not connected: the server's identity wasn't accepted.");
    EXPECT_FALSE(check_host_key(server("10.1.1.1", 22), presented.key.get(), refusal));
    // A cancelled question leaves no trace in memory, so the second attempt asks again.
    EXPECT_EQ(asked.size(), 2u);
}

TEST_F(HostKeyQuestion, TheUsersChangedEntryWinsOverOurOwnKnownOne) {
    std::ofstream(users()) << "10.1.1.2 " << other.line << "\n";
    fs::create_directories(own().parent_path());
    // On its own this entry would make the key known, so the refusal below can come only from the
    // user's file.
    std::ofstream(own()) << "10.1.1.2 " << presented.line << "\n";
    // Even a yes must not let a changed key through.
    answer = RemoteAnswer{RemoteAnswer::Yes{true}};
    KeyRefusal refusal;
    EXPECT_FALSE(check_host_key(server("10.1.1.2", 22), presented.key.get(), refusal));
    const std::string where = users().string() + ", line 1";
    EXPECT_EQ(asked, std::vector<std::string>{"changed " + where});
    EXPECT_EQ(refusal.take(),
              "10.1.1.2's key has changed since you last connected (" + where +
                  "). This can mean someone is intercepting the connection, so Quillaton didn't connect. If the "
                  "server was reinstalled, remove the old key from that file and try again.");
}

TEST_F(HostKeyQuestion, ARevokedKeyIsNeverOfferedForAcceptance) {
    std::ofstream(users()) << "# revoked after the break-in\n@revoked * " << presented.line << "\n";
    answer = RemoteAnswer{RemoteAnswer::Yes{true}};
    KeyRefusal refusal;
    EXPECT_FALSE(check_host_key(server("10.1.1.3", 22), presented.key.get(), refusal));
    // The handler would have said yes, so an empty list shows that the key was refused before any
    // question.
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(refusal.take(), "10.1.1.3's key is marked as revoked (" + users().string() +
                                  ", line 2), so Quillaton didn't connect.");
    EXPECT_FALSE(fs::exists(own()));
}

}  // namespace
}  // namespace quill
