// Start-up seen from outside: starts a program (the real `quillaton`) on
// the X server of DISPLAY and watches that server, not the program, for its
// window to map and for its first complete frame.
//
//   bench_first_frame [--settle MS] [--maps FILE] PROGRAM [ARGUMENT...]
//
// Times count from just before the program is started (fork and exec
// included). The window is read back from the server every few
// milliseconds; a read counts as showing the page once at least 90 % of
// the pixels that the settled window (read back SETTLE ms after the map,
// 1500 by default) has drawn, neither black nor the window's clear colour,
// are drawn. Prints
//
//   mapped M ms, first complete frame F ms, exit status S
//
// and ends the program (SIGTERM, SIGKILL a second later) after the settled
// read. A window that doesn't map in 20 s is an error. With --maps, FILE
// gets the program's /proc/PID/maps as it was at the first complete frame
// (read right after that frame was read back), to see what it had loaded.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// The pixels drawn: neither black (nothing swapped yet) nor the clear colour.
std::optional<long> drawn_pixels(Display* d, Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return std::nullopt;
    XImage* img = XGetImage(d, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes,
                            ZPixmap);
    if (!img) return std::nullopt;
    long n = 0;
    for (int y = 0; y < img->height; ++y)
        for (int x = 0; x < img->width; ++x) {
            const unsigned long p = XGetPixel(img, x, y) & 0xFFFFFF;
            if (p != 0 && p != 0x080808) ++n;
        }
    XDestroyImage(img);
    return n;
}

int quiet_errors(Display*, XErrorEvent*) { return 0; }

std::string maps_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

int main(int argc, char** argv) {
    int arg = 1;
    double settle_ms = 1500;
    const char* maps_file = nullptr;
    for (;;) {
        if (arg + 1 < argc && std::strcmp(argv[arg], "--settle") == 0) settle_ms = std::atof(argv[arg + 1]);
        else if (arg + 1 < argc && std::strcmp(argv[arg], "--maps") == 0) maps_file = argv[arg + 1];
        else break;
        arg += 2;
    }
    if (arg >= argc) {
        std::fprintf(stderr, "usage: %s [--settle MS] PROGRAM [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "%s: no X server at DISPLAY\n", argv[0]);
        return 1;
    }
    XSetErrorHandler(quiet_errors);
    const Window root = DefaultRootWindow(d);
    XSelectInput(d, root, SubstructureNotifyMask);
    XSync(d, False);

    const Clock::time_point t0 = Clock::now();
    const pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) {
        execvp(argv[arg], argv + arg);
        std::_Exit(127);
    }
    // The window: the first top-level window mapped after the start.
    Window win = 0;
    double mapped_ms = -1;
    while (!win) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == MapNotify && !win) {
                win = e.xmap.window;
                mapped_ms = ms_since(t0);
            }
        }
        if (!win) {
            int status = 0;
            if (waitpid(child, &status, WNOHANG) == child) {
                std::fprintf(stderr, "%s: the program ended before its window mapped (status %d)\n", argv[0], status);
                return 1;
            }
            if (ms_since(t0) > 20000) {
                std::fprintf(stderr, "%s: no window in 20 s\n", argv[0]);
                kill(child, SIGKILL);
                return 1;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }
    // Reads until the settled one, each with its time.
    struct Read {
        double at;
        long drawn;
        std::string maps;  // with --maps: the program's maps just after the read
    };
    std::vector<Read> reads;
    while (ms_since(t0) < mapped_ms + settle_ms) {
        const double at = ms_since(t0);
        if (auto n = drawn_pixels(d, win)) reads.push_back(Read{at, *n, maps_file ? maps_of(child) : std::string()});
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const long settled = reads.empty() ? 0 : reads.back().drawn;
    double first_ms = -1;
    for (const Read& r : reads)
        if (settled > 0 && r.drawn * 10 >= settled * 9) {
            first_ms = r.at;
            if (maps_file) std::ofstream(maps_file) << r.maps;
            break;
        }
    kill(child, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100 && waitpid(child, &status, WNOHANG) != child; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (waitpid(child, &status, WNOHANG) == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    XCloseDisplay(d);
    if (first_ms < 0) {
        std::fprintf(stderr, "%s: the window showed nothing drawn\n", argv[0]);
        return 1;
    }
    std::printf("mapped %.1f ms, first complete frame %.1f ms, exit status %d\n", mapped_ms, first_ms, status);
    return 0;
}
