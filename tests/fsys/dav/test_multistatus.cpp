// Reading multistatus answers into items and folder entries, the value
// readers behind them, and the request addresses and status texts.
#include "fsys/dav/multistatus.hpp"

#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "fsys/dav/dav.hpp"

namespace quill {
namespace {

// Builds one response with a single propstat. The href and properties go in as raw markup, which
// lets tests pass CDATA or a nested response, but also means that escapes are up to the caller.
// The d: prefix is bound by multistatus(), so the result is only valid inside it.
std::string response(std::string_view href, std::string_view props, std::string_view status = "HTTP/1.1 200 OK") {
    return "<d:response><d:href>" + std::string(href) + "</d:href><d:propstat><d:prop>" + std::string(props) +
           "</d:prop><d:status>" + std::string(status) + "</d:status></d:propstat></d:response>";
}

std::string multistatus(std::string_view body) {
    return R"(<?xml version="1.0" encoding="utf-8"?><d:multistatus xmlns:d="DAV:">)" + std::string(body) +
           "</d:multistatus>";
}

// The property that makes an item a folder. A response given no properties at all counts as a file
// of size 0.
constexpr std::string_view kFolder = "<d:resourcetype><d:collection/></d:resourcetype>";

// Keeps the order of the entries, so comparing the result checks the order of a listing too.
std::vector<std::string> names(const std::vector<RemoteEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.name);
    return out;
}

TEST(DavListing, AbsoluteHrefGivesTheDecodedNameAndFolderFlag) {
    const auto items = parse_multistatus(multistatus(response("https://h:8443/dav/", kFolder) +
                                                     response("https://h:8443/dav/My%20Files/", kFolder)));
    ASSERT_TRUE(items) << items.error().text;
    ASSERT_EQ(items->size(), 2u);
    // Scheme, host and port are gone and %20 is a blank, but the trailing slash stays in the path.
    // It is folder_entries that drops it from the name.
    EXPECT_EQ((*items)[1].path, "/dav/My Files/");
    // The parser hands out the folder's own item as well, and this step leaves it out: two items
    // go in and one entry comes out. "/dav" matches "/dav/" here, so the slash doesn't count in
    // the comparison.
    const auto entries = folder_entries("/dav", *items);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "My Files");
    EXPECT_TRUE(entries[0].meta.is_dir);
}

TEST(DavListing, TheFolderItselfIsLeftOutHoweverItIsSpelt) {
    struct Case {
        std::string folder, own_href, member_href;
    };
    const Case cases[] = {
        {"/dav", "/dav", "/dav/x"},
        {"/dav", "/dav/", "/dav/x/"},
        {"/dav/", "http://h/dav", "http://h/dav/x"},
        {"/dav", "https://h:8443/dav/", "https://h:8443/dav/x"},
        {"/", "/", "/x"},
        {"/", "https://h", "https://h/x"},
        {"/", "https://h/", "/x/"},
        {"/a b", "/a%20b/", "/a%20b/x"},
    };
    for (const Case& c : cases) {
        const auto items = parse_multistatus(multistatus(response(c.own_href, kFolder) + response(c.member_href, "")));
        ASSERT_TRUE(items);
        EXPECT_EQ(names(folder_entries(c.folder, *items)), std::vector<std::string>{"x"})
            << c.folder << " with " << c.own_href;
    }
}

TEST(DavListing, NamesThatWouldLeaveTheFolderAreDropped) {
    // The names have to be judged after decoding: %2E%2E becomes "..", a%2Fb becomes "a/b" with a
    // separator in it, and %00 becomes a NUL. An item outside /f or two levels below it is no
    // entry either. 100%25, on the other hand, is just the name 100% and stays.
    const auto items = parse_multistatus(multistatus(
        response("/f/", kFolder) + response("/f/%2E%2E/", kFolder) + response("/f/./", kFolder) +
        response("/f/a%2Fb", "") + response("/f/nul%00", "") + response("/elsewhere/x", "") +
        response("/f/sub/deeper", "") + response("/f/100%25", "") + response("/f/%C3%A9t%C3%A9", "") +
        response("/f/%23hash", "")));
    ASSERT_TRUE(items);
    EXPECT_EQ(names(folder_entries("/f", *items)), (std::vector<std::string>{"100%", "été", "#hash"}));
}

