#include "app/remote/siteimport.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <sys/stat.h>

#include <fmt/format.h>
#include <imgui.h>
#include <pugixml.hpp>

#include "app/shell/panel_closures.hpp"
#include "base/text.hpp"
#include "base/thread.hpp"
#include "base/utf8.hpp"
#include "gui/fonts.hpp"
#include "platform/folder_dialog.hpp"
#include "platform/replace_file.hpp"

namespace quill {

namespace {

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

// The whole file as text, or the system's reason it couldn't be read.
std::expected<std::string, std::string> read_text(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::unexpected(std::string(std::strerror(errno)));
    if (S_ISDIR(st.st_mode)) return std::unexpected(std::string(std::strerror(EISDIR)));
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected(std::string(std::strerror(errno ? errno : EACCES)));
    std::ostringstream all;
    all << in.rdbuf();
    if (in.bad()) return std::unexpected(std::string(std::strerror(EIO)));
    std::string text = std::move(all).str();
    if (!is_valid_utf8(text)) return std::unexpected(std::string("it isn't UTF-8 text"));
    return text;
}

// An unsigned 16-bit decimal number with an optional "+"; 0 otherwise.
std::uint16_t port_number(std::string_view text) {
    if (text.size() > (text.starts_with('+') ? 6 : 5)) return 0;
    return static_cast<std::uint16_t>(parse_decimal_with_plus(text, 65535).value_or(0));
}

std::optional<std::uint64_t> unsigned_number(std::string_view text) {
    if (text.size() > 19) return std::nullopt;
    return parse_decimal(text);
}

std::string_view local_name(const char* name) {
    std::string_view n(name);
    if (auto colon = n.find(':'); colon != std::string_view::npos) n.remove_prefix(colon + 1);
    return n;
}

// The element's own text children, joined.
std::string own_text(const pugi::xml_node& node) {
    std::string text;
    for (const pugi::xml_node& child : node.children())
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
    return text;
}

std::string child_text(const pugi::xml_node& node, std::string_view name) {
    for (const pugi::xml_node& child : node.children())
        if (child.type() == pugi::node_element && local_name(child.name()) == name)
            return std::string(trim(own_text(child), " \t\r\n"));
    return {};
}

// Hosts and users that would change what the address means once written
// into it: a host with "@" signs in elsewhere, a user with ":" leaves a
// password behind.
bool readable_host(std::string_view host) {
    for (unsigned char c : host)
        if (c <= ' ' || c == 0x7F || c == '@' || c == '/' || c == '\\' || c == '?' || c == '#') return false;
    return true;
}
bool readable_user(std::string_view user) {
    for (unsigned char c : user)
        if (c < ' ' || c == 0x7F || c == ':' || c == '/' || c == '@') return false;
    return true;
}

// The folder as the server path reads it: "/" in front, no trailing "/".
std::string server_folder(std::string_view folder) {
    std::string out = folder.empty() || folder.front() != '/' ? "/" + std::string(folder) : std::string(folder);
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

// Adds the site when its address reads back as exactly what the file held,
// else a note naming it.
void add_checked_site(ImportedSites& out, const std::string& label, RemoteKind kind, const std::string& user,
                      const std::string& host, std::uint16_t port, const std::string& folder, SavedSite site) {
    bool ok = readable_host(host) && readable_user(user);
    if (ok) {
        const std::optional<std::string> path = parse_server_url(site.url);
        const std::optional<ServerPath> back = path ? parse_server_path(*path) : std::nullopt;
        const std::uint16_t want_port = port == 0 ? default_port(kind) : port;
        // An SFTP address without a user signs in as this computer's user.
        const bool same_user =
            back && (back->user == user || (user.empty() && kind == RemoteKind::Sftp && back->user == default_user_name()));
        ok = back && back->kind == kind && same_user && ascii_iequal(back->host, host) &&
             (back->port == want_port || (back->port == 0 && want_port == default_port(kind))) &&
             back->path == server_folder(folder);
    }
    if (!ok) {
        out.notes.push_back(fmt::format("{}: an address Quillaton can't read", label));
        return;
    }
    out.sites.push_back(std::move(site));
}

std::optional<RemoteKind> filezilla_kind(std::string_view protocol) {
    if (protocol.empty() || protocol == "0" || protocol == "6") return RemoteKind::Ftp;
    if (protocol == "1") return RemoteKind::Sftp;
    if (protocol == "3" || protocol == "4") return RemoteKind::Ftps;
    return std::nullopt;
}

void read_filezilla_server(const pugi::xml_node& server, const std::string& group, ImportedSites& out) {
    std::string name = child_text(server, "Name");
    const std::string host = child_text(server, "Host");
    const std::string label = name.empty() ? host : name;
    const std::string protocol = child_text(server, "Protocol");
    const std::optional<RemoteKind> kind = filezilla_kind(protocol);
    if (!kind) {
        out.notes.push_back(fmt::format("{}: a kind of server Quillaton doesn't connect to", label));
        return;
    }
    if (host.empty()) {
        out.notes.push_back(fmt::format("{}: no server address", label));
        return;
    }
    std::uint16_t port = port_number(child_text(server, "Port"));
    if (protocol == "3" && port == 0) port = 990;
    const std::string folder = decode_remote_dir(child_text(server, "RemoteDir"));
    const std::string user = child_text(server, "User");
    std::string url = imported_site_url(*kind, user, host, port, folder);
    SavedSite site = new_imported_site(std::move(name), group, url, child_text(server, "Keyfile"),
                                       child_text(server, "LocalDir"), child_text(server, "Comments"));
    add_checked_site(out, label, *kind, user, host, port, folder, std::move(site));
}

// Lines of a text: ending at a line feed, a carriage return before it dropped.
std::vector<std::string_view> text_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string key_value(const IniSession& session, std::string_view key) {
    for (auto it = session.keys.rbegin(); it != session.keys.rend(); ++it)
        if (it->first == key) return percent_decode_text(it->second);
    return {};
}

std::string path_text(std::string_view path) { return utf8_lossy(path); }

// The pieces between "/" that aren't empty.
std::vector<std::string_view> slash_pieces(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t slash = text.find('/', start);
        if (slash == std::string_view::npos) slash = text.size();
        if (slash > start) pieces.push_back(text.substr(start, slash - start));
        start = slash + 1;
    }
    return pieces;
}

// Groups written with empty parts ("/a", "a//b", "a/") are read as the
// group their non-empty parts name, so their sites are written.
std::string normalised_group(std::string_view group) {
    std::string out;
    for (std::string_view part : slash_pieces(group)) out += (out.empty() ? "" : "/") + std::string(part);
    return out;
}

// The levels of a group: its parts between "/", empty ones too ("" has none).
std::size_t group_levels(std::string_view group) {
    return group.empty() ? 0 : static_cast<std::size_t>(std::count(group.begin(), group.end(), '/')) + 1;
}

// Appends `part` as a sub-folder to `group`, which has `levels` levels, but
// no deeper than the depth limit. Gives the levels of the group made and
// whether `part` was cut (or left out) for it.
std::pair<std::size_t, bool> add_group_part(std::string& group, std::size_t levels, std::string_view part) {
    if (!group.empty()) {
        if (levels >= kSiteGroupDepthLimit) return {levels, true};
        group += '/';
        ++levels;
    } else if (!part.empty()) {
        levels = 1;
    }
    for (;;) {
        const std::size_t slash = part.find('/');
        if (slash == std::string_view::npos) break;
        if (levels == kSiteGroupDepthLimit) {
            group.append(part.substr(0, slash));
            return {levels, true};
        }
        group.append(part.substr(0, slash + 1));
        part.remove_prefix(slash + 1);
        ++levels;
    }
    group.append(part);
    return {levels, false};
}

// The group down to the depth limit, and whether it went deeper.
std::pair<std::string, bool> bounded_group(std::string_view group) {
    std::string out;
    const bool cut = add_group_part(out, 0, group).second;
    return {std::move(out), cut};
}

std::string encode_remote_dir(std::string_view path) {
    std::string out;
    for (std::string_view piece : slash_pieces(path))
        out += fmt::format("{} {} {}", out.empty() ? "1 0" : "", to_u32(piece).size(), piece);
    return out;
}

// The folders of the groups below `group`, each sub-folder once, in the
// order its name first appears in the groups' byte order; written with an
// explicit stack, so a deep tree costs no call depth.
void write_filezilla_folder(std::string& doc, const std::string& group,
                            const std::map<std::string, std::vector<std::string>>& servers, std::size_t depth) {
    struct Folder {
        std::string_view name;
        const std::vector<std::string>* servers = nullptr;
        std::vector<std::size_t> children;
    };
    std::vector<Folder> folders(1);
    std::map<std::pair<std::size_t, std::string_view>, std::size_t> child_of;
    for (const auto& [text, elements] : servers) {
        std::string_view rest = text;
        if (!group.empty()) {
            if (rest == group) {
                folders[0].servers = &elements;
                continue;
            }
            if (!rest.starts_with(group) || rest.size() <= group.size() + 1 || rest[group.size()] != '/') continue;
            rest.remove_prefix(group.size() + 1);
        }
        std::size_t at = 0;
        for (std::string_view name : slash_pieces(rest)) {
            auto [it, fresh] = child_of.try_emplace({at, name}, folders.size());
            if (fresh) {
                folders[at].children.push_back(folders.size());
                folders.push_back(Folder{.name = name});
            }
            at = it->second;
        }
        folders[at].servers = &elements;
    }
    auto write_servers = [&](const Folder& folder, std::size_t level) {
        if (!folder.servers) return;
        const std::string indent(level * 2, ' ');
        for (const std::string& element : *folder.servers) doc += indent + element + "\n";
    };
    // Each open folder and the next of its sub-folders to write.
    std::vector<std::pair<std::size_t, std::size_t>> open{{0, 0}};
    write_servers(folders[0], depth);
    while (!open.empty()) {
        const std::size_t level = depth + open.size() - 1;
        auto& [at, next] = open.back();
        if (next == folders[at].children.size()) {
            open.pop_back();
            if (!open.empty()) doc += std::string((level - 1) * 2, ' ') + "</Folder>\n";
            continue;
        }
        const std::size_t child = folders[at].children[next++];
        doc += std::string(level * 2, ' ') + "<Folder expanded=\"1\">" + xml_escape(folders[child].name) + "\n";
        write_servers(folders[child], level + 1);
        open.emplace_back(child, 0);
    }
}

}  // namespace

std::optional<std::string> filezilla_site_path() {
    std::vector<std::string> candidates;
    if (auto appdata = env("APPDATA")) candidates.push_back(*appdata + "/FileZilla/sitemanager.xml");
    const std::optional<std::string> home = env("HOME");
    if (auto config = env("XDG_CONFIG_HOME")) candidates.push_back(*config + "/filezilla/sitemanager.xml");
    else if (home) candidates.push_back(*home + "/.config/filezilla/sitemanager.xml");
    if (home) candidates.push_back(*home + "/.filezilla/sitemanager.xml");
    for (const std::string& c : candidates)
        if (exists(c)) return c;
    return std::nullopt;
}

std::string decode_remote_dir(std::string_view text) {
    std::string_view rest = trim(text, " \t\r\n");
    auto token = [&]() -> std::optional<std::string_view> {
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
        if (rest.empty()) return std::nullopt;
        const std::size_t space = rest.find(' ');
        const std::string_view t = rest.substr(0, space);
        rest.remove_prefix(space == std::string_view::npos ? rest.size() : space + 1);
        return t;
    };
    const auto first = token();
    const auto prefix = token();
    if (!first || !prefix) return {};
    if (auto length = unsigned_number(*prefix); length && *length > 0) {
        if (*length >= rest.size()) {
            rest = {};
        } else {
            // A cut inside a character drops everything.
            const unsigned char next = static_cast<unsigned char>(rest[*length]);
            rest = (next & 0xC0) == 0x80 ? std::string_view() : rest.substr(*length);
        }
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    }
    std::string folder;
    for (;;) {
        const auto t = token();
        if (!t) break;
        const auto n = unsigned_number(*t);
        if (!n) break;
        std::size_t pos = 0;
        for (std::uint64_t i = 0; i < *n && pos < rest.size(); ++i) decode_utf8(rest, pos);
        folder += "/" + std::string(rest.substr(0, pos));
        rest.remove_prefix(pos);
    }
    return folder;
}

void read_filezilla_folder(const pugi::xml_node& element, const std::string& group, ImportedSites& out) {
    // Each open element: its next child to read, and the group its children
    // are read in (a prefix of `current`). Below a folder cut at the depth
    // limit, folders keep the group they are in.
    struct Open {
        pugi::xml_node next;
        std::size_t group_size;
        std::size_t levels;
        bool cut;
    };
    std::string current = group;
    std::vector<Open> open{{element.first_child(), current.size(), group_levels(current), false}};
    while (!open.empty()) {
        Open& at = open.back();
        const pugi::xml_node child = at.next;
        if (!child) {
            open.pop_back();
            if (!open.empty()) current.resize(open.back().group_size);
            continue;
        }
        at.next = child.next_sibling();
        if (child.type() != pugi::node_element) continue;
        const std::string_view name = local_name(child.name());
        if (name == "Server") {
            read_filezilla_server(child, current, out);
            continue;
        }
        Open inner{child.first_child(), at.group_size, at.levels, at.cut};
        if (name == "Folder" && !at.cut) {
            const std::string text = own_text(child);
            const auto [levels, cut] = add_group_part(current, at.levels, trim(text, " \t\r\n"));
            if (cut) out.notes.push_back(folders_too_deep_text(current));
            inner = Open{child.first_child(), current.size(), levels, cut};
        }
        open.push_back(inner);
    }
}

ImportResult parse_filezilla_xml(std::string_view text) {
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed =
        doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_doctype, pugi::encoding_utf8);
    if (!parsed) return std::unexpected(fmt::format("This isn't a FileZilla site file: {}", parsed.description()));
    for (const pugi::xml_node& node : doc.children())
        if (node.type() == pugi::node_doctype)
            return std::unexpected(
                std::string("This isn't a FileZilla site file: a document type declaration isn't allowed"));
    ImportedSites out;
    if (const pugi::xml_node root = doc.document_element()) read_filezilla_folder(root, "", out);
    return out;
}

