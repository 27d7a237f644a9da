// Copy jobs of many small files to and from Apache's mod_dav through the
// transfer engine, as the window runs them: the job keeps its lane's
// connection open from the first file to the last, and never reads the
// whole server folder again for each file.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "fsys/dav/dav.hpp"
#include "fsys/dav/dav_servers.hpp"
#include "fsys/remote/mod/connections.hpp"
#include "fsys/remote/mod/listing_cache.hpp"
#include "fsys/remote/part_files.hpp"
#include "fsys/transfer.hpp"
#include "fsys/undo.hpp"
#include "support/channel_wait.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;
using testing::ApacheDav;

constexpr int kFiles = 30;

std::string file_name(int i) { return fmt::format("f{:03}.txt", i); }
std::string file_text(int i) { return fmt::format("small file {} ", i) + std::string(static_cast<std::size_t>(i) * 37, 'x'); }

// One request of the connection log.
struct Logged {
    std::string port, method, path, depth;
};

std::vector<Logged> logged_since(const ApacheDav& apache, std::size_t from) {
    std::vector<Logged> out;
    const auto lines = apache.connection_log();
    for (std::size_t i = from; i < lines.size(); ++i) {
        std::istringstream in(lines[i]);
        Logged l;
        in >> l.port >> l.method >> l.path >> l.depth;
        out.push_back(l);
    }
    return out;
}

std::set<std::string> ports_of(const std::vector<Logged>& requests) {
    std::set<std::string> out;
    for (const Logged& l : requests) out.insert(l.port);
    return out;
}

// The folder listings (Depth 1) of `folder` among the requests.
std::size_t listings_of(const std::vector<Logged>& requests, const std::string& folder) {
    return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(), [&](const Logged& l) {
        return l.method == "PROPFIND" && l.depth == "1" && (l.path == folder || l.path == folder + "/");
    }));
}

class DavJobs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(apache.start([](const fs::path& www) {
            for (const char* kind : {"dav", "davs"}) {
                fs::create_directories(www / kind / "up");
                fs::create_directories(www / kind / "down");
                fs::create_directories(www / kind / "many");
                for (int i = 0; i < kFiles; ++i) testing::write_text(www / kind / "down" / file_name(i), file_text(i));
            }
        })) << "apache2 (apache2-bin, apache2-utils) and openssl are needed";
        install_dav_connectors();
        clear_listing_cache();
        set_dav_test_hooks({.ca_file = apache.ca_file(), .idle_seconds = 60});
        for (int i = 0; i < kFiles; ++i) testing::write_text(local.path() / "in" / file_name(i), file_text(i));
    }
    void TearDown() override {
        LaneScope lane(1);
        forget_connection(apache.server());
        forget_connection(apache.server("tester", RemoteKind::Davs, apache.tls_port));
        set_dav_test_hooks({});
    }

    // A folder of the share that the server's own user can write in.
    fs::path writable_folder(const std::string& name) const {
        const fs::path there = apache.www / "dav" / name;
        fs::create_directories(there);
        fs::permissions(there, fs::perms::all);
        return there;
    }

    ApacheDav apache;
    testing::TempFolder local{"quill-dav-jobs"};
    testing::ScriptedAnswers user;
};

// Apache ends a connection after 100 requests (its MaxKeepAliveRequests);
// curl and every other client open the next one there too.
constexpr std::size_t kRequestsPerConnection = 100;

// The connections among `ports` that carried fewer requests than the
// server allows one, other than the `open` ones the log ends on (still
// open).
std::vector<std::string> connections_ended_early(const std::vector<Logged>& log, const std::set<std::string>& ports,
                                                 std::size_t open) {
    std::map<std::string, std::size_t> carried;
    for (const Logged& l : log) ++carried[l.port];
    std::set<std::string> still_open;
    for (auto l = log.rbegin(); l != log.rend() && still_open.size() < open; ++l) still_open.insert(l->port);
    std::vector<std::string> out;
    for (const std::string& port : ports)
        if (!still_open.contains(port) && carried[port] < kRequestsPerConnection)
            out.push_back(fmt::format("{} ({} requests)", port, carried[port]));
    return out;
}