TEST(DavListing, NamespacesAreMatchedByTheirNameNotTheirPrefix) {
    const std::string default_ns =
        R"(<multistatus xmlns="DAV:"><response><href>/f/a</href><propstat><prop><getcontentlength>5</getcontentlength></prop>)"
        R"(<status>HTTP/1.1 200 OK</status></propstat></response></multistatus>)";
    // This answer and the next have no status in their propstat, and their properties still count:
    // a missing status is not a failure.
    const std::string upper =
        R"(<D:multistatus xmlns:D="DAV:"><D:response><D:href>/f/a</D:href><D:propstat><D:prop><D:getcontentlength>5</D:getcontentlength></D:prop>)"
        R"(</D:propstat></D:response></D:multistatus>)";
    // A response element of another namespace, and DAV's own under an
    // unusual prefix, redeclared lower down.
    const std::string mixed =
        R"(<x:multistatus xmlns:x="urn:other" xmlns:d="DAV:"><x:response><d:href>/f/other</d:href></x:response>)"
        R"(<q:response xmlns:q="DAV:"><q:href>/f/a</q:href><q:propstat><q:prop><q:getcontentlength>5</q:getcontentlength>)"
        R"(<d:getcontentlength xmlns:d="urn:not-dav">99</d:getcontentlength></q:prop></q:propstat></q:response></x:multistatus>)";
    // In the mixed answer the first response belongs to urn:other and is passed over, even though
    // its href is DAV's. The 99 sits under a d prefix bound anew to another namespace, so the size
    // stays 5. The root there isn't DAV's either, and the answer is read all the same.
    for (const std::string& doc : {default_ns, upper, mixed}) {
        const auto items = parse_multistatus(doc);
        ASSERT_TRUE(items) << doc;
        ASSERT_EQ(items->size(), 1u) << doc;
        EXPECT_EQ((*items)[0].path, "/f/a");
        EXPECT_EQ((*items)[0].meta.size, 5u) << doc;
    }
}

TEST(DavListing, OnlyPropstatsThatSucceededCount) {
    // A propstat's status comes after its properties, so values can't be applied as they are met;
    // they have to wait until the status is known. Here the folder mark and the date of /f/a
    // arrive before their 404 and must be dropped, while the size 7 from the first propstat stays.
    const std::string doc = multistatus(
        "<d:response><d:href>/f/a</d:href>"
        "<d:propstat><d:prop><d:getcontentlength>7</d:getcontentlength></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat>"
        "<d:propstat><d:prop><d:resourcetype><d:collection/></d:resourcetype><d:getlastmodified>Sun, 06 Nov 1994 08:49:37 GMT"
        "</d:getlastmodified></d:prop><d:status>HTTP/1.1 404 Not Found</d:status></d:propstat></d:response>"
        "<d:response><d:href>/f/b</d:href><d:propstat><d:prop><d:getcontentlength>9</d:getcontentlength></d:prop>"
        "<d:status>HTTP/1.1 404 Not Found</d:status></d:propstat></d:response>");
    const auto items = parse_multistatus(doc);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 2u);
    EXPECT_EQ((*items)[0].meta, (RemoteMeta{.size = 7}));
    // An item whose only propstat failed is still reported, with all its facts at their defaults.
    EXPECT_EQ((*items)[1].meta, RemoteMeta{});
}

