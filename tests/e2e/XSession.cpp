/*
 * Starts a private X server, reads the windows on it and types on its keyboard, so that a test can
 * work a real program from outside. XServer::Start yields a display name, and XSession and
 * SlowWindowManager each open their own connection to that name. Key presses go from text to code
 * points, to keysyms, to keycodes, and then out as XTest events. Window queries start from the
 * root's children, which the server lists bottom first. AddKeysFor must come before typing
 * characters the keyboard lacks, because both share addedKeys_. WaitForFocus also hands out the
 * focus while it polls, remembering in managed_ which windows it has already seen.
 */
#include "e2e/XSession.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>
#include <thread>

// The condition is tested before the clock, so it runs at least once even with a zero timeout, and
// once more after the last sleep. The wait can overrun the timeout by one 50 ms sleep plus the
// time the condition itself takes.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(50ms);
    }
}

namespace {

// Returns the first executable match in PATH order, or an empty string when there is none.
std::string FindInPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // For "/usr/bin:/bin" (13 characters) start goes 0, 9, 14, and 14 ends the loop after the last
    // folder.
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        const std::string candidate = folders.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

// A window that goes away between two requests is no fault of the test: the program closes
// its boxes whenever it likes. The default handler would end the test process instead.
int IgnoreXError(Display*, XErrorEvent*) {
    // The return value is ignored by Xlib. The failed request then shows up as a zero or null
    // result at the call, which the callers below check.
    return 0;
}

// Xlib ends the process when the server goes; say why first.
int ReportLostServer(Display*) {
    std::fprintf(stderr, "The test lost its X server (Xvfb ended or crashed).\n");
    // Xlib does not carry on after this handler, so the process ends here, without running
    // destructors or exit handlers.
    std::_Exit(1);
}

// Decodes UTF-8 by taking the length from the lead byte and six bits from each byte after it. For
// "т" (D1 82) the lead gives 0x11, and 0x11 << 6 | 0x02 is 0x442.
std::vector<char32_t> CodePoints(const std::string& text) {
    std::vector<char32_t> points;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t point = length == 1   ? lead
                         : length == 2 ? lead & 0x1F
                         : length == 3 ? lead & 0x0F
                                       : lead & 0x07;
        // Checked before the inner loop, which would otherwise read past the end of a text cut off
        // in the middle of a character.
        if (i + length > text.size())
            throw std::invalid_argument("broken UTF-8 in \"" + text + "\"");
        for (int k = 1; k < length; ++k)
            point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        points.push_back(point);
        i += length;
    }
    return points;
}

// X keysyms equal the code point for Latin-1; every other character has its Unicode keysym.
KeySym KeysymFor(char32_t point) {
    if ((point >= 0x20 && point <= 0x7E) || (point >= 0xA0 && point <= 0xFF))
        return point;
    // "т" is U+0442 and so becomes 0x01000442.
    return 0x01000000 | point;
}

} // namespace

std::unique_ptr<XServer> XServer::Start(const std::string& logFile, std::string& whyNot) {
    const std::string xvfb = FindInPath("Xvfb");
    if (xvfb.empty()) {
        whyNot = "Xvfb is not installed (Debian package xvfb; scripts/setup installs it)";
        return nullptr;
    }
    // Both ends are close-on-exec; the write end is then named in inheritedFd as the one the
    // server needs.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        whyNot = std::string("pipe failed: ") + std::strerror(errno);
        return nullptr;
    }
    // The server picks a free display number itself and writes it to the pipe once it
    // accepts connections, so two tests never race for one number.
    ChildProcess::Options options;
    // The server is told the descriptor by number, so it must have the same number in the child.
    options.arguments = {
        "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
    options.logFile = logFile;
    options.inheritedFd = fds[1];
    auto process = std::make_unique<ChildProcess>(xvfb, options);
    // Our copy of the write end has to go: while it is open, read would never report end of file,
    // and a server that died at once would cost the full 60 seconds.
    close(fds[1]);

    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    bool done = false;
    while (!done) {
        // The time left is worked out afresh on each pass, so an interrupted poll or a partial
        // read does not extend the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd waiting{fds[0], POLLIN, 0};
        const int ready = poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buffer[32];
        const ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got <= 0)
            break; // the server ended without reporting a display
        number.append(buffer, static_cast<size_t>(got));
        // Only the newline proves the number complete: "1" followed by "2\n" is display 12, not 1.
        done = number.find('\n') != std::string::npos;
    }
    close(fds[0]);
    if (!done) {
        // A status here means that the server ended by itself; none within the second means that
        // it still runs but reported no display.
        const auto status = process->WaitExit(1s);
        whyNot = "Xvfb did not start (" +
                 (status ? DescribeWaitStatus(*status) : std::string("no display within 60 s")) +
                 "; see " + logFile + ")";
        return nullptr;
    }
    number.erase(number.find('\n'));
    // The constructor is private, which rules out make_unique. "99\n" from the pipe becomes ":99".
    return std::unique_ptr<XServer>(new XServer(std::move(process), ":" + number));
}

