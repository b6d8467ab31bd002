// Real input for the page benchmarks: wheel clicks and key presses sent to
// the X server through XTest, so the window gets them the way it gets a
// person's, through the whole input path.
//
//   x_input wheel X Y COUNT up|down INTERVAL_MS   pointer to (X, Y), then COUNT wheel clicks
//   x_input type TEXT INTERVAL_MS                 one press and release per character
//   x_input unmap|map WINDOW                      a top-level window (hex id) hidden or shown
//                                                 again, as a desktop does for a minimised one
//
// Prints one JSON object: {"sentAt":[...]}, the wall-clock time in
// milliseconds since the epoch at which each click or press was sent.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

double epoch_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

void pause_ms(long ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

KeyCode keycode_of(Display* display, char c) {
    if (c == ' ') return XKeysymToKeycode(display, XStringToKeysym("space"));
    char name[2] = {c, 0};
    return XKeysymToKeycode(display, XStringToKeysym(name));
}

int usage() {
    std::fprintf(stderr,
                 "x_input wheel X Y COUNT up|down INTERVAL_MS | x_input type TEXT INTERVAL_MS | x_input unmap|map "
                 "WINDOW\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "x_input: no display\n");
        return 1;
    }
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
        std::fprintf(stderr, "x_input: the X server has no XTest\n");
        return 1;
    }
    std::vector<double> sent;
    std::string_view command = argc > 1 ? argv[1] : "";
    if (command == "wheel" && argc == 7) {
        int x = std::atoi(argv[2]), y = std::atoi(argv[3]), count = std::atoi(argv[4]);
        unsigned button = std::string_view(argv[5]) == "up" ? 4 : 5;
        long interval = std::atol(argv[6]);
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XFlush(display);
        pause_ms(50);
        for (int i = 0; i < count; ++i) {
            sent.push_back(epoch_ms());
            XTestFakeButtonEvent(display, button, True, CurrentTime);
            XTestFakeButtonEvent(display, button, False, CurrentTime);
            XFlush(display);
            pause_ms(interval);
        }
    } else if (command == "type" && argc == 4) {
        std::string_view text = argv[2];
        long interval = std::atol(argv[3]);
        for (char c : text) {
            KeyCode code = keycode_of(display, c);
            if (code == 0) continue;
            sent.push_back(epoch_ms());
            XTestFakeKeyEvent(display, code, True, CurrentTime);
            XTestFakeKeyEvent(display, code, False, CurrentTime);
            XFlush(display);
            pause_ms(interval);
        }
    } else if ((command == "unmap" || command == "map") && argc == 3) {
        auto window = static_cast<Window>(std::strtoul(argv[2], nullptr, 16));
        sent.push_back(epoch_ms());
        if (command == "unmap") {
            XUnmapWindow(display, window);
        } else {
            XMapWindow(display, window);
        }
        XFlush(display);
    } else {
        XCloseDisplay(display);
        return usage();
    }
    XSync(display, False);
    XCloseDisplay(display);
    std::printf("{\"sentAt\":[");
    for (std::size_t i = 0; i < sent.size(); ++i) std::printf("%s%.3f", i ? "," : "", sent[i]);
    std::printf("]}\n");
    return 0;
}