TEST(DavListing, ResponsesWithoutAnHrefArePassedOver) {
    // One response has no href and the other an empty one. Neither becomes an item, and neither
    // spoils the good one after them.
    const auto items = parse_multistatus(multistatus("<d:response><d:propstat/></d:response>" +
                                                     std::string("<d:response><d:href></d:href></d:response>") +
                                                     response("/f/kept", "")));
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ((*items)[0].path, "/f/kept");
}

TEST(DavListing, AResponseInsideAnotherIsPartOfIt) {
    // Only the outer one is an item: the inner one's href is no href of its
    // own, and its facts lie inside the outer one's propstat.
    const auto items = parse_multistatus(multistatus(
        response("/f/outer", response("/f/inner", std::string(kFolder))) + response("/f/next", "")));
    ASSERT_TRUE(items) << items.error().text;
    // A count of 3 would mean that the inner closing tag had handed out an item of its own.
    ASSERT_EQ(items->size(), 2u);
    EXPECT_EQ((*items)[0].path, "/f/outer");
    EXPECT_TRUE((*items)[0].meta.is_dir);
    EXPECT_EQ((*items)[1].path, "/f/next");
}

TEST(DavListing, BrokenXmlSaysTheAnswerCouldNotBeRead) {
    // An empty body is no document either: a 207 must carry one.
    for (std::string_view doc : {"<d:multistatus xmlns:d=\"DAV:\"><d:response>", "", "not xml at all <",
                                 "<a></b>"}) {
        // The four are a document cut off in the middle, an empty one, plain text and mismatched
        // tags. The first two hold no wrong byte and only fail because nothing more follows.
        const auto items = parse_multistatus(doc);
        ASSERT_FALSE(items) << doc;
        // Only the fixed beginning is compared; the detail after it differs from one fault to the
        // next.
        EXPECT_TRUE(items.error().text.starts_with("The server's answer couldn't be read: ")) << items.error().text;
        EXPECT_EQ(items.error().kind, RemoteErrorKind::Other);
    }
}

TEST(DavListing, DeeplyNestedAnswersAreWalkedWithoutRecursion) {
    std::string deep = "<d:multistatus xmlns:d=\"DAV:\">";
    // A walk that recursed would need a stack frame for each of the 200,000 levels and could run
    // out of stack. The response at the bottom also shows that one is found at whatever depth it
    // lies.
    for (int i = 0; i < 200000; ++i) deep += "<d:x>";
    deep += response("/f/deep", "");
    for (int i = 0; i < 200000; ++i) deep += "</d:x>";
    deep += "</d:multistatus>";
    const auto items = parse_multistatus(deep);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
}

// A listing of `n` files with names beyond ASCII, a CDATA href and comments
// between the responses: enough bytes that a reader fed in pieces hands
// many of them to its parser.
std::string long_listing(int n) {
    // The result has n + 1 items: the folder itself, then file i at index i + 1. Every third one,
    // starting with 0, is a folder with a CDATA href; the others have their number as their size.
    std::string body = response("/f/", kFolder);
    for (int i = 0; i < n; ++i) {
        body += "<!-- item " + std::to_string(i) + " -->";
        body += i % 3 == 0 ? response("<![CDATA[/f/d" + std::to_string(i) + "]]>", kFolder)
                           : response("/f/%C3%A9t%C3%A9-" + std::to_string(i),
                                      "<d:getcontentlength>" + std::to_string(i) + "</d:getcontentlength>");
    }
    return multistatus(body);
}