ImportResult import_winscp() {
    std::vector<std::string> candidates;
    if (auto appdata = env("APPDATA")) candidates.push_back(*appdata + "/WinSCP.ini");
    if (auto home = env("HOME")) candidates.push_back(*home + "/.winscp.ini");
    for (const std::string& c : candidates) {
        if (!exists(c)) continue;
        auto text = read_text(c);
        if (!text) return std::unexpected(fmt::format("Couldn't read {}: {}", path_text(c), text.error()));
        return parse_winscp_ini(*text);
    }
    return std::unexpected(std::string(
        "WinSCP's sites weren't found on this computer. If WinSCP keeps them in a file, choose From a File… and pick "
        "WinSCP.ini."));
}

ImportedSites parse_winscp_ini(std::string_view text) {
    ImportedSites out;
    std::optional<IniSession> session;
    auto finish = [&] {
        if (session) winscp_session_site(*session, out);
        session.reset();
    };
    for (std::string_view line : text_lines(text)) {
        line = trim_unicode(line);
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            finish();
            constexpr std::string_view kHead = "[Sessions\\";
            if (line.size() > 10 && line.starts_with(kHead))
                session = IniSession{std::string(line.substr(kHead.size(), line.size() - kHead.size() - 1)), {}};
            continue;
        }
        if (!session) continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        session->keys.emplace_back(std::string(trim_unicode(line.substr(0, eq))),
                                   std::string(trim_unicode(line.substr(eq + 1))));
    }
    finish();
    return out;
}