XSession::XSession(const std::string& displayName) {
    // Both handlers are global to the process, so they also cover the connection of a
    // SlowWindowManager. They are set before the first request can fail.
    XSetErrorHandler(IgnoreXError);
    XSetIOErrorHandler(ReportLostServer);
    display_ = XOpenDisplay(displayName.c_str());
    if (!display_)
        throw std::runtime_error("cannot connect to the X server " + displayName);
    int eventBase, errorBase, major, minor;
    if (!XTestQueryExtension(display_, &eventBase, &errorBase, &major, &minor)) {
        // The destructor does not run when a constructor throws, so the connection is closed by
        // hand.
        XCloseDisplay(display_);
        throw std::runtime_error("the X server " + displayName + " has no XTest extension");
    }
}

XSession::~XSession() {
    XCloseDisplay(display_);
}

void XSession::AddKeysFor(const std::string& text) {
    int minCode, maxCode;
    XDisplayKeycodes(display_, &minCode, &maxCode);
    int perCode = 0;
    KeySym* map = XGetKeyboardMapping(display_, static_cast<KeyCode>(minCode),
                                      maxCode - minCode + 1, &perCode);
    // A key is spare when none of its levels has a symbol. The map holds perCode entries per key:
    // with minCode 8 and perCode 7, key 10 owns entries 14 to 20.
    auto spare = [&](int code) {
        for (int level = 0; level < perCode; ++level)
            if (map[(code - minCode) * perCode + level] != NoSymbol)
                return false;
        return true;
    };
    // The search runs down from the highest keycode and never turns back. This matters because map
    // is a copy taken before the changes and would still show a key just assigned as spare.
    int next = maxCode;
    for (char32_t point : CodePoints(text)) {
        const KeySym keysym = KeysymFor(point);
        // Skips characters the keyboard already has and those added earlier, so a repeated letter
        // takes one key only.
        if (addedKeys_.count(keysym) || XKeysymToKeycode(display_, keysym) != 0)
            continue;
        while (next >= minCode && !spare(next))
            --next;
        if (next < minCode) {
            XFree(map);
            throw std::runtime_error("no spare key left on the X server's keyboard");
        }
        KeySym both[2] = {keysym, keysym}; // the same with and without Shift
        XChangeKeyboardMapping(display_, next, 2, both, 1);
        addedKeys_[keysym] = KeyStroke{static_cast<unsigned char>(next), false};
        --next;
    }
    XFree(map);
    // Waits until the server has handled the changes, so a program started after this call finds
    // the new keys.
    XSync(display_, False);
}

std::string XSession::TitleOf(Window window) {
    const Atom netName = XInternAtom(display_, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string title;
    // The length limit counts 32-bit units, so at most 4096 bytes of the title are read. A window
    // that has gone makes the call fail and leaves the title empty.
    if (XGetWindowProperty(display_, window, netName, 0, 1024, False, utf8, &type, &format, &count,
                           &after, &data) == Success &&
        data) {
        if (type == utf8 && format == 8)
            title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    // Falls back to the older WM_NAME property for windows without a UTF-8 title.
    if (title.empty()) {
        char* name = nullptr;
        if (XFetchName(display_, window, &name) && name) {
            title = name;
            XFree(name);
        }
    }
    return title;
}

std::vector<std::string> XSession::VisibleTitles() {
    std::vector<std::string> titles;
    for (const ShownWindow& window : VisibleWindows())
        titles.push_back(window.title);
    return titles;
}

std::vector<XSession::ShownWindow> XSession::VisibleWindows() {
    std::vector<ShownWindow> windows;
    Window root, parent;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count))
        return windows;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        // A window destroyed since XQueryTree fails here and is left out. The position X gives is
        // the outer corner of the border: x 10 with a border of 2 is reported as 12.
        if (XGetWindowAttributes(display_, children[i], &attributes) &&
            attributes.map_state == IsViewable)
            windows.push_back({TitleOf(children[i]), attributes.x + attributes.border_width,
                               attributes.y + attributes.border_width, attributes.width,
                               attributes.height});
    }
    if (children)
        XFree(children);
    return windows;
}