TEST(DavListing, AnAnswerFedInPiecesGivesItsItemsAsTheyClose) {
    const std::string doc = long_listing(3000);
    const auto whole = parse_multistatus(doc);
    ASSERT_TRUE(whole) << whole.error().text;
    ASSERT_EQ(whole->size(), 3001u);
    // Index 2 is i = 1, which isn't a multiple of 3 and so is a file of size 1; index 1 is i = 0,
    // a folder.
    EXPECT_EQ((*whole)[2].path, "/f/été-1");
    EXPECT_EQ((*whole)[2].meta.size, 1u);
    EXPECT_EQ((*whole)[1].path, "/f/d0");
    // Pieces of 1 and 7 bytes cut through tags, escapes and CDATA marks at arbitrary places. The
    // sizes around 65536 try both sides of that boundary, and the last hands over everything in
    // one call.
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{65535},
                              std::size_t{65536}, std::size_t{65537}, doc.size()}) {
        std::vector<DavItem> items;
        std::size_t fed = 0, fed_at_first = 0;
        // The callback runs inside feed(), so fed tells how much had been handed over when the
        // first item came out.
        MultistatusReader reader([&](DavItem item) {
            if (items.empty()) fed_at_first = fed;
            items.push_back(std::move(item));
        });
        for (std::size_t at = 0; at < doc.size(); at += piece) {
            // Updated before the call, so that the callback counts the piece being read. The last
            // piece may be short, hence the min.
            fed = std::min(at + piece, doc.size());
            ASSERT_TRUE(reader.feed(std::string_view(doc).substr(at, piece))) << piece;
        }
        ASSERT_TRUE(reader.finish()) << piece;
        EXPECT_EQ(items, *whole) << piece;
        // Each response has 120 bytes of fixed markup, so the 3001 of them exceed 360,000 bytes
        // and half of that is well above the largest piece tried. A reader that held items back
        // until the end would fail here. Feeding all at once can't show the difference and is left
        // out.
        if (piece < doc.size()) EXPECT_LT(fed_at_first, doc.size() / 2) << piece;  // long before the end came
    }
}

TEST(DavListing, AnAnswerThatDeclaresEntitiesIsRefused) {
    // Nine levels of ten references each: a billion "lol"s once expanded.
    std::string laughs = R"(<!DOCTYPE d:multistatus [<!ENTITY lol0 "lol">)";
    for (int i = 1; i < 10; ++i) {
        std::string ten;
        // Each entity refers ten times to the one below it, so lol9 stands for 10^9 copies of
        // three bytes, about 3 GB, from a declaration of well under a thousand bytes.
        for (int k = 0; k < 10; ++k) ten += fmt::format("&lol{};", i - 1);
        laughs += fmt::format(R"(<!ENTITY lol{} "{}">)", i, ten);
    }
    laughs += "]>";
    const std::string body =
        R"(<d:multistatus xmlns:d="DAV:"><d:response><d:href>/f/&x;</d:href></d:response></d:multistatus>)";
    // After the nested entities come an internal one, an external one naming a file, and a
    // parameter entity that would load more declarations. All must be refused for being declared,
    // before anything is expanded or fetched.
    const std::string docs[] = {
        laughs + R"(<d:multistatus xmlns:d="DAV:"><d:response><d:href>/f/&lol9;</d:href></d:response></d:multistatus>)",
        R"(<!DOCTYPE d:multistatus [<!ENTITY x "a">]>)" + body,
        R"(<!DOCTYPE d:multistatus [<!ENTITY x SYSTEM "file:///etc/passwd">]>)" + body,
        R"(<!DOCTYPE d:multistatus [<!ENTITY % p SYSTEM "http://127.0.0.1:9/p.dtd"> %p;]>)" + body,
    };
    for (const std::string& doc : docs) {
        int items = 0;
        MultistatusReader reader([&](DavItem) { ++items; });
        auto read = reader.feed(doc);
        // The refusal may surface while feeding or at the end, and either way it ends up in read.
        if (read) read = reader.finish();
        ASSERT_FALSE(read) << doc;
        EXPECT_EQ(read.error().kind, RemoteErrorKind::Other);
        EXPECT_TRUE(read.error().text.starts_with("The server's answer couldn't be read: it declares entities"))
            << read.error().text;
        // The declarations stand before the root element, so the refusal comes before a single
        // response has been read.
        EXPECT_EQ(items, 0);
        // The error has to stick: otherwise a caller that finishes after a failed feed would take
        // the answer for a complete, empty listing.
        EXPECT_FALSE(reader.finish()) << "a refused answer stays refused";
    }
    // A document type alone declares nothing.
    const auto typed = parse_multistatus(R"(<!DOCTYPE d:multistatus><d:multistatus xmlns:d="DAV:">)" +
                                         response("/f/a", "") + "</d:multistatus>");
    ASSERT_TRUE(typed) << typed.error().text;
    EXPECT_EQ(typed->size(), 1u);
}