void winscp_session_site(const IniSession& session, ImportedSites& out) {
    if (session.raw_name == "Default%20Settings") return;
    const std::string decoded = percent_decode_text(session.raw_name);
    const std::size_t slash = decoded.rfind('/');
    std::string group = slash == std::string::npos ? std::string() : decoded.substr(0, slash);
    std::string name = slash == std::string::npos ? decoded : decoded.substr(slash + 1);
    const std::string host = key_value(session, "HostName");
    if (host.empty()) {
        out.notes.push_back(fmt::format("{}: no server address", name));
        return;
    }
    const std::string ftps = key_value(session, "Ftps");
    const bool secure = !ftps.empty() && ftps != "0";
    const std::string protocol = key_value(session, "FSProtocol");
    std::optional<RemoteKind> kind;
    if (protocol.empty() || protocol == "0" || protocol == "1" || protocol == "2") kind = RemoteKind::Sftp;
    else if (protocol == "5") kind = secure ? RemoteKind::Ftps : RemoteKind::Ftp;
    else if (protocol == "6") kind = secure ? RemoteKind::Davs : RemoteKind::Dav;
    if (!kind) {
        out.notes.push_back(fmt::format("{}: a kind of server Quillaton doesn't connect to (S3)", name));
        return;
    }
    std::uint16_t port = port_number(key_value(session, "PortNumber"));
    if (protocol == "5" && ftps == "1" && port == 0) port = 990;
    const std::string folder = key_value(session, "RemoteDirectory");
    const std::string user = key_value(session, "UserName");
    std::string url = imported_site_url(*kind, user, host, port, folder);
    const std::string label = name;
    auto [kept, cut] = bounded_group(group);
    SavedSite site = new_imported_site(std::move(name), std::move(kept), url, key_value(session, "PublicKeyFile"),
                                       key_value(session, "LocalDirectory"), key_value(session, "Note"));
    const std::size_t before = out.sites.size();
    add_checked_site(out, label, *kind, user, host, port, folder, std::move(site));
    if (cut && out.sites.size() > before) out.notes.push_back(folders_too_deep_text(label));
}

