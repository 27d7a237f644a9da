// The update check against a real HTTPS server on a loopback port
// (tests/servers/https_release.py) with a CA, a certificate and a signing
// key made here with openssl: good, forged, failing, oversized, binary,
// deeply nested and stalled answers, the freshness cut-off, and the notice
// drawn by the real application through the headless harness.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/frames_until.hpp"
#include "support/channel_wait.hpp"
#include "app/shell/update_check.hpp"
#include "app/shell/update_notice.hpp"
#include "gui/harness.hpp"
#include "support/temp_folder.hpp"
#include "support/skip_or_fail.hpp"

// Runs the update check end to end and looks at what it keeps and what the user then sees. One
// child server serves the whole UpdateService suite: start() makes the keys and launches it, the
// suite setup signs and stores a body per case name, and the name in the request path picks out
// the case. Each fixture test takes a configured UpdateCheck from check_for() and either pumps it
// to its end, fetches directly, or copies its fields into a real App. The drawing tests then find
// controls by sweeping the mouse for tooltips and clicking inside the spans found. The server's
// request log is shared by the tests, so request counts are compared as differences.
extern char** environ;

namespace quill {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The fixed clock of these tests: manifests are signed at or relative to this value and
// check_for() hands it to the check, so the freshness results don't depend on the day the tests
// run.
constexpr std::int64_t kBuildTime = 1800000000;
// Used both for the signed message in answer() and as the check's scheme_prefix. The "format"
// field in answer() spells the same scheme out without the final slash, so a change here must be
// made there too.
constexpr std::string_view kPrefix = "quillaton-signed/1/";

// A file that can't be opened gives an empty string, not an error; start() relies on this when it
// tests the length of pub.der.
std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream is closed at the end of the statement, so the bytes are written out before
// the next openssl command or request reads the file.
void write_all(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }

// Returns the raw status of std::system, so callers compare it only with 0. Paths inside the
// command are quoted by the callers.
int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// The server, its certificates and the signing key, shared by the tests.
struct Service {
    // Members are destroyed after the destructor's body, so the server using this folder as its
    // root has ended before the folder object goes.
    testing::TempFolder dir{"quill-release"};
    // Stays -1 until the spawn succeeds; the destructor signals only a positive pid.
    pid_t pid = -1;
    int port = 0;
    // Empty until start() has run; answer() decodes it without a check, so nothing can be signed
    // before that.
    std::string public_key;  // base64url

    fs::path at(const std::string& name) const { return dir.path() / name; }
    std::string base(const std::string& name) const { return fmt::format("https://127.0.0.1:{}/{}", port, name); }

    // Signs "{prefix}release\n{manifest}" with openssl and wraps it.
    std::string answer(const std::string& manifest, bool flip = false) const {
        // The files msg and sig are overwritten by each call, so two answers can't be made at the
        // same time.
        write_all(at("msg"), std::string(kPrefix) + "release\n" + manifest);
        EXPECT_EQ(run(fmt::format("openssl pkeyutl -sign -inkey '{}' -rawin -in '{}' -out '{}'", at("sign.key").string(),
                                  at("msg").string(), at("sig").string())),
                  0);
        std::string payload = manifest;
        // Changed after signing, so the signature still covers the original text. For these
        // manifests, index 10 is the colon after "version", and flipping its lowest bit turns ':'
        // into ';'.
        if (flip) payload[10] ^= 0x01;
        // The id is computed from the key itself, so it follows the fresh key pair of each run.
        const std::string key_id = key_id_of(*decode_base64url(public_key));
        // The doubled braces are fmt escapes for single ones in the JSON.
        return fmt::format(R"({{"release":{{"format":"quillaton-signed/1","purpose":"release","key_id":"{}",)"
                           R"("payload":"{}","signature":"{}"}}}})",
                           key_id, encode_base64url(payload), encode_base64url(read_all(at("sig"))));
    }
    static std::string manifest(const std::string& version, std::int64_t signed_at) {
        return fmt::format(R"({{"version":"{}","released_at":{},"signed_at":{},"summary":"Faster scans",)"
                           R"("notes_url":"https://quillaton.app/notes/{}"}})",
                           version, signed_at, signed_at, version);
    }
    // A status file is written only for a status other than 200, and a later call with 200 doesn't
    // remove an earlier one, so use a new name for each case.
    void body(const std::string& name, const std::string& text, int status = 200) const {
        write_all(at(name + ".body"), text);
        if (status != 200) write_all(at(name + ".status"), std::to_string(status));
    }
    // The slash after the name keeps cases apart: "deep" looks for "/deep/" and so doesn't count
    // "/deeprelease/v1/release". A log that doesn't exist yet counts as 0.
    int requests_for(const std::string& name) const {
        std::ifstream log(at("requests.log"));
        std::string line;
        int n = 0;
        while (std::getline(log, line))
            if (line.starts_with("/" + name + "/")) ++n;
        return n;
    }