TEST(DavListing, LongTextIsReadPastAndLongMarkupRefused) {
    // Twice the 1 MiB named in the refusal, so the limit is passed whichever piece it is met in.
    const std::string two_mib(2u << 20, 'x');
    const std::string note = "<o:note xmlns:o=\"urn:other\">" + two_mib + "</o:note>";
    struct Case {
        std::string name, doc;
        std::vector<std::string> paths;  // empty: refused
    };
    // Long text is skipped while reading goes on: an overlong href costs only its own item, and an
    // overlong size leaves its item with 0. Long attributes and comments are markup, and there the
    // whole answer is refused.
    const Case cases[] = {
        {"long text of another property", multistatus(response("/f/a", note) + response("/f/b", "")), {"/f/a", "/f/b"}},
        {"long href", multistatus(response("/f/" + two_mib, "") + response("/f/b", "")), {"/f/b"}},
        {"long size", multistatus(response("/f/a", "<d:getcontentlength>" + std::string(70000, '1') +
                                                       "</d:getcontentlength>")), {"/f/a"}},
        {"long attribute", multistatus("<d:response x=\"" + two_mib + "\"/>" + response("/f/b", "")), {}},
        {"long comment", multistatus("<!--" + two_mib + "-->" + response("/f/b", "")), {}},
    };
    for (const Case& c : cases) {
        std::vector<DavItem> items;
        MultistatusReader reader([&](DavItem item) { items.push_back(std::move(item)); });
        // A default result counts as success, which lets the loop start; the first refusal then
        // ends it.
        RemoteResult<void> read;
        // Fed in pieces of 16 KiB, the 2 MiB text spans more than 128 calls, so a limit checked
        // only within one piece would never be reached.
        for (std::size_t at = 0; read && at < c.doc.size(); at += 16384)
            read = reader.feed(std::string_view(c.doc).substr(at, 16384));
        if (read) read = reader.finish();
        if (c.paths.empty()) {
            ASSERT_FALSE(read) << c.name;
            EXPECT_TRUE(read.error().text.starts_with(
                "The server's answer couldn't be read: a tag or comment longer than 1 MiB (at byte "))
                << read.error().text;
            continue;
        }
        ASSERT_TRUE(read) << c.name << ": " << read.error().text;
        std::vector<std::string> paths;
        for (const DavItem& i : items) paths.push_back(i.path);
        EXPECT_EQ(paths, c.paths) << c.name;
        // This matters most for the 70,000 digits: the size must be 0 and not a number made from
        // the first part of them.
        EXPECT_EQ(items[0].meta.size, 0u) << c.name;
    }
}