std::string imported_site_url(RemoteKind kind, std::string_view user, std::string_view host, std::uint16_t port,
                              std::string_view folder) {
    std::string out = fmt::format("{}://", scheme_word(kind));
    if (!user.empty()) out += std::string(user) + "@";
    out += host;
    if (port != 0 && port != default_port(kind)) out += fmt::format(":{}", port);
    if (!folder.empty() && folder != "/") {
        if (folder.front() != '/') out += '/';
        for (char c : folder) out += c == '%' ? std::string("%25") : std::string(1, c);
    }
    return out;
}

SavedSite new_imported_site(std::string name, std::string group, std::string url, std::string_view key,
                            std::string_view local_dir, std::string notes) {
    SavedSite site;
    site.name = std::move(name);
    site.group = std::move(group);
    site.url = std::move(url);
    if (!key.empty()) site.key = std::string(key);
    site.notes = std::move(notes);
    if (!local_dir.empty()) site.local_dir = std::string(local_dir);
    return site;
}

ImportResult import_site_file(const std::string& path) {
    auto text = read_text(path);
    if (!text) return std::unexpected(fmt::format("Couldn't read {}: {}", path_text(path), text.error()));
    const std::string_view body = trim_unicode(*text);
    if (!body.empty() && body.front() == '<') return parse_filezilla_xml(*text);
    if (text->find("[Sessions\\") != std::string::npos) return parse_winscp_ini(*text);
    return std::unexpected(fmt::format("{} isn't a FileZilla site file or a WinSCP.ini.", path_text(path)));
}

