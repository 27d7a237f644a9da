#pragma once
// Sites brought in from two other file-transfer programs' site files (an
// XML site manager file and an ini settings file) and sent out in the
// first one's XML format. No password is read or written in any format:
// the first connection asks for it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/channel.hpp"
#include "base/error.hpp"
#include "fsys/remote/mod/address.hpp"
#include "saved/places.hpp"

namespace pugi {
class xml_node;
}

namespace quill {

// The new sites in the order their entries were read, and notes naming the
// entries that were left out.
struct ImportedSites {
    std::vector<SavedSite> sites;
    std::vector<std::string> notes;
};
using ImportResult = std::expected<ImportedSites, std::string>;

// Site groups are read and written at most this many levels deep (the
// parts of a group between "/"); a deeper group is cut there and a note
// says so: "{}: folders nested deeper than 64 levels were left out".
inline constexpr std::size_t kSiteGroupDepthLimit = 64;
std::string folders_too_deep_text(std::string_view label);

// The XML site file of this computer's user, or none.
std::optional<std::string> filezilla_site_path();
ImportResult parse_filezilla_xml(std::string_view text);
// Walks the element's children, and theirs, without recursion: nesting
// costs no stack, only a little memory per open element.
void read_filezilla_folder(const pugi::xml_node& element, const std::string& group, ImportedSites& out);
// "1 0 4 home 4 user" → "/home/user".
std::string decode_remote_dir(std::string_view text);

// The ini settings file (in the application data folder, else ~/.winscp.ini).
ImportResult import_winscp();
ImportedSites parse_winscp_ini(std::string_view text);
// One collected session: its raw (still %-escaped) name and its keys.
struct IniSession {
    std::string raw_name;
    std::vector<std::pair<std::string, std::string>> keys;  // a later key replaces an earlier one
};
void winscp_session_site(const IniSession& session, ImportedSites& out);

// "{scheme}://{user@}{host}{:port}{/folder}"; the port only when set and not
// the kind's default; "%" in the folder is written "%25" so it reads back
// as itself.
std::string imported_site_url(RemoteKind kind, std::string_view user, std::string_view host, std::uint16_t port,
                              std::string_view folder);
SavedSite new_imported_site(std::string name, std::string group, std::string url, std::string_view key,
                            std::string_view local_dir, std::string notes);
// The file the user chose: the XML site file or an ini file, by its contents.
ImportResult import_site_file(const std::string& path);
// Appends the sites that aren't in the list yet (same name and address);
// gives how many were appended. Sorts rather than compares every pair, so
// a large list and a large file take n log n, whatever their texts.
std::size_t merge_imported_sites(std::vector<SavedSite>& sites, const std::vector<SavedSite>& imported);
// "Imported 3 sites. Passwords aren't brought across: … Left out: …."
std::string import_success_text(std::size_t added, const std::vector<std::string>& notes);

// The export: the document text, the labels of the sites left out and the
// groups written only down to the depth limit (their first levels).
struct ExportedSites {
    std::string document;
    std::vector<std::string> left_out;
    std::vector<std::string> cut_groups;
    std::size_t written = 0;
};
ExportedSites export_filezilla(const std::vector<SavedSite>& sites);
// "&", "<", ">" and '"' as entities; CR as "&#13;"; characters XML 1.0
// can't hold dropped.
std::string xml_escape(std::string_view text);
// Writes the document beside the target and renames it over the target;
// gives the result line or the error line.
std::expected<std::string, std::string> write_site_export(const ExportedSites& exported, const std::string& path);

// An import on its worker: the file is read, then its sites are compared
// with the list as it was when the import started. The window polls the
// answer (the new sites alone, or the error line) and appends them.
enum class SiteImportStep : std::uint8_t { Reading, Comparing };
struct SiteImportProgress {
    std::atomic<SiteImportStep> step{SiteImportStep::Reading};
    std::atomic<std::size_t> sites{0};  // how many the file gave, once it is read
};
struct SiteImportJob {
    std::shared_ptr<SiteImportProgress> progress;
    Receiver<ImportResult> answer;
};
// Starts `read` and the comparison with `sites` on a worker; `sites` is
// only read, now.
SiteImportJob start_site_import(std::function<ImportResult()> read, const std::vector<SavedSite>& sites);
// "Importing… reading the file", "Importing… comparing 100000 sites with
// the list".
std::string site_import_progress_text(const SiteImportProgress& progress);
// Called on the worker as each step starts, so a test can hold the job
// there; empty (the default) does nothing.
void set_site_import_test_hook(std::function<void(SiteImportStep)> at_step);

// The Import/Export menu of the Site Manager. The file choosers and the
// import run off the interface thread; their answers are taken by a later
// frame.
struct SiteFileMenu {
    std::optional<Receiver<Result<std::optional<std::string>>>> import_choice;
    std::optional<Receiver<Result<std::optional<std::string>>>> export_choice;
    std::optional<ExportedSites> exporting;
    std::optional<SiteImportJob> importing;
};
// Draws the menu's items (inside an open popup) and carries out a click;
// `poll_site_file_menu` finishes what a chooser answered. Both change only
// the site list, the result line and the error line.
void site_import_export_menu(SiteFileMenu& menu, std::vector<SavedSite>& sites, std::string& status,
                             std::string& error);
void poll_site_file_menu(SiteFileMenu& menu, std::vector<SavedSite>& sites, std::string& status, std::string& error);
// The line to show under the form while an import runs, or none.
std::optional<std::string> site_import_progress_line(const SiteFileMenu& menu);
// What an import gives to the form: the error line, or the sites merged and
// the result line.
void apply_import_result(const ImportResult& result, std::vector<SavedSite>& sites, std::string& status,
                         std::string& error);

}  // namespace quill
