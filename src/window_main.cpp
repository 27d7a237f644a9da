// The window's program, which the program started without --cli hands its
// command line to: carry-over of an older data folder, crash report,
// command line, then the help line, the console report or the window.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/shell/cli.hpp"
#include "app/shell/crash.hpp"
#include "fsys/dav/dav.hpp"
#include "fsys/ftp/ftp_fs.hpp"
#include "fsys/sftp/connect.hpp"
#include "settings/datafolder.hpp"
#include "app/window_course.hpp"
#include "gui/msgbox.hpp"

int main(int argc, char** argv) {
    quill::migrate_app_folder();
    quill::install_crash_hook(&quill::gui::show_error_box);
    // http and https servers through the WebDAV client.
    quill::install_dav_connectors();
    // sftp:// addresses open through the SSH client.
    quill::install_sftp_connector();
    // FTP and FTPS addresses open through our own client.
    quill::install_ftp_connectors();

    // Arguments keep the bytes the system gave, valid UTF-8 or not.
    const std::vector<std::string> args(argv, argv + argc);
    const auto line = quill::parse_command_line(args);
    int status = 0;
    if (!line) {
        std::fwrite(quill::kUsageLine.data(), 1, quill::kUsageLine.size(), stdout);
    } else if (line->cli) {
        status = quill::print_console_report(*line, quill::ReportEnd::ProcessExits);
    } else {
        status = quill::run_window_course(*line);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    // Detached workers may still run: end without static destructors.
    std::_Exit(status);
}