TEST_F(DavJobs, ManySmallFilesGoBothWaysOverTheLanesOneConnection) {
    struct Kind {
        const char* name;
        RemoteKind kind;
        std::uint16_t port;
        bool asks_about_plain_http;
    };
    for (const Kind& kind : {Kind{"dav", RemoteKind::Dav, apache.port, true}, Kind{"davs", RemoteKind::Davs, apache.tls_port, false}}) {
        if (kind.asks_about_plain_http) user.yes();
        user.password("tester-pw");
        const std::string at = fmt::format("{}://tester@127.0.0.1:{}/{}", kind.name, kind.port, kind.name);
        std::vector<std::string> up_items, down_items;
        for (int i = 0; i < kFiles; ++i) {
            up_items.push_back((local.path() / "in" / file_name(i)).string());
            down_items.push_back(at + "/down/" + file_name(i));
        }
        const fs::path out = local.path() / kind.name;
        fs::create_directories(out);
        // Part files a run long ago left, one longer and one shorter than
        // the file: neither is continued, both are written afresh.
        testing::write_text(out / ".f000.txt.vornik-part", std::string(5000, 'z'));
        testing::write_text(out / ".f001.txt.vornik-part", "zz");
        // The shorter one saved within the second the server's file was
        // written: the whole second alone is the mark a fetch leaves.
        struct stat served {};
        ASSERT_EQ(::stat((apache.www / kind.name / "down" / file_name(1)).c_str(), &served), 0);
        const timespec within[2] = {{0, UTIME_OMIT}, {served.st_mtim.tv_sec, 500'000'000}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (out / ".f001.txt.vornik-part").c_str(), within, 0), 0);
        struct Way {
            const char* name;
            const std::vector<std::string>& items;
            std::string target, server_folder;
            fs::path arrived_in;
        };
        const Way ways[] = {
            {"up", up_items, at + "/up", fmt::format("/{}/up", kind.name), apache.www / kind.name / "up"},
            {"down", down_items, out.string(), fmt::format("/{}/down", kind.name), out},
        };
        for (const Way& way : ways) {
            const std::string what = fmt::format("{} {}", kind.name, way.name);
            LaneScope lane(1);
            const std::size_t from = apache.connection_log().size();
            TransferControl control;
            const TransferOutcome done =
                run_transfer(way.items, way.target, true, [](const ClashFacts&) { return ClashChoice::Stop; }, control);
            ASSERT_TRUE(done.errors.empty()) << what << ": " << done.errors.front();
            ASSERT_EQ(done.done.size(), static_cast<std::size_t>(kFiles)) << what;
            for (int i = 0; i < kFiles; ++i) {
                EXPECT_EQ(testing::read_text(way.arrived_in / file_name(i)), file_text(i)) << what << " " << i;
                EXPECT_FALSE(fs::exists(way.arrived_in / ("." + file_name(i) + ".vornik-part"))) << what << " " << i;
            }
            // A last request on the lane's connection: once Apache has
            // logged it, it has logged every request of the job before it.
            const std::string marker = fmt::format("/{}/end-of-{}", kind.name, way.name);
            (void)(*connection_for(apache.server("tester", kind.kind, kind.port)))->stat(marker);
            const auto is_marker = [&](const Logged& l) { return l.path == marker; };
            ASSERT_TRUE(testing::wait_until([&] {
                const auto all = logged_since(apache, from);
                return std::any_of(all.begin(), all.end(), is_marker);
            }));
            auto log = logged_since(apache, 0);
            log.erase(std::find_if(log.begin(), log.end(), is_marker), log.end());
            const std::vector<Logged> requests(log.begin() + static_cast<std::ptrdiff_t>(from), log.end());
            // Up, each MOVE goes on a second connection beside the next
            // file's PUT; both stay open.
            const std::size_t open = way.name == std::string("up") ? 2 : 1;
            EXPECT_EQ(connections_ended_early(log, ports_of(requests), open), std::vector<std::string>{})
                << what << ": " << requests.size() << " requests";
            // Down, the job reads the folder of its files once; up, once to
            // find names already taken and once at the end for the facts
            // Undo compares against.
            EXPECT_LE(listings_of(requests, way.server_folder), way.name == std::string("up") ? 2u : 1u) << what;
        }
        user.clear_answers();
    }
}