namespace {

// What a merge compares a site by.
struct SiteKey {
    std::string_view name;
    std::string_view url;
};

// The indices of the imported sites that a merge appends to a list of
// `known` sites: the first of each name and address that no known site
// has. The keys are sorted, not hashed, so no choice of texts makes the
// comparison slow.
std::vector<std::size_t> unlisted_sites(const std::vector<SiteKey>& known, const std::vector<SavedSite>& imported) {
    struct Entry {
        SiteKey key;
        std::size_t order;  // the known sites first, then the imported ones
    };
    std::vector<Entry> entries;
    entries.reserve(known.size() + imported.size());
    for (const SiteKey& k : known) entries.push_back({k, entries.size()});
    for (const SavedSite& s : imported) entries.push_back({{s.name, s.url}, entries.size()});
    auto same = [](const Entry& a, const Entry& b) { return a.key.name == b.key.name && a.key.url == b.key.url; };
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (const int c = a.key.name.compare(b.key.name)) return c < 0;
        if (const int c = a.key.url.compare(b.key.url)) return c < 0;
        return a.order < b.order;
    });
    std::vector<std::size_t> fresh;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if ((i == 0 || !same(entries[i - 1], entries[i])) && entries[i].order >= known.size())
            fresh.push_back(entries[i].order - known.size());
    std::sort(fresh.begin(), fresh.end());
    return fresh;
}

std::vector<SiteKey> site_keys(const std::vector<SavedSite>& sites) {
    std::vector<SiteKey> keys;
    keys.reserve(sites.size());
    for (const SavedSite& s : sites) keys.push_back({s.name, s.url});
    return keys;
}

