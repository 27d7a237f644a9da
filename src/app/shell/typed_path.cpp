/*
 * Turns typed text into a folder path through lookups that can be replaced. read_typed_folder
 * strips quotes, tries the text as a server address, and otherwise expands variables and makes the
 * result absolute. from_system binds the lookups to the environment, home folder and mounts of
 * this process; the mount table is read once, while env and list_names ask anew on each call.
 */
#include "app/shell/typed_path.hpp"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "base/path.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "fsys/remote/mod/address.hpp"
#include "platform/folders.hpp"

namespace quill {

// The result is a view into the caller's text, which must outlive it. Text made only of quotes
// becomes empty.
std::string_view unquote_typed(std::string_view text) {
    text = trim_unicode(text);
    while (!text.empty() && text.front() == '"') text.remove_prefix(1);
    while (!text.empty() && text.back() == '"') text.remove_suffix(1);
    return text;
}

TypedPathLookups TypedPathLookups::from_system() {
    TypedPathLookups l;
    l.env = [](const std::string& name) -> std::optional<std::string> {
        const char* v = std::getenv(name.c_str());
        // Unset and empty differ: an unset name stays as typed, while one set to nothing is
        // replaced by nothing.
        if (!v) return std::nullopt;
        return std::string(v);
    };
    l.home = platform::home_folder();
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An unset or empty variable falls back to the user's number, such as /run/user/1000/gvfs for
    // user 1000.
    l.gvfs_folder = (runtime && *runtime ? std::string(runtime) : fmt::format("/run/user/{}", ::getuid())) + "/gvfs";
    l.list_names = [](const std::string& folder) {
        std::vector<std::string> names;
        std::error_code ec;
        // The error_code forms do not throw on a folder that cannot be read; the list then holds
        // the names found so far, possibly none.
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            names.push_back(it->path().filename().string());
        return names;
    };
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    l.mounts = platform::parse_mountinfo(text.str());
    return l;
}

std::string expand_path_vars(std::string_view typed, const TypedPathLookups& lookups) {
    std::string_view text = unquote_typed(typed);
    std::string out;
    if (text.starts_with('~') && (text.size() == 1 || text[1] == '/') && lookups.home && !lookups.home->empty()) {
        out = *lookups.home;
        text.remove_prefix(1);
    }
    // One pass from left to right: inserted values go straight to the output and are not expanded
    // again. A form that fails copies just its first character, so in "%/$HOME%" the name between
    // the percent signs is unknown but $HOME is still filled in.
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '%') {
            const auto close = text.find('%', i + 1);
            if (close != std::string_view::npos && close > i + 1 && lookups.env) {
                if (auto value = lookups.env(std::string(text.substr(i + 1, close - i - 1)))) {
                    out += *value;
                    i = close + 1;
                    continue;
                }
            }
        }
        if (text[i] == '$' && lookups.env) {
            // $NAME (the longest run of letters, digits and "_" not
            // starting with a digit) and ${NAME}.
            const bool braced = i + 1 < text.size() && text[i + 1] == '{';
            const std::size_t from = i + (braced ? 2 : 1);
            std::size_t to = from;
            // The cast matters because isalnum is undefined for negative char values, which UTF-8
            // bytes can be.
            auto name_char = [](char c) { return c == '_' || std::isalnum(static_cast<unsigned char>(c)); };
            while (to < text.size() && name_char(text[to])) ++to;
            const bool named = to > from && !std::isdigit(static_cast<unsigned char>(text[from]));
            const bool closed = !braced || (to < text.size() && text[to] == '}');
            if (named && closed) {
                if (auto value = lookups.env(std::string(text.substr(from, to - from)))) {
                    out += *value;
                    // For "${USER}x" the name spans 2 to 6 and reading resumes at 7, past the
                    // brace.
                    i = to + (braced ? 1 : 0);
                    continue;
                }
            }
        }
        out += text[i++];
    }
    return out;
}

std::string read_typed_folder(std::string_view typed, std::string_view folder, const TypedPathLookups& lookups) {
    const std::string_view text = unquote_typed(typed);
    // Tried before expansion, so percent signs and dollars in a server address are not taken for
    // variables.
    if (auto server = parse_server_url(text)) return *server;
    return absolute(expand_path_vars(text, lookups), folder);
}

}  // namespace quill