// Every request of the job that names `file` (or its part file), by method.
std::vector<std::string> methods_for(const std::vector<Logged>& requests, const std::string& file) {
    std::vector<std::string> out;
    for (const Logged& l : requests)
        if (l.path.ends_with("/" + file) || l.path.ends_with("/." + file + ".vornik-part")) out.push_back(l.method);
    return out;
}

TEST_F(DavJobs, EachSmallFileCostsOnlyItsOwnTransferAndUndoStillGuardsChangedCopies) {
    user.yes();  // plain http
    user.password("tester-pw");
    const std::string at = fmt::format("dav://tester@127.0.0.1:{}/dav", apache.port);
    // A name already taken on the server: asked about, then skipped.
    testing::write_text(apache.www / "dav" / "many" / file_name(3), "already here");
    std::vector<std::string> up_items, down_items;
    for (int i = 0; i < kFiles; ++i) {
        up_items.push_back((local.path() / "in" / file_name(i)).string());
        down_items.push_back(at + "/down/" + file_name(i));
    }
    const fs::path out = local.path() / "fetched";
    fs::create_directories(out);
    struct Way {
        const char* name;
        const std::vector<std::string>& items;
        std::string target;
        std::vector<std::string> per_file;  // the requests of each file, in name order
        std::size_t job_requests;           // at most, besides those
    };
    const Way ways[] = {
        // The part file's bytes and its move to the name; besides, the
        // sign-in's two looks at the root and the folder's listing at the
        // start (names taken) and at the end (the times Undo compares).
        {"up", up_items, at + "/many", {"MOVE", "PUT"}, 4},
        // The bytes; besides, the listing of the files' folder.
        {"down", down_items, out.string(), {"GET"}, 1},
    };
    TransferOutcome sent;
    std::vector<std::string> asked;
    for (const Way& way : ways) {
        LaneScope lane(1);
        const std::size_t from = apache.connection_log().size();
        TransferControl control;
        const TransferOutcome done = run_transfer(way.items, way.target, true,
                                                  [&](const ClashFacts& f) {
                                                      asked.push_back(f.destination);
                                                      return ClashChoice::Skip;
                                                  },
                                                  control);
        ASSERT_TRUE(done.errors.empty()) << way.name << ": " << done.errors.front();
        const std::string marker = fmt::format("/dav/end-of-{}", way.name);
        (void)(*connection_for(apache.server()))->stat(marker);
        const auto is_marker = [&](const Logged& l) { return l.path == marker; };
        ASSERT_TRUE(testing::wait_until([&] {
            const auto all = logged_since(apache, from);
            return std::any_of(all.begin(), all.end(), is_marker);
        }));
        auto requests = logged_since(apache, from);
        requests.erase(std::find_if(requests.begin(), requests.end(), is_marker), requests.end());
        std::size_t of_files = 0;
        for (int i = 0; i < kFiles; ++i) {
            // The server writes its log line once its answer has gone out, so
            // a MOVE sent on another connection the moment the PUT's answer
            // arrived may be logged first: the requests are compared as a set.
            auto methods = methods_for(requests, file_name(i));
            std::sort(methods.begin(), methods.end());
            of_files += methods.size();
            // The name already there is looked at once, for the clash's
            // facts, and then skipped.
            const bool skipped = way.name == std::string("up") && i == 3;
            EXPECT_EQ(methods, skipped ? std::vector<std::string>{"PROPFIND"} : way.per_file)
                << way.name << " " << file_name(i);
        }
        EXPECT_LE(requests.size() - of_files, way.job_requests) << way.name << ": " << requests.size() << " requests";
        if (way.name == std::string("up")) sent = done;
    }
    EXPECT_EQ(asked, std::vector<std::string>{at + "/many/" + file_name(3)});
    EXPECT_EQ(testing::read_text(apache.www / "dav" / "many" / file_name(3)), "already here");
    for (int i = 0; i < kFiles; ++i)
        if (i != 3) {
            EXPECT_EQ(testing::read_text(apache.www / "dav" / "many" / file_name(i)), file_text(i)) << i;
        }

    // Someone changes two copies on the server after the job, one to
    // another size, one only in its time: Undo leaves both alone.
    testing::write_text(apache.www / "dav" / "many" / file_name(1), "changed by someone");
    const fs::path retimed = apache.www / "dav" / "many" / file_name(2);
    fs::last_write_time(retimed, fs::last_write_time(retimed) + std::chrono::hours(1));
    LaneScope lane(1);
    const UndoResult undone = undo_operation(sent.undo);
    // (Undo goes from the last change to the first.)
    EXPECT_EQ(undone.messages, (std::vector<std::string>{
                                   at + "/many/" + file_name(2) + " has changed since it was made, so it was left alone.",
                                   at + "/many/" + file_name(1) + " has changed since it was made, so it was left alone.",
                               }));
    for (int i = 0; i < kFiles; ++i)
        EXPECT_EQ(fs::exists(apache.www / "dav" / "many" / file_name(i)), i >= 1 && i <= 3) << i;
}