// The names and addresses of a list, copied in one piece for a worker.
class PackedKeys {
public:
    explicit PackedKeys(const std::vector<SavedSite>& sites) {
        std::size_t bytes = 0;
        for (const SavedSite& s : sites) bytes += s.name.size() + s.url.size();
        text_.reserve(bytes);
        ends_.reserve(sites.size() * 2);
        for (const SavedSite& s : sites) {
            text_ += s.name;
            ends_.push_back(text_.size());
            text_ += s.url;
            ends_.push_back(text_.size());
        }
    }
    std::vector<SiteKey> keys() const {
        std::vector<SiteKey> keys;
        keys.reserve(ends_.size() / 2);
        const std::string_view all = text_;
        for (std::size_t i = 0, start = 0; i < ends_.size(); i += 2) {
            keys.push_back({all.substr(start, ends_[i] - start), all.substr(ends_[i], ends_[i + 1] - ends_[i])});
            start = ends_[i + 1];
        }
        return keys;
    }

private:
    std::string text_;
    std::vector<std::size_t> ends_;
};

// What was read, with only the sites that a merge into a list of `known`
// sites appends.
ImportedSites unlisted_part(ImportedSites read, const std::vector<SiteKey>& known) {
    ImportedSites out;
    const std::vector<std::size_t> kept = unlisted_sites(known, read.sites);
    out.sites.reserve(kept.size());
    for (std::size_t i : kept) out.sites.push_back(std::move(read.sites[i]));
    out.notes = std::move(read.notes);
    return out;
}

// Appends the new sites as they are and says so in the result line, or
// puts the error in the error line.
void finish_import(ImportResult result, std::vector<SavedSite>& sites, std::string& status, std::string& error) {
    if (!result) {
        error = std::move(result.error());
        return;
    }
    sites.reserve(sites.size() + result->sites.size());
    for (SavedSite& s : result->sites) sites.push_back(std::move(s));
    status = import_success_text(result->sites.size(), result->notes);
    error.clear();
}

}  // namespace

std::size_t merge_imported_sites(std::vector<SavedSite>& sites, const std::vector<SavedSite>& imported) {
    const std::vector<std::size_t> fresh = unlisted_sites(site_keys(sites), imported);
    sites.reserve(sites.size() + fresh.size());
    for (std::size_t i : fresh) sites.push_back(imported[i]);
    return fresh.size();
}

std::string folders_too_deep_text(std::string_view label) {
    return fmt::format("{}: folders nested deeper than {} levels were left out", label, kSiteGroupDepthLimit);
}

std::string import_success_text(std::size_t added, const std::vector<std::string>& notes) {
    std::string text = fmt::format(
        "Imported {} site{}. Passwords aren't brought across: you're asked on the first connection, and Remember "
        "keeps them in the keychain.",
        added, added == 1 ? "" : "s");
    if (!notes.empty()) {
        std::string joined;
        for (const std::string& n : notes) joined += (joined.empty() ? "" : "; ") + n;
        text += fmt::format(" Left out: {}.", joined);
    }
    return text;
}

std::string xml_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        const char32_t c = decode_utf8(text, pos);
        switch (c) {
            case '&': out += "&amp;"; continue;
            case '<': out += "&lt;"; continue;
            case '>': out += "&gt;"; continue;
            case '"': out += "&quot;"; continue;
            case '\r': out += "&#13;"; continue;
            default: break;
        }
        // What XML 1.0 can't hold: controls other than tab and line feed,
        // surrogates, U+FFFE and U+FFFF. Such a character made a file no
        // reader takes, so it is left out.
        const bool forbidden = (c < 0x20 && c != '\t' && c != '\n') || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE ||
                               c == 0xFFFF;
        if (forbidden) continue;
        if (c == 0xFFFD && text.substr(start, pos - start) != "\xEF\xBF\xBD") {
            out += "\xEF\xBF\xBD";  // an invalid byte
            continue;
        }
        out.append(text.substr(start, pos - start));
    }
    return out;
}

