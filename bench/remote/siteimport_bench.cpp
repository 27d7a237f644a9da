// Site files read, merged into the site list and written out at the sizes
// a hostile or merely large file brings: SITES sites (100,000 unless given)
// in a FileZilla site file, merged into an empty list and into a list that
// already holds them all, as many more through the Site Manager's job (what
// the interface thread spends on it), exported again; and the export of one
// site whose group is DEEP levels deep (20,000 unless given), with the peak
// memory it took.
//
//   bench_siteimport [SITES [DEEP]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/remote/siteimport.hpp"
#include "support/resident_memory.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A site file of `count` sites with distinct names over 100 groups.
std::string site_file(std::size_t count) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FileZilla3><Servers>\n";
    for (std::size_t g = 0; g < 100; ++g) {
        xml += fmt::format("<Folder expanded=\"1\">group {}\n", g);
        for (std::size_t i = g; i < count; i += 100)
            xml += fmt::format("<Server><Host>host{}.example</Host><Port>22</Port><Protocol>1</Protocol><User>u</User>"
                               "<Name>site {}</Name><RemoteDir>1 0 4 home 1 u</RemoteDir></Server>\n",
                               i, i);
        xml += "</Folder>\n";
    }
    return xml + "</Servers></FileZilla3>\n";
}

// "label ........ 0.123 s" and what follows.
void line(const std::string& label, double s, const std::string& more = {}) {
    std::printf("%-42s %8.3f s%s\n", label.c_str(), s, more.c_str());
}

double peak_mb() { return static_cast<double>(quill::testing::status_kb("VmHWM")) / 1024.0; }

}  // namespace

int main(int argc, char** argv) {
    const std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100'000;
    const std::size_t deep = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 20'000;

    const std::string xml = site_file(count);
    quill::ImportResult read;
    const double read_s = seconds([&] { read = quill::parse_filezilla_xml(xml); });
    if (!read || read->sites.size() != count) {
        std::fprintf(stderr, "bench_siteimport: the file read back wrong\n");
        return 1;
    }
    line(fmt::format("read {} sites ({:.1f} MB file)", count, static_cast<double>(xml.size()) / 1e6), read_s);

    std::vector<quill::SavedSite> list;
    std::size_t added = 0;
    const double fresh_s = seconds([&] { added = quill::merge_imported_sites(list, read->sites); });
    line(fmt::format("merge into an empty list ({} added)", added), fresh_s);
    const double again_s = seconds([&] { added = quill::merge_imported_sites(list, read->sites); });
    line(fmt::format("merge again ({} added)", added), again_s);

    // The same through the Site Manager's job, into the list that holds
    // them, a file of as many others: what the interface thread spends in
    // the start and in its worst poll, beside the whole job.
    {
        const std::string others = site_file(count);
        quill::SiteFileMenu menu;
        std::string status, error;
        double worst_poll = 0;
        const auto start = Clock::now();
        const double start_s = seconds([&] {
            menu.importing = quill::start_site_import(
                [&others] {
                    quill::ImportResult r = quill::parse_filezilla_xml(others);
                    if (r)
                        for (quill::SavedSite& s : r->sites) s.name += " (other)";
                    return r;
                },
                list);
        });
        while (menu.importing) {
            worst_poll = std::max(worst_poll, seconds([&] { quill::poll_site_file_menu(menu, list, status, error); }));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const double job_s = std::chrono::duration<double>(Clock::now() - start).count();
        line(fmt::format("import job of {} more: start", count), start_s,
             fmt::format(", worst poll {:.3f} s, whole job {:.3f} s, {} sites now", worst_poll, job_s, list.size()));
        if (!error.empty()) std::fprintf(stderr, "bench_siteimport: %s\n", error.c_str());
        list.resize(count);
    }

    quill::ExportedSites out;
    const double export_s = seconds([&] { out = quill::export_filezilla(list); });
    line(fmt::format("export {} sites ({:.1f} MB)", out.written, static_cast<double>(out.document.size()) / 1e6),
         export_s);

    std::string group;
    for (std::size_t i = 0; i < deep; ++i) group += i ? "/a" : "a";
    quill::SavedSite site;
    site.name = "deep";
    site.url = "sftp://u@deep.example";
    site.group = std::move(group);
    out = {};
    list.clear();
    list.shrink_to_fit();
    read = {};
    quill::testing::restart_peak();
    const double before_mb = static_cast<double>(quill::testing::status_kb("VmRSS")) / 1024.0;
    const double deep_s = seconds([&] { out = quill::export_filezilla({site}); });
    line(fmt::format("export a group {} levels deep", deep), deep_s,
         fmt::format(", {:.1f} MB document, peak {:+.0f} MB", static_cast<double>(out.document.size()) / 1e6,
                     peak_mb() - before_mb));
    return 0;
}