    // The steps build on each other: the CA signs the server certificate, the signing key gives
    // public_key, and only then is the server started. A false return after the spawn leaves pid
    // set, so the destructor still ends the child.
    bool start() {
        const std::string d = dir.str();
        if (run(fmt::format("cd '{}' && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 "
                            "-subj '/CN=Quillaton Test CA'",
                            d)) != 0)
            return false;
        // The tests connect by IP address, and the certificate must name that address in
        // subjectAltName for the host check to pass; the common name alone isn't enough.
        write_all(at("ext.cnf"), "subjectAltName=IP:127.0.0.1\n");
        if (run(fmt::format("cd '{}' && openssl req -newkey rsa:2048 -nodes -keyout srv.key -out srv.csr "
                            "-subj '/CN=127.0.0.1' && openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key "
                            "-CAcreateserial -out srv.pem -days 2 -extfile ext.cnf",
                            d)) != 0)
            return false;
        if (run(fmt::format("cd '{}' && openssl genpkey -algorithm ed25519 -out sign.key && "
                            "openssl pkey -in sign.key -pubout -outform DER -out pub.der",
                            d)) != 0)
            return false;
        const std::string der = read_all(at("pub.der"));
        if (der.size() < 32) return false;
        // An Ed25519 public key in DER form is a short fixed header followed by the 32 raw key
        // bytes, so the tail is the key.
        public_key = encode_base64url(der.substr(der.size() - 32));

        const std::string script = std::string(QUILL_SOURCE_DIR) + "/tests/servers/https_release.py";
        std::vector<std::string> args = {"python3", script, "--cert", at("srv.pem").string(), "--key",
                                         at("srv.key").string(), "--root", d, "--port-file", at("port").string()};
        // These pointers lead into the strings of args, which must stay unchanged until the spawn;
        // the list has to end with a null pointer.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // posix_spawnp returns an error number rather than -1, hence the comparison with 0.
        if (posix_spawnp(&pid, "python3", nullptr, nullptr, argv.data(), environ) != 0) return false;
        // The server reports its port through this file, so its appearance also serves as the sign
        // that the server is up.
        if (!testing::wait_until([&] { return fs::exists(at("port")); }, 5s)) return false;
        port = std::stoi(read_all(at("port")));
        return port > 0;
    }
    // Waiting after the signal reaps the child, so no zombie is left and the server is gone before
    // its folder is.
    ~Service() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// Null means the server isn't running; SetUp() tests this before each fixture test.
Service* g_service = nullptr;

// Starting the server and making keys is slow, so it is done once for the suite; the tests share
// the bodies and the log but each makes its own UpdateCheck.
class UpdateService : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        g_service = new Service();
        // Deleting the half-started service also ends a child that was spawned but never gave a
        // port.
        if (!g_service->start()) {
            delete g_service;
            g_service = nullptr;
            return;
        }
        Service& s = *g_service;
        const std::string newer = Service::manifest("0.3.0", kBuildTime);
        s.body("good", s.answer(newer));
        s.body("flip", s.answer(newer, true));
        // These two carry a correctly signed newer release, so the HTTP status is the only reason
        // to refuse them.
        s.body("missing", s.answer(newer), 404);
        s.body("broken", s.answer(newer), 500);
        s.body("same", s.answer(Service::manifest("0.2.0", kBuildTime)));
        // A pre-release ranks below its final version, so 0.2.0-rc1 is not newer than the 0.2.0
        // that check_for() sets.
        s.body("rc", s.answer(Service::manifest("0.2.0-rc1", kBuildTime)));
        s.body("v03", s.answer(Service::manifest("v0.3", kBuildTime)));
        // The two sides of the freshness edge: signed exactly kFreshnessWindow before the build
        // time is refused, one second later is accepted.
        s.body("cutoff", s.answer(Service::manifest("0.3.0", kBuildTime - kFreshnessWindow)));
        s.body("cutoff1", s.answer(Service::manifest("0.3.0", kBuildTime - kFreshnessWindow + 1)));
        // A good answer padded with spaces to the limit, and one byte past it.
        std::string good = s.answer(newer);
        // Spaces after a JSON value are legal, so the padding changes only the size. The
        // subtraction is unsigned, so the plain answer must stay smaller than the limit.
        s.body("limit", good + std::string(kReleaseBodyLimit - good.size(), ' '));
        s.body("over", good + std::string(kReleaseBodyLimit + 1 - good.size(), ' '));
        s.body("nolength", good + std::string(kReleaseBodyLimit + 1 - good.size(), ' '));
        std::string binary;
        // A fixed pattern, so a failure can be repeated. As 37 is odd, each run of 256 steps gives
        // every byte value once, zero included.
        for (int i = 0; i < 4096; ++i) binary += static_cast<char>(i * 37 + 11);
        s.body("binary", binary);
        // Balanced brackets, so the text is well-formed and only its depth is unusual; the next
        // case puts the nesting inside "release" and leaves it unclosed.
        s.body("deep", std::string(30000, '[') + std::string(30000, ']'));
        s.body("deeprelease", "{\"release\":" + std::string(20000, '{') + "}");
    }
    static void TearDownTestSuite() {
        delete g_service;
        g_service = nullptr;
    }
    void SetUp() override {
        if (!g_service) QUILL_SKIP_OR_FAIL() << "the local HTTPS server did not start (python3 and openssl needed)";
    }
    UpdateCheck check_for(const std::string& name) const {
        UpdateCheck c = UpdateCheck::from_build();
        // The two extra slashes send each request through the trimming in release_address(), so
        // the log still shows a path such as "/good/v1/release".
        c.service_base = g_service->base(name) + "//";
        c.trusted_keys = trusted_keys_from({g_service->public_key});
        c.scheme_prefix = std::string(kPrefix);
        c.build_time = kBuildTime;
        c.version = "0.2.0";
        // Replaces the trust store for this check with the test CA, without which the server's
        // certificate is refused.
        c.fetch.ca_file = g_service->at("ca.pem").string();
        c.fetch.time_limit = 2s;
        return c;
    }
    // Runs the check as the frames do until it is done.
    std::optional<ReleaseManifest> run_check(UpdateCheck& c) const {
        // The first call starts the request and the repeated ones collect its result; an empty
        // update_receiver marks the end, whether or not a release was kept.
        check_for_update(c, nullptr, true);
        testing::frames_until([&] { check_for_update(c, nullptr, true); }, [&] { return !c.update_receiver; }, 10s);
        EXPECT_FALSE(c.update_receiver);
        return c.newer_release;
    }
};