ExportedSites export_filezilla(const std::vector<SavedSite>& sites) {
    ExportedSites out;
    std::map<std::string, std::vector<std::string>> servers;
    std::set<std::string> cut_seen;
    for (const SavedSite& site : sites) {
        const std::optional<std::string> path = parse_server_url(site.url);
        const std::optional<ServerPath> server = path ? parse_server_path(*path) : std::nullopt;
        if (!server) {
            out.left_out.push_back(site_address_label(site));
            continue;
        }
        int protocol = 0;
        const std::uint16_t port = server->port == 0 ? default_port(server->kind) : server->port;
        switch (server->kind) {
            case RemoteKind::Sftp: protocol = 1; break;
            case RemoteKind::Ftp: protocol = 0; break;
            case RemoteKind::Ftps: protocol = port == 990 ? 3 : 4; break;
            case RemoteKind::Dav:
            case RemoteKind::Davs: out.left_out.push_back(site_address_label(site)); continue;
        }
        std::string user = server->user;
        if (user.empty() && server->kind == RemoteKind::Sftp) user = default_user_name();
        std::string label = site.name;
        if (trim_unicode(label).empty()) label = user.empty() ? server->host : user + "@" + server->host;
        std::string e = "<Server>";
        e += fmt::format("<Host>{}</Host><Port>{}</Port><Protocol>{}</Protocol><Type>0</Type>", xml_escape(server->host),
                         port, protocol);
        e += fmt::format("<User>{}</User>", xml_escape(user));
        e += user.empty() ? "<Logontype>0</Logontype>"
             : site.key   ? "<Logontype>5</Logontype>"
                          : "<Logontype>2</Logontype>";
        if (site.key) e += fmt::format("<Keyfile>{}</Keyfile>", xml_escape(path_text(*site.key)));
        e += fmt::format("<Name>{}</Name>", xml_escape(label));
        e += fmt::format("<Comments>{}</Comments>", xml_escape(site.notes));
        if (site.local_dir) e += fmt::format("<LocalDir>{}</LocalDir>", xml_escape(path_text(*site.local_dir)));
        e += fmt::format("<RemoteDir>{}</RemoteDir>", xml_escape(encode_remote_dir(server->path)));
        e += "</Server>";
        auto [group, cut] = bounded_group(normalised_group(site.group));
        if (cut && cut_seen.insert(group).second) out.cut_groups.push_back(group);
        servers[std::move(group)].push_back(std::move(e));
        ++out.written;
    }
    out.document =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FileZilla3 version=\"3.66.0\" platform=\"Quillaton\">\n<Servers>\n";
    write_filezilla_folder(out.document, "", servers, 1);
    out.document += "</Servers>\n</FileZilla3>\n";
    return out;
}

std::expected<std::string, std::string> write_site_export(const ExportedSites& exported, const std::string& path) {
    if (auto written = platform::replace_file_contents(path, exported.document); !written)
        return std::unexpected(fmt::format("Couldn't write {}: {}", path_text(path), written.error().reason()));
    std::string text = fmt::format("Exported {} sites to {}, without passwords.", exported.written, path_text(path));
    if (!exported.left_out.empty()) {
        std::string joined;
        for (const std::string& l : exported.left_out) joined += (joined.empty() ? "" : ", ") + l;
        text += fmt::format(" Left out (FileZilla has no WebDAV): {}.", joined);
    }
    for (const std::string& group : exported.cut_groups) text += fmt::format(" {}.", folders_too_deep_text(group));
    return text;
}

void apply_import_result(const ImportResult& result, std::vector<SavedSite>& sites, std::string& status,
                         std::string& error) {
    finish_import(result ? unlisted_part(*result, site_keys(sites)) : result, sites, status, error);
}

namespace {

std::mutex g_hook_lock;
std::function<void(SiteImportStep)> g_at_step;

}  // namespace

void set_site_import_test_hook(std::function<void(SiteImportStep)> at_step) {
    std::lock_guard guard(g_hook_lock);
    g_at_step = std::move(at_step);
}

SiteImportJob start_site_import(std::function<ImportResult()> read, const std::vector<SavedSite>& sites) {
    auto progress = std::make_shared<SiteImportProgress>();
    auto [tx, rx] = make_channel<ImportResult>();
    std::function<void(SiteImportStep)> at_step;
    {
        std::lock_guard guard(g_hook_lock);
        at_step = g_at_step;
    }
    auto known = std::make_shared<const PackedKeys>(sites);
    spawn_detached(
        "vornik-import",
        [tx, read = std::move(read), known = std::move(known), progress, at_step = std::move(at_step)] {
            if (at_step) at_step(SiteImportStep::Reading);
            ImportResult read_back = read();
            if (!read_back) {
                tx.send(std::move(read_back));
                return;
            }
            progress->sites = read_back->sites.size();
            progress->step = SiteImportStep::Comparing;
            if (at_step) at_step(SiteImportStep::Comparing);
            tx.send(unlisted_part(std::move(*read_back), known->keys()));
        },
        [tx](std::string_view why) { tx.send(std::unexpected(fmt::format("The import stopped: {}.", why))); });
    return SiteImportJob{std::move(progress), std::move(rx)};
}