// The answers the lane's connection has waited for one after the other.
std::uint64_t waits_of(const ServerPath& server) {
    auto conn = connection_for(server);
    if (!conn) return 0;
    auto* cached = dynamic_cast<ListingCacheFs*>(conn->get());
    auto* dav = dynamic_cast<DavFs*>(cached ? cached->backend().get() : conn->get());
    return dav ? dav->waits() : 0;
}

// Many small files, in a folder the job makes or picked one by one into a
// folder it lists: each costs one wait, as its MOVE goes out beside the
// next file's whole PUT.
TEST_F(DavJobs, EachSmallFileUpCostsOneWaitItsMoveBesideTheNextFilesPut) {
    user.yes();  // plain http
    user.password("tester-pw");
    const std::string at = fmt::format("dav://tester@127.0.0.1:{}/dav", apache.port);
    auto make_files = [&](const std::string& folder, int count) {
        std::vector<std::string> paths;
        for (int i = 0; i < count; ++i) {
            const fs::path p = local.path() / folder / file_name(i);
            testing::write_text(p, file_text(i));
            paths.push_back(p.string());
        }
        return paths;
    };
    LaneScope lane(1);
    // The folder itself, or its files one by one.
    for (const bool whole_folder : {true, false}) {
        const std::string kind = whole_folder ? "folder" : "picked";
        SCOPED_TRACE(kind);
        std::map<int, std::uint64_t> cost;
        for (int count : {3, 9}) {
            const std::string folder = fmt::format("{}{}", kind, count);
            const auto files = make_files(folder, count);
            const fs::path there = whole_folder ? apache.www / "dav" / folder : writable_folder(folder);
            ASSERT_TRUE(connection_for(apache.server()));
            const std::uint64_t before = waits_of(apache.server());
            TransferControl control;
            auto out = run_transfer(whole_folder ? std::vector<std::string>{(local.path() / folder).string()} : files,
                                    whole_folder ? at : at + "/" + folder, true,
                                    [](const ClashFacts&) { return ClashChoice::Stop; }, control);
            ASSERT_TRUE(out.errors.empty()) << out.errors.front();
            cost[count] = waits_of(apache.server()) - before;
            for (int i = 0; i < count; ++i) {
                EXPECT_EQ(testing::read_text(there / file_name(i)), file_text(i)) << folder << " " << i;
                EXPECT_FALSE(fs::exists(there / ("." + file_name(i) + ".vornik-part"))) << folder << " " << i;
            }
        }
        EXPECT_EQ(cost[9] - cost[3], 6u) << "3 files: " << cost[3] << ", 9 files: " << cost[9];
    }
}