TEST(DavValues, ContentLengths) {
    struct Case {
        std::string_view text;
        std::optional<std::uint64_t> value;
    };
    // Blanks around the number and one leading plus are accepted. 18446744073709551615 is 2^64 -
    // 1, the largest value that fits; the longer number must be refused, not wrapped round.
    // Nothing is read in part: 12a isn't 12 and "1 2" isn't 1.
    const Case cases[] = {
        {" 1234 ", 1234},
        {"+12", 12},
        {"0", 0},
        {"18446744073709551615", 18446744073709551615ull},
        {"184467440737095516160", std::nullopt},  // 21 digits
        {"-1", std::nullopt},
        {"12a", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"1 2", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_content_length(c.text), c.value) << "'" << c.text << "'";
}

TEST(DavValues, HttpDates) {
    struct Case {
        std::string_view text;
        std::optional<std::int64_t> value;
    };
    // Zones are turned into UTC: 09:49:37 at +0100 and 03:49:37 EST, five hours behind, are both
    // 08:49:37. Missing seconds count as 0, hence 37 less. One second before 1970 is -1, a valid
    // value, which is why failure needs an empty optional. 30 February is refused and doesn't roll
    // over into March.
    const Case cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
        {"  Sun, 06 Nov 1994 08:49:37 GMT ", 784111777},
        {"06 Nov 1994 08:49:37 GMT", 784111777},
        {"Sun, 6 Nov 1994 08:49:37 +0000", 784111777},
        {"Sun, 06 Nov 1994 09:49:37 +0100", 784111777},
        {"Sun, 06 Nov 1994 03:49:37 EST", 784111777},
        {"Sun, 06 Nov 1994 08:49 UT", 784111740},
        {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
        {"Wed, 31 Dec 1969 23:59:59 GMT", -1},
        {"Tue, 29 Feb 2000 12:00:00 GMT", 951825600},
        {"1994-11-06T08:49:37Z", std::nullopt},
        {"Sun, 30 Feb 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 XYZ", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37", std::nullopt},
        {"Sun 06 Nov 1994 08:49:37 GMT", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_http_date(c.text), c.value) << "'" << c.text << "'";
}

TEST(DavValues, UnreadableValuesBecomeZeroInAListing) {
    const auto items = parse_multistatus(multistatus(
        response("/f/a", "<d:getcontentlength>12a</d:getcontentlength><d:getlastmodified>1994-11-06T08:49:37Z"
                         "</d:getlastmodified>") +
        response("/f/b", "<d:getcontentlength> 1234 </d:getcontentlength><d:getlastmodified>Sun, 06 Nov 1994 "
                         "08:49:37 GMT</d:getlastmodified>")));
    ASSERT_TRUE(items);
    // A value that can't be read costs neither the item nor the listing; size and date just fall
    // back to 0.
    EXPECT_EQ((*items)[0].meta, RemoteMeta{});
    EXPECT_EQ((*items)[1].meta, (RemoteMeta{.size = 1234, .modified = 784111777}));
}

TEST(DavAddress, PathsAreEscapedByteByByte) {
    struct Case {
        std::string_view path, sent;
    };
    // The é is two bytes in UTF-8 and so gives two escapes, %C3%A9. Slashes stay, since they
    // separate the parts of the path. A % is always escaped, so the path passed in must be a plain
    // one: an already escaped one would be escaped twice.
    const Case cases[] = {
        {"/a b", "/a%20b"},
        {"/été", "/%C3%A9t%C3%A9"},
        {"/100%", "/100%25"},
        {"/q?x#y[1]", "/q%3Fx%23y%5B1%5D"},
        {"/a:b@c,d/e", "/a:b@c,d/e"},
        {"/-._~!$&'()*+,;=", "/-._~!$&'()*+,;="},
        {"/tab\there\"<>\\^`{|}", "/tab%09here%22%3C%3E%5C%5E%60%7B%7C%7D"},
    };
    for (const Case& c : cases) EXPECT_EQ(dav_encode_path(c.path), c.sent) << c.path;
}

TEST(DavAddress, BaseAddressesLeaveOutTheKindsOwnPort) {
    struct Case {
        RemoteKind kind;
        std::uint16_t port;
        std::string_view url;
    };
    // Which port is left out depends on the kind: 443 disappears for Davs but has to be written
    // for Dav, and 80 the other way round.
    const Case cases[] = {
        {RemoteKind::Davs, 443, "https://h/a%20b"},
        {RemoteKind::Davs, 8443, "https://h:8443/a%20b"},
        {RemoteKind::Dav, 80, "http://h/a%20b"},
        {RemoteKind::Dav, 443, "http://h:443/a%20b"},
        {RemoteKind::Davs, 80, "https://h:80/a%20b"},
    };
    for (const Case& c : cases) {
        const DavFs fs(ServerPath{"", "h", c.port, c.kind, "/"});
        EXPECT_EQ(dav_url(fs, "/a b"), c.url);
    }
    // The host carries its brackets already and they are kept, since without them the port
    // couldn't be told from the address's own colons.
    const DavFs v6(ServerPath{"", "[::1]", 8080, RemoteKind::Dav, "/"});
    EXPECT_EQ(dav_url(v6, "/"), "http://[::1]:8080/");
}

TEST(DavStatus, StatusesGiveTheirKindAndStandardPhrase) {
    struct Case {
        long status;
        RemoteErrorKind kind;
        std::string_view text;
    };
    using K = RemoteErrorKind;
    // 405, 409 and 412 count as clashes because they are how servers refuse to make a folder that
    // exists or to move onto a taken name. 599 has no standard phrase, so the text keeps both
    // blanks around the empty place.
    const Case cases[] = {
        {401, K::PermissionDenied, "The server answered 401 Unauthorized to deleting."},
        {403, K::PermissionDenied, "The server answered 403 Forbidden to deleting."},
        {404, K::NotFound, "The server answered 404 Not Found to deleting."},
        {410, K::NotFound, "The server answered 410 Gone to deleting."},
        {405, K::AlreadyExists, "The server answered 405 Method Not Allowed to deleting."},
        {409, K::AlreadyExists, "The server answered 409 Conflict to deleting."},
        {412, K::AlreadyExists, "The server answered 412 Precondition Failed to deleting."},
        {402, K::Other, "The server answered 402 Payment Required to deleting."},
        {407, K::Other, "The server answered 407 Proxy Authentication Required to deleting."},
        {301, K::Other, "The server answered 301 Moved Permanently to deleting."},
        {500, K::Other, "The server answered 500 Internal Server Error to deleting."},
        {599, K::Other, "The server answered 599  to deleting."},
    };
    for (const Case& c : cases) {
        const auto r = check_status(DavAnswer{c.status, {}}, "deleting");
        ASSERT_FALSE(r) << c.status;
        EXPECT_EQ(r.error(), (RemoteError{c.kind, std::string(c.text)}));
    }
    // Success is the whole range of 2xx, including 207 and the unassigned 299, and not a list of
    // known codes.
    for (long ok : {200L, 201L, 204L, 207L, 299L}) EXPECT_TRUE(check_status(DavAnswer{ok, {}}, "deleting")) << ok;
}

TEST(DavStatus, ProgressReaderReportsEachReadAndStops) {
    // Claims to fill the buffer three times and then reports the end with 0. It leaves the bytes
    // themselves unset, as only the counts matter here.
    struct Bytes : ByteSource {
        int left = 3;
        RemoteResult<std::size_t> read(std::span<std::byte> b) override { return left-- > 0 ? b.size() : 0; }
    } inner;
    std::vector<std::uint64_t> seen;
    const ProgressFn progress = [&](std::uint64_t n) {
        seen.push_back(n);
        // True after the first read and false after the second, which is when the reader has to
        // stop.
        return seen.size() < 2;
    };
    ProgressReader reader(inner, progress);
    std::byte buf[10];
    EXPECT_EQ(reader.read(buf), 10u);
    const auto second = reader.read(buf);
    ASSERT_FALSE(second);
    // The second read did get its 10 bytes and reported them, as seen shows, but the caller
    // receives the interruption in place of the count.
    EXPECT_EQ(second.error(), (RemoteError{RemoteErrorKind::Interrupted, "stopped"}));
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{10, 10}));
    // One read is still left in the source, so it is set to its end by hand. The reader doesn't
    // remember having been stopped: it asks the source again and passes on the 0.
    inner.left = 0;
    EXPECT_EQ(reader.read(buf), 0u);  // the end: no call
    EXPECT_EQ(seen.size(), 2u);
}

}  // namespace
}  // namespace quill
