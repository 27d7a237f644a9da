#pragma once
// Fixture desktop entries for the applications of a file type: two entries
// for plain text (one in $XDG_DATA_HOME, one in $XDG_DATA_DIRS), a
// mimeapps.list default naming the second, an entry whose program is
// missing, one that runs in a terminal (for no type), and a recorder
// program that writes its arguments one a line.
// The environment is set once per process, before anything reads it.
#include <sys/stat.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/read_text.hpp"
#include "support/temp_folder.hpp"

namespace quill::testing {

namespace fs = std::filesystem;

inline void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// The fixture folders, set up once per process before GIO reads them.
struct DesktopFixture {
    testing::TempFolder temp{"quill-desktop-apps"};
    fs::path record = temp.path() / "args";
    DesktopFixture() {
        const fs::path data = temp.path() / "data", dirs = temp.path() / "dirs", config = temp.path() / "config";
        const fs::path recorder = temp.path() / "recorder";
        write_text(recorder, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + record.string() + ".tmp\"\nmv \"" +
                            record.string() + ".tmp\" \"" + record.string() + "\"\n");
        ::chmod(recorder.c_str(), 0755);
        auto entry = [&](const fs::path& at, const std::string& name, const std::string& exec, const std::string& types) {
            write_text(at, "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\nMimeType=" + types + "\n");
        };
        entry(data / "applications" / "quill-first.desktop", "First Editor", recorder.string() + " %F", "text/plain;");
        entry(dirs / "applications" / "quill-chosen.desktop", "Chosen Editor", recorder.string() + " %F", "text/plain;");
        entry(dirs / "applications" / "quill-broken.desktop", "Broken", "/no/such/program %F", "text/plain;");
        write_text(data / "applications" / "quill-console.desktop",
                   "[Desktop Entry]\nType=Application\nName=Console Tool\nExec=" + recorder.string() +
                       " --in-terminal %f\nTerminal=true\n");
        write_text(config / "mimeapps.list", "[Default Applications]\ntext/plain=quill-chosen.desktop;\n");
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (dirs.string() + ":/usr/share").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", config.c_str(), 1);
        ::setenv("XDG_CURRENT_DESKTOP", "", 1);
    }
};
inline DesktopFixture& desktop_fixture() {
    static DesktopFixture f;
    return f;
}

}  // namespace quill::testing