TEST(ReleaseAddress, TrailingSlashesGo) {
    EXPECT_EQ(release_address("https://x//"), "https://x/v1/release");
    EXPECT_EQ(release_address("https://x"), "https://x/v1/release");
}

TEST_F(UpdateService, AnswersAndWhatTheyLeave) {
    // An empty version means that the check must end with no release kept. The version is compared
    // as sent, so "v0.3" keeps its prefix.
    struct Case {
        const char* name;
        std::optional<std::string> version;
    } cases[] = {
        {"good", "0.3.0"},   {"v03", "v0.3"},       {"limit", "0.3.0"},     {"cutoff1", "0.3.0"},
        {"cutoff", {}},      {"same", {}},          {"rc", {}},             {"flip", {}},
        {"missing", {}},     {"broken", {}},        {"over", {}},           {"nolength", {}},
        {"binary", {}},      {"deep", {}},          {"deeprelease", {}},    {"nothing-here", {}},
        {"redirect", {}},    // to plain http: refused
    };
    for (const auto& c : cases) {
        UpdateCheck check = check_for(c.name);
        // Other tests also request "good", so the count is taken before the run and must grow by
        // exactly one.
        const int before = g_service->requests_for(c.name);
        auto kept = run_check(check);
        EXPECT_EQ(kept ? std::optional<std::string>(kept->version) : std::nullopt, c.version) << c.name;
        // Never a second request in the run.
        check_for_update(check, nullptr, true);
        EXPECT_FALSE(check.update_receiver) << c.name;
        EXPECT_EQ(g_service->requests_for(c.name), before + 1) << c.name;
    }
}