// A file's MOVE goes out beside the next file's PUT: a MOVE the server
// refuses (someone took the name after the job's listing) is that file's
// question only, and what the job does then leaves no part file on the
// server, whether the next file's sent ahead of it or the job stops.
TEST_F(DavJobs, AMoveRefusedOrStoppedBesideTheNextFilesPutLeavesNoPartFiles) {
    user.yes();  // plain http
    user.password("tester-pw");
    const std::string at = fmt::format("dav://tester@127.0.0.1:{}/dav", apache.port);
    struct HookOff {
        ~HookOff() { set_before_naming_hook(nullptr); }
    } off;
    struct Case {
        const char* name;
        bool taken;          // someone puts f001 there as it is about to take its name
        ClashChoice answer;  // to the question about it
        std::set<int> arrive;
    };
    const Case cases[] = {
        // f002's part file, sent beside f001's refused MOVE, takes its name.
        {"skipped", true, ClashChoice::Skip, {0, 2, 3}},
        // f002's part file was sent whole and is never taken.
        {"stopped at the question", true, ClashChoice::Stop, {0}},
        // f001's MOVE is answered and it's done; f002's PUT beside it ends.
        {"stopped as it takes its name", false, ClashChoice::Stop, {0, 1}},
    };
    LaneScope lane(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = fmt::format("beside-{}", &c - cases);
        const fs::path there = writable_folder(folder);
        std::vector<std::string> items;
        for (int i = 0; i < 4; ++i) items.push_back((local.path() / "in" / file_name(i)).string());
        TransferControl control;
        set_before_naming_hook([&](std::string_view destination) {
            if (!destination.ends_with("/" + file_name(1))) return;
            if (c.taken) testing::write_text(there / file_name(1), "newcomer");
            else control.stopped = true;
        });
        std::vector<std::string> asked;
        const TransferOutcome done = run_transfer(items, at + "/" + folder, true,
                                                  [&](const ClashFacts& f) {
                                                      asked.push_back(f.destination);
                                                      return c.answer;
                                                  },
                                                  control);
        set_before_naming_hook(nullptr);
        EXPECT_TRUE(done.errors.empty()) << done.errors.front();
        EXPECT_EQ(asked, c.taken ? std::vector<std::string>{at + "/" + folder + "/" + file_name(1)}
                                 : std::vector<std::string>{});
        EXPECT_EQ(done.stopped, c.answer == ClashChoice::Stop);
        for (int i = 0; i < 4; ++i) {
            if (c.arrive.contains(i)) EXPECT_EQ(testing::read_text(there / file_name(i)), file_text(i)) << i;
            else if (i == 1 && c.taken) EXPECT_EQ(testing::read_text(there / file_name(i)), "newcomer");
            else EXPECT_FALSE(fs::exists(there / file_name(i))) << i;
        }
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(there))
            if (e.path().filename().string().ends_with(".vornik-part")) left.push_back(e.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{});
        // Undo takes back what arrived, and never the newcomer.
        const UndoResult undone = undo_operation(done.undo);
        EXPECT_EQ(undone.messages, std::vector<std::string>{});
        for (int i = 0; i < 4; ++i) EXPECT_EQ(fs::exists(there / file_name(i)), i == 1 && c.taken) << i;
    }
}

TEST_F(DavJobs, ANameTakenAfterTheJobsListingIsAskedAboutAndKept) {
    user.yes();  // plain http
    user.password("tester-pw");
    const std::string at = fmt::format("dav://tester@127.0.0.1:{}/dav", apache.port);
    const fs::path many = apache.www / "dav" / "many";
    testing::write_text(many / file_name(0), "already here");
    std::vector<std::string> items;
    for (int i = 0; i < 3; ++i) items.push_back((local.path() / "in" / file_name(i)).string());
    std::vector<std::string> asked;
    LaneScope lane(1);
    TransferControl control;
    // While the first clash is asked about, someone else puts the third
    // file there: the job read the folder before that.
    const TransferOutcome done = run_transfer(items, at + "/many", true,
                                              [&](const ClashFacts& f) {
                                                  asked.push_back(f.destination);
                                                  if (asked.size() == 1) testing::write_text(many / file_name(2), "newcomer");
                                                  return ClashChoice::Skip;
                                              },
                                              control);
    EXPECT_TRUE(done.errors.empty()) << done.errors.front();
    EXPECT_EQ(asked, (std::vector<std::string>{at + "/many/" + file_name(0), at + "/many/" + file_name(2)}));
    EXPECT_EQ(testing::read_text(many / file_name(0)), "already here");
    EXPECT_EQ(testing::read_text(many / file_name(1)), file_text(1));
    EXPECT_EQ(testing::read_text(many / file_name(2)), "newcomer");
    EXPECT_FALSE(fs::exists(many / ("." + file_name(2) + ".vornik-part")));
    EXPECT_EQ(done.skipped, 2u);
}