std::string site_import_progress_text(const SiteImportProgress& progress) {
    if (progress.step == SiteImportStep::Reading) return "Importing\u2026 reading the file";
    return fmt::format("Importing\u2026 comparing {} sites with the list", progress.sites.load());
}

std::optional<std::string> site_import_progress_line(const SiteFileMenu& menu) {
    if (!menu.importing) return std::nullopt;
    return site_import_progress_text(*menu.importing->progress);
}

namespace {

Receiver<Result<std::optional<std::string>>> ask_for_file(platform::FileDialog dialog) {
    auto [tx, rx] = make_channel<Result<std::optional<std::string>>>();
    spawn_detached("", [tx = std::move(tx), dialog = std::move(dialog)]() mutable {
        tx.send(platform::choose_file(dialog));
    });
    return std::move(rx);
}

}  // namespace

void site_import_export_menu(SiteFileMenu& menu, std::vector<SavedSite>& sites, std::string& status,
                             std::string& error) {
    const bool choosing = menu.import_choice || menu.export_choice;
    // One import at a time: none starts while another runs or its file is chosen.
    const bool importing = menu.importing || menu.import_choice;
    const std::optional<std::string> filezilla = filezilla_site_path();
    if (ImGui::MenuItem("Import from FileZilla", nullptr, false, filezilla.has_value() && !importing)) {
        menu.importing = start_site_import(
            [path = *filezilla]() -> ImportResult {
                auto text = read_text(path);
                if (!text) return std::unexpected(text.error());
                return parse_filezilla_xml(*text);
            },
            sites);
    }
    if (!filezilla && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", "FileZilla's sites weren't found on this computer; use From a File…");
    if (ImGui::MenuItem("Import from WinSCP", nullptr, false, !importing))
        menu.importing = start_site_import([] { return import_winscp(); }, sites);
    if (ImGui::MenuItem("Import from a File…", nullptr, false, !choosing && !menu.importing))
        menu.import_choice = ask_for_file(
            platform::FileDialog{.title = "Import sites", .filter_name = "Site files", .pattern = "*.xml *.ini"});
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s",
                          "A FileZilla sitemanager.xml, or a WinSCP.ini (WinSCP: Tools > Export/Backup Configuration)");
    ImGui::Separator();
    if (ImGui::MenuItem("Export for FileZilla…", nullptr, false, !choosing)) {
        menu.exporting = export_filezilla(sites);
        menu.export_choice = ask_for_file(platform::FileDialog{.save = true,
                                                               .title = "Export sites",
                                                               .filter_name = "FileZilla site file",
                                                               .pattern = "*.xml",
                                                               .suggested = "quillaton-sites.xml"});
    }
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", "All sites, without passwords, as a sitemanager.xml that FileZilla, WinSCP and "
                                "Cyberduck can import");
}

void poll_site_file_menu(SiteFileMenu& menu, std::vector<SavedSite>& sites, std::string& status, std::string& error) {
    if (menu.import_choice) {
        if (auto chosen = menu.import_choice->try_recv()) {
            menu.import_choice.reset();
            if (!*chosen) error = chosen->error().message;
            else if (**chosen && !menu.importing)
                menu.importing = start_site_import([path = ***chosen] { return import_site_file(path); }, sites);
        } else if (menu.import_choice->disconnected()) {
            menu.import_choice.reset();
        }
    }
    if (menu.importing) {
        if (auto answer = menu.importing->answer.try_recv()) {
            menu.importing.reset();
            finish_import(std::move(*answer), sites, status, error);
        } else if (menu.importing->answer.disconnected()) {
            menu.importing.reset();
            error = "The import stopped unexpectedly.";
        }
    }
    if (menu.export_choice) {
        if (auto chosen = menu.export_choice->try_recv()) {
            menu.export_choice.reset();
            std::optional<ExportedSites> exported = std::exchange(menu.exporting, std::nullopt);
            if (!*chosen) {
                error = chosen->error().message;
            } else if (**chosen && exported) {
                if (auto done = write_site_export(*exported, ***chosen)) {
                    status = *done;
                    error.clear();
                } else {
                    error = done.error();
                }
            }
        } else if (menu.export_choice->disconnected()) {
            menu.export_choice.reset();
            menu.exporting.reset();
        }
    }
}

}  // namespace quill