TEST_F(UpdateService, RequestAsksForJsonAndUntrustedCertificatesFail) {
    UpdateCheck check = check_for("good");
    EXPECT_TRUE(fetch_release(release_address(check.service_base), check.fetch));
    check.fetch.ca_file.clear();  // the system store does not know the test CA
    EXPECT_FALSE(fetch_release(release_address(check.service_base), check.fetch));
    std::ifstream log(g_service->at("requests.log"));
    std::string line, all;
    while (std::getline(log, line)) all += line + "\n";
    EXPECT_NE(all.find("/good/v1/release application/json"), std::string::npos);
}

TEST_F(UpdateService, StalledServerIsCutOffAtTheLimit) {
    UpdateCheck check = check_for("stall");
    check.fetch.time_limit = 1s;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(run_check(check));
    // Well above the 1 s limit to allow for a slow machine, yet below the 10 s that run_check()
    // would wait, so a request that ignores its limit fails here.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
}

// The notice row alone in a window whose drawn texts are logged (the
// toolkit logs only within one window, and up to a tooltip's end).
struct NoticeRow final : gui::Application {
    // None of these pointers is owned. release and check are dereferenced in each update(), so
    // they must be set before the first frame and outlive the last.
    const ReleaseManifest* release = nullptr;
    UpdateCheck* check = nullptr;
    gui::Host* host = nullptr;
    std::string text;
    void update(gui::Frame& f) override {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        // The height of 40 is why the test sweeps and clicks at y = 20, the middle of the row.
        ImGui::SetNextWindowSize(ImVec2(1280, 40));
        ImGui::Begin("row", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::LogToBuffer();
        update_notice(*release, *check, host);
        // Copied before LogFinish(), which clears the buffer.
        text = GImGui->LogBuffer.c_str();
        ImGui::LogFinish();
        ImGui::End();
    }
    void save(SettingsStore&) override {}
};

// ImGui keeps a tooltip's window in its list after the tooltip is gone, so the name alone isn't
// enough and Active must be tested too.
bool tooltip_shown() {
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::string_view(w->Name).starts_with("##Tooltip_") && w->Active) return true;
    return false;
}

// Moves along a row from the right: the spans of x, right to left, over
// which a hover text shows (the controls that have one).
std::vector<std::pair<float, float>> hover_spans(gui::Harness& harness, float y) {
    std::vector<std::pair<float, float>> spans;
    bool inside = false;
    // Samples every 3 pixels, drawing a frame at each. A tooltip seen at 1261, 1258 and 1255 gives
    // the span (1261, 1255), whose middle is 1258. Two controls count separately only if a sample
    // between them shows no tooltip.
    for (float x = 1270; x > 0; x -= 3) {
        harness.move_mouse(x, y);
        harness.frame();
        const bool shown = tooltip_shown();
        // The span must be opened before the next line extends it, since back() needs an element.
        if (shown && !inside) spans.emplace_back(x, x);
        if (shown) spans.back().second = x;
        inside = shown;
    }
    return spans;
}

float middle(std::pair<float, float> span) { return (span.first + span.second) / 2; }

TEST_F(UpdateService, NoticeRowFromTheLocalServer) {
    UpdateCheck check = check_for("good");
    auto kept = run_check(check);
    ASSERT_TRUE(kept);
    gui::Harness harness;
    NoticeRow row;
    // Points into kept, which therefore has to stay alive and unchanged while the row is drawn.
    row.release = &*kept;
    row.check = &check;
    row.host = &harness;
    harness.set_app(&row);
    harness.frame();
    for (const char* text : {"Quillaton 0.3.0 is available", "(you have 0.2.0).", "Faster scans", "Download",
                             "What's new"})
        EXPECT_NE(row.text.find(text), std::string::npos) << text << " in " << row.text;
    // Right to left: "✖", "What's new", "Download".
    auto spans = hover_spans(harness, 20);
    ASSERT_EQ(spans.size(), 3u);
    harness.click(middle(spans[2]), 20);
    // The release has no entry for this system: the latest-version address.
    EXPECT_EQ(harness.opened_urls, std::vector<std::string>{"https://download.quillaton.app/latest/linux"});
    harness.click(middle(spans[1]), 20);
    EXPECT_EQ(harness.opened_urls.back(), "https://quillaton.app/notes/0.3.0");
    // The close control is clicked last because it sets update_hidden, the flag that dismisses the
    // notice.
    harness.click(middle(spans[0]), 20);
    EXPECT_TRUE(check.update_hidden);
}

