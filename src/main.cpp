// The program entry. The console report and the help line run here, in a
// program that loads none of the window's libraries (display, fonts, sound,
// OpenGL), so a report starts as fast as the system allows; anything else is
// handed, with the command line as it stands, to the window's program beside
// this one.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/shell/cli.hpp"
#include "app/shell/crash.hpp"
#include "fsys/dav/dav.hpp"
#include "fsys/ftp/ftp_fs.hpp"
#include "fsys/sftp/connect.hpp"
#include "platform/module.hpp"
#include "settings/datafolder.hpp"

int main(int argc, char** argv) {
    // Arguments keep the bytes the system gave, valid UTF-8 or not.
    const std::vector<std::string> args(argv, argv + argc);
    const auto line = quill::parse_command_line(args);
    if (line && !line->cli) {
        const auto started = quill::platform::continue_as("quillaton-window", argv, "window's program");
        const std::string text = "Error: " + started.error().message + "\n";
        std::fwrite(text.data(), 1, text.size(), stderr);
        return 1;
    }

    quill::migrate_app_folder();
    quill::install_crash_hook();
    // http and https servers through the WebDAV client.
    quill::install_dav_connectors();
    // sftp:// addresses open through the SSH client.
    quill::install_sftp_connector();
    // FTP and FTPS addresses open through our own client.
    quill::install_ftp_connectors();

    int status = 0;
    if (!line) {
        std::fwrite(quill::kUsageLine.data(), 1, quill::kUsageLine.size(), stdout);
    } else {
        status = quill::print_console_report(*line, quill::ReportEnd::ProcessExits);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    // Detached workers may still run: end without static destructors.
    std::_Exit(status);
}