std::vector<unsigned long> XSession::Grab(int x, int y, int width, int height) {
    std::vector<unsigned long> pixels;
    XImage* image =
        XGetImage(display_, DefaultRootWindow(display_), x, y, static_cast<unsigned>(width),
                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
    // A rectangle reaching off the screen makes the request fail, which the error handler turns
    // into a null image.
    if (!image)
        return pixels;
    pixels.reserve(static_cast<size_t>(width) * height);
    // Row by row, so the pixel at (column, row) lands at index row * width + column. The mask
    // drops whatever lies above the 24 colour bits.
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            pixels.push_back(XGetPixel(image, column, row) & 0xFFFFFF);
    XDestroyImage(image);
    return pixels;
}

int XSession::ScreenWidth() {
    return DisplayWidth(display_, DefaultScreen(display_));
}

int XSession::ScreenHeight() {
    return DisplayHeight(display_, DefaultScreen(display_));
}

int XSession::CountVisible(const std::string& title) {
    int count = 0;
    for (const std::string& shown : VisibleTitles())
        count += shown == title;
    return count;
}

// Climbs from parent to parent until the next one up is the root, since the focus may sit in a
// window inside the top-level one. Gives None for the root itself and for a window that has gone.
Window XSession::TopLevelOf(Window window) {
    const Window rootWindow = DefaultRootWindow(display_);
    while (window != None && window != rootWindow) {
        Window root, parent;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display_, window, &root, &parent, &children, &count))
            return None;
        if (children)
            XFree(children);
        if (parent == rootWindow)
            return window;
        window = parent;
    }
    return None;
}

std::string XSession::FocusedTitle() {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    // PointerRoot is a special value meaning that the focus follows the pointer, not a window that
    // could be looked up.
    if (focus == None || focus == PointerRoot)
        return {};
    const Window topLevel = TopLevelOf(focus);
    return topLevel == None ? std::string() : TitleOf(topLevel);
}

void XSession::FocusLikeAWindowManager() {
    const Window rootWindow = DefaultRootWindow(display_);
    Window root, parent;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, rootWindow, &root, &parent, &children, &count))
        return;
    // Children come bottom first; menus and tooltips (override-redirect) never get it.
    std::set<unsigned long> shown;
    // Later children overwrite earlier ones, so both end as the highest in the stack. If A was
    // known and B comes up, newest is B; on the next look B is known too and newest stays None.
    Window topmost = None, newest = None;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display_, children[i], &attributes) &&
            attributes.map_state == IsViewable && !attributes.override_redirect) {
            shown.insert(children[i]);
            topmost = children[i];
            if (!managed_.count(children[i]))
                newest = children[i];
        }
    }
    if (children)
        XFree(children);
    // Replaced, not merged: a window that was hidden and is shown again counts as new and gets the
    // focus again.
    managed_ = shown;

    Window focus = None;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    // The root counts as nowhere because RevertToParent below sends the focus there when a
    // top-level window closes.
    const bool focusNowhere = focus == None || focus == PointerRoot || focus == rootWindow ||
                              !shown.count(TopLevelOf(focus));
    // A window that has just come up gets the focus; a lost focus goes to the top window.
    const Window target = newest != None ? newest : focusNowhere ? topmost : None;
    // Compares top-level windows, so focus that the program has moved to a window inside the
    // target is left alone.
    if (target != None && TopLevelOf(focus) != target) {
        XSetInputFocus(display_, target, RevertToParent, CurrentTime);
        XSync(display_, False);
    }
}

bool XSession::WaitForFocus(const std::string& title, std::chrono::milliseconds timeout) {
    return WaitUntil(
        [&] {
            // Runs on each poll, before the check, so a window that appears during the wait can
            // get the focus and satisfy it in the same pass.
            FocusLikeAWindowManager();
            return FocusedTitle() == title;
        },
        timeout);
}

XSession::KeyStroke XSession::StrokeFor(unsigned long keysym) {
    const auto added = addedKeys_.find(keysym);
    // Added keys are looked up first, as their stroke is recorded and never needs Shift.
    if (added != addedKeys_.end())
        return added->second;
    const KeyCode keycode = XKeysymToKeycode(display_, keysym);
    if (keycode == 0)
        throw std::runtime_error("no key on the keyboard gives keysym " + std::to_string(keysym) +
                                 "; add it with AddKeysFor first");
    // Shift is needed when the keysym is only on the second level: for "A" the key gives "a" plain
    // and "A" shifted, so shift is true.
    const bool shift = XkbKeycodeToKeysym(display_, keycode, 0, 0) != keysym &&
                       XkbKeycodeToKeysym(display_, keycode, 0, 1) == keysym;
    return KeyStroke{keycode, shift};
}

