#pragma once
// The file manager's places kept in the "files" record: favourite folders
// in named groups, saved subfolder searches, server sites and the programs
// added under Open With. No secret is kept here: passwords live in the
// system's secret service.
//
// Paths are the bytes the system gave; the notation writes those that are
// not UTF-8 with \xHH escapes and reads them back to the same bytes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "settings/record.hpp"

namespace quill {

// A favourite folder. An empty or blank label shows the folder's own name.
struct Fav {
    std::string label;
    std::string path;  // required
    bool operator==(const Fav&) const = default;
};

struct FavGroup {
    std::string name;  // required
    std::vector<Fav> items;
    bool folded = false;
    bool operator==(const FavGroup&) const = default;
};

// A subfolder search kept in the sidebar: `query` run again in `dir` and
// every folder below it. All three fields are required.
struct SavedSearch {
    std::string name;
    std::string dir;
    std::string query;
    bool operator==(const SavedSearch&) const = default;
};

// A server site of the Site Manager.
struct SavedSite {
    std::string name;
    std::string url;  // scheme://[user@]host[:port]/folder
    std::optional<std::string> key;  // the key file for signing in to an SFTP server
    std::string group;  // "/" separates nested groups
    bool favourite = false;
    std::string notes;
    bool allow_insecure = false;
    std::optional<std::string> local_dir;  // shown beside the site
    std::int64_t last_used = 0;  // Unix seconds of the last opening; 0: never
    bool operator==(const SavedSite&) const = default;
};

// A program offered under Open With.
struct UserApp {
    std::string name;
    std::string exe;
    // "{file}" stands for the item's path; without it the path comes last.
    std::vector<std::string> args{"{file}"};
    std::vector<std::string> types;  // extensions, "folder" or "*"; empty: every item
    bool operator==(const UserApp&) const = default;
};

template <>
struct RecordFields<Fav> {
    static constexpr std::string_view type_name = "Fav";
    static constexpr auto fields() {
        return std::tuple{record_field("label", &Fav::label), required_field("path", &Fav::path)};
    }
};
template <>
struct RecordFields<FavGroup> {
    static constexpr std::string_view type_name = "FavGroup";
    static constexpr auto fields() {
        return std::tuple{required_field("name", &FavGroup::name), record_field("items", &FavGroup::items),
                          record_field("folded", &FavGroup::folded)};
    }
};
template <>
struct RecordFields<SavedSearch> {
    static constexpr std::string_view type_name = "SavedSearch";
    static constexpr auto fields() {
        return std::tuple{required_field("name", &SavedSearch::name), required_field("dir", &SavedSearch::dir),
                          required_field("query", &SavedSearch::query)};
    }
};
template <>
struct RecordFields<SavedSite> {
    static constexpr std::string_view type_name = "SavedSite";
    static constexpr auto fields() {
        return std::tuple{record_field("name", &SavedSite::name),
                          record_field("url", &SavedSite::url),
                          record_field("key", &SavedSite::key),
                          record_field("group", &SavedSite::group),
                          record_field("favourite", &SavedSite::favourite),
                          record_field("notes", &SavedSite::notes),
                          record_field("allow_insecure", &SavedSite::allow_insecure),
                          record_field("local_dir", &SavedSite::local_dir),
                          record_field("last_used", &SavedSite::last_used)};
    }
};
template <>
struct RecordFields<UserApp> {
    static constexpr std::string_view type_name = "UserApp";
    static constexpr auto fields() {
        return std::tuple{record_field("name", &UserApp::name), record_field("exe", &UserApp::exe),
                          record_field("args", &UserApp::args), record_field("types", &UserApp::types)};
    }
};

}  // namespace quill