// Many files picked into a folder whose listing finds every name free go
// up in runs side by side, each run on a thread of its own, as one job:
// everything arrives whole, the job's record and Undo keep the items'
// order, a stop leaves no file half there under its name, and one name
// already taken keeps the job to one file at a time, asked once.
TEST_F(DavJobs, ManyPickedFilesGoUpSideBySideAsOneJob) {
    user.yes();  // plain http
    user.password("tester-pw");
    const std::string at = fmt::format("dav://tester@127.0.0.1:{}/dav", apache.port);
    constexpr int kMany = 120;
    std::vector<std::string> items;
    for (int i = 0; i < kMany; ++i) {
        const fs::path p = local.path() / "many" / file_name(i);
        testing::write_text(p, file_text(i));
        items.push_back(p.string());
    }
    struct HookOff {
        ~HookOff() { set_before_naming_hook(nullptr); }
    } off;
    struct Case {
        const char* name;
        int taken;  // a name already on the server, or -1
        bool stop;  // Stop once 30 files have taken their names
        bool side_by_side;
    };
    const Case cases[] = {
        {"all free", -1, false, true},
        {"one taken", 7, false, false},
        {"stopped", -1, true, true},
    };
    LaneScope lane(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = fmt::format("side-{}", &c - cases);
        const fs::path there = writable_folder(folder);
        if (c.taken >= 0) testing::write_text(there / file_name(c.taken), "already here");
        TransferControl control;
        std::atomic<int> named{0};
        std::mutex naming_lock;
        std::set<std::thread::id> naming;
        set_before_naming_hook([&](std::string_view) {
            {
                std::lock_guard guard(naming_lock);
                naming.insert(std::this_thread::get_id());
            }
            if (c.stop && ++named == 30) control.stopped = true;
        });
        std::vector<std::string> asked;
        const TransferOutcome done = run_transfer(items, at + "/" + folder, true,
                                                  [&](const ClashFacts& f) {
                                                      asked.push_back(f.destination);
                                                      return ClashChoice::Skip;
                                                  },
                                                  control);
        set_before_naming_hook(nullptr);
        EXPECT_TRUE(done.errors.empty()) << done.errors.front();
        EXPECT_EQ(done.stopped, c.stop);
        EXPECT_EQ(asked, c.taken >= 0 ? std::vector<std::string>{at + "/" + folder + "/" + file_name(c.taken)}
                                      : std::vector<std::string>{});
        // What arrived is whole, listed in the items' order, and nothing
        // else is there but the file that was there before.
        std::vector<std::string> expected_done, left;
        for (int i = 0; i < kMany; ++i) {
            if (i == c.taken) {
                EXPECT_EQ(testing::read_text(there / file_name(i)), "already here");
                continue;
            }
            if (!fs::exists(there / file_name(i))) continue;
            EXPECT_EQ(testing::read_text(there / file_name(i)), file_text(i)) << i;
            expected_done.push_back(at + "/" + folder + "/" + file_name(i));
        }
        EXPECT_EQ(done.done, expected_done);
        if (!c.stop) EXPECT_EQ(done.done.size(), static_cast<std::size_t>(kMany - (c.taken >= 0)));
        else EXPECT_LT(done.done.size(), static_cast<std::size_t>(kMany));
        for (const auto& e : fs::directory_iterator(there))
            if (e.path().filename().string().ends_with(".vornik-part")) left.push_back(e.path().filename().string());
        // A stop cuts the requests that would delete a part file in flight
        // (as it does for one file at a time): such a part file stays, for
        // a later copy to write afresh, and its file never took its name.
        if (!c.stop) EXPECT_EQ(left, std::vector<std::string>{});
        for (const std::string& part : left)
            EXPECT_FALSE(fs::exists(there / part.substr(1, part.size() - 1 - std::string_view(".vornik-part").size())))
                << part;
        // Side by side: the files took their names on more than one thread.
        if (c.side_by_side) EXPECT_GT(naming.size(), 1u);
        else EXPECT_EQ(naming.size(), 1u);
        // Undo takes back every copy the job made, and nothing else.
        ASSERT_EQ(done.undo.size(), done.done.size());
        for (std::size_t i = 0; i < done.undo.size(); ++i) EXPECT_EQ(done.undo[i].path, done.done[i]) << i;
        EXPECT_EQ(undo_operation(done.undo).messages, std::vector<std::string>{});
        for (int i = 0; i < kMany; ++i) EXPECT_EQ(fs::exists(there / file_name(i)), i == c.taken) << i;
    }
}

}  // namespace
}  // namespace quill