// Events are queued in order, with Shift down before the key and up after it; XSync returns once
// the server has processed them all.
void XSession::Tap(unsigned char keycode, bool shift) {
    const KeyCode shiftCode = XKeysymToKeycode(display_, XK_Shift_L);
    if (shift)
        XTestFakeKeyEvent(display_, shiftCode, True, CurrentTime);
    XTestFakeKeyEvent(display_, keycode, True, CurrentTime);
    XTestFakeKeyEvent(display_, keycode, False, CurrentTime);
    if (shift)
        XTestFakeKeyEvent(display_, shiftCode, False, CurrentTime);
    XSync(display_, False);
}

void XSession::PressKey(unsigned long keysym, const std::vector<unsigned long>& modifiers) {
    std::vector<KeyCode> held;
    for (unsigned long modifier : modifiers) {
        held.push_back(StrokeFor(modifier).keycode);
        XTestFakeKeyEvent(display_, held.back(), True, CurrentTime);
    }
    const KeyStroke stroke = StrokeFor(keysym);
    Tap(stroke.keycode, stroke.shift);
    // Modifiers are released in reverse order, after the key: Alt+т is Alt down, т down, т up, Alt
    // up.
    for (auto code = held.rbegin(); code != held.rend(); ++code)
        XTestFakeKeyEvent(display_, *code, False, CurrentTime);
    XSync(display_, False);
}

void XSession::PressKeyTimes(unsigned long keysym, int times) {
    for (int i = 0; i < times; ++i)
        PressKey(keysym);
}

// Throws at the first character without a key; those before it have already been typed.
void XSession::Type(const std::string& text) {
    for (char32_t point : CodePoints(text)) {
        const KeyStroke stroke = StrokeFor(KeysymFor(point));
        Tap(stroke.keycode, stroke.shift);
    }
}

SlowWindowManager::SlowWindowManager(const std::string& displayName,
                                     std::chrono::milliseconds delay)
    : delay_(delay) {
    display_ = XOpenDisplay(displayName.c_str());
    if (!display_)
        throw std::runtime_error("cannot connect to the X server " + displayName);
    // Only one client may redirect the root's children: this makes us the window manager.
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureRedirectMask);
    // Waits until the redirection is in force, so that windows of a program started after
    // construction are caught.
    XSync(display_, False);
    // Started last because Run needs display_; from here until the join only that thread uses the
    // connection.
    thread_ = std::thread([this] { Run(); });
}

SlowWindowManager::~SlowWindowManager() {
    // The order matters: the thread must see the flag and finish, which may include a delay in
    // progress, before its connection is closed.
    stop_ = true;
    thread_.join();
    XCloseDisplay(display_);
}

void SlowWindowManager::Run() {
    while (!stop_) {
        // XPending lets the loop drain the queue without blocking; waiting in XNextEvent on an
        // empty queue would keep stop_ from being seen.
        while (XPending(display_)) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == MapRequest) {
                // Sleeping here also holds up the events behind this one: with a delay of 300 ms,
                // two windows asked for together appear after about 300 and 600 ms.
                std::this_thread::sleep_for(delay_);
                // Requests from the client that holds the redirection are not redirected again, so
                // this really maps the window.
                XMapWindow(display_, event.xmaprequest.window);
            } else if (event.type == ConfigureRequest) {
                const XConfigureRequestEvent& request = event.xconfigurerequest;
                XWindowChanges changes{};
                changes.x = request.x;
                changes.y = request.y;
                changes.width = request.width;
                changes.height = request.height;
                changes.border_width = request.border_width;
                changes.sibling = request.above;
                changes.stack_mode = request.detail;
                // value_mask picks the fields the program asked to change; the others filled in
                // above are ignored.
                XConfigureWindow(display_, request.window,
                                 static_cast<unsigned>(request.value_mask), &changes);
            } else if (event.type == CirculateRequest) {
                XCirculateSubwindows(display_, event.xcirculaterequest.parent,
                                     event.xcirculaterequest.place == PlaceOnTop ? RaiseLowest
                                                                                 : LowerHighest);
            }
        }
        XFlush(display_);
        std::this_thread::sleep_for(5ms);
    }
}