bool panel_shown(const char* id) {
    // Null for a window that was never created; one that was shown earlier is still found but is
    // no longer Active.
    ImGuiWindow* w = ImGui::FindWindowByName(id);
    return w && w->Active;
}

TEST_F(UpdateService, AppShowsTheNoticeAboveTheToolbarUntilClosed) {
    gui::Harness harness;
    harness.network = true;
    auto app = App::create(AppStart{});
    const UpdateCheck c = check_for("good");
    // The fields are copied before the first frame, as a frame may start the single request. The
    // version isn't copied: the app compares 0.3.0 with its own, so this test needs an app version
    // below that.
    app->update_check.service_base = c.service_base;
    app->update_check.trusted_keys = c.trusted_keys;
    app->update_check.scheme_prefix = c.scheme_prefix;
    app->update_check.build_time = c.build_time;
    app->update_check.fetch = c.fetch;
    app->settings.check_updates = true;
    const int before = g_service->requests_for("good");
    harness.set_app(app.get());
    harness.frame();
    EXPECT_FALSE(panel_shown("##panel-update-notice"));  // nothing until the answer came
    testing::frames_until([&] { harness.frame(); }, [&] { return app->update_check.newer_release.has_value(); }, 10s);
    ASSERT_TRUE(app->update_check.newer_release);
    // Draws once more with the release in place, since it may have arrived during the last frame
    // after the layout was settled.
    harness.frame();
    ASSERT_TRUE(panel_shown("##panel-update-notice"));
    ImGuiWindow* notice = ImGui::FindWindowByName("##panel-update-notice");
    ImGuiWindow* toolbar = ImGui::FindWindowByName("##panel-toolbar");
    ASSERT_TRUE(toolbar);
    EXPECT_EQ(notice->Pos.y, 0);
    EXPECT_GE(toolbar->Pos.y, notice->Pos.y + notice->Size.y);
    // "✖" is the right-most control with a hover text.
    const float y = notice->Pos.y + notice->Size.y / 2;
    auto spans = hover_spans(harness, y);
    ASSERT_FALSE(spans.empty());
    // The sweep runs from the right, so the first span is the right-most control.
    std::optional<float> close = middle(spans.front());
    harness.click(*close, y);
    EXPECT_TRUE(app->update_check.update_hidden);
    // The flag belongs to the app and not to a workspace, so the notice must stay away in each of
    // them.
    for (Workspace w : {Workspace::Files, Workspace::Remote, Workspace::Analysis}) {
        app->switch_workspace(w);
        harness.frames(2);
        EXPECT_FALSE(panel_shown("##panel-update-notice"));
    }
    EXPECT_EQ(g_service->requests_for("good"), before + 1);  // one request in the run
}

TEST(UpdateCheckOffline, NoRequestWhileOffOrNotAllowed) {
    gui::Harness harness;  // reaches no server
    auto app = App::create(AppStart{});
    // An address on this machine, so even a request started by mistake would not leave it.
    app->update_check.service_base = "https://127.0.0.1:1";
    harness.set_app(app.get());
    harness.frames(3);
    EXPECT_FALSE(app->update_check.update_started);
    UpdateCheck off;
    // A call with the check turned off must leave update_started unset; otherwise the later call
    // could not start the request.
    check_for_update(off, nullptr, false);
    EXPECT_FALSE(off.update_started);
    // Turned on later: it starts then, once.
    off.service_base = "https://127.0.0.1:1";
    check_for_update(off, nullptr, true);
    EXPECT_TRUE(off.update_started);
    // Its thread ends before the test does: the process's exit tears down
    // the libraries the request uses. A refusal can come back inside
    // check_for_update itself, which then lets the receiver go.
    testing::wait_until([&] {
        // Receiving lets the loop notice that the sending side has closed; the value itself
        // doesn't matter here.
        if (off.update_receiver) (void)off.update_receiver->try_recv();
        return !off.update_receiver || off.update_receiver->disconnected();
    }, 30s);
    EXPECT_TRUE(!off.update_receiver || off.update_receiver->disconnected());
}

}  // namespace
}  // namespace quill
