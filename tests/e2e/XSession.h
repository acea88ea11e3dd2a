#pragma once

#include "e2e/ChildProcess.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

// Xlib's own header defines macros (None, Bool, Status) that clash with other headers:
// it stays in the source file.
struct _XDisplay;

// Polls a condition until it holds or the timeout passes; true when it held.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

// An X server of the test's own (Xvfb on a display number it picks itself), ended when
// this object goes.
class XServer {
public:
    // Nothing, with the reason in whyNot, when no X server can be started here.
    static std::unique_ptr<XServer> Start(const std::string& logFile, std::string& whyNot);
    ~XServer() = default;

    // ":N", for DISPLAY.
    const std::string& DisplayName() const { return displayName_; }

private:
    XServer(std::unique_ptr<ChildProcess> process, std::string displayName)
        : process_(std::move(process)), displayName_(std::move(displayName)) {}

    std::unique_ptr<ChildProcess> process_;
    std::string displayName_;
};

// The test's own connection to the X server: finds the program's windows by their titles
// and types on the server's keyboard through the XTest extension, as a person at the
// keyboard does.
class XSession {
public:
    explicit XSession(const std::string& displayName);
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // Puts the characters of text that the keyboard lacks on spare keys, the way a second
    // layout would. Call it before the program starts, so that it reads the keyboard once
    // with them already there.
    void AddKeysFor(const std::string& text);

    // The titles of the top-level windows on screen, top of the stack last.
    std::vector<std::string> VisibleTitles();

    struct ShownWindow {
        std::string title;
        int x = 0, y = 0, width = 0, height = 0; // on the screen, without border
    };
    // The top-level windows on screen with their places, top of the stack last.
    std::vector<ShownWindow> VisibleWindows();

    // What the screen shows in a rectangle, row by row, each pixel 0xRRGGBB; empty when the
    // rectangle is not on the screen.
    std::vector<unsigned long> Grab(int x, int y, int width, int height);
    int ScreenWidth();
    int ScreenHeight();
    // The number of top-level windows on screen with this title.
    int CountVisible(const std::string& title);
    // The title of the top-level window that has the keyboard focus; empty for none.
    std::string FocusedTitle();
    // Waits until the window of this title has the keyboard focus. This bare server runs
    // no window manager, so meanwhile the test does what one would: it gives the focus to
    // each window that comes up, and to the topmost window when the one that had it went
    // away or none has taken it yet.
    bool WaitForFocus(const std::string& title, std::chrono::milliseconds timeout);

    // Presses and releases the key of keysym, with the modifier keys held (e.g. XK_Alt_L).
    void PressKey(unsigned long keysym, const std::vector<unsigned long>& modifiers = {});
    void PressKeyTimes(unsigned long keysym, int times);
    // Types UTF-8 text character by character.
    void Type(const std::string& text);

private:
    struct KeyStroke {
        unsigned char keycode = 0;
        bool shift = false;
    };
    KeyStroke StrokeFor(unsigned long keysym);
    void Tap(unsigned char keycode, bool shift);
    std::string TitleOf(unsigned long window);
    unsigned long TopLevelOf(unsigned long window);
    void FocusLikeAWindowManager();

    _XDisplay* display_ = nullptr;
    std::map<unsigned long, KeyStroke> addedKeys_;
    std::set<unsigned long> managed_; // the windows on screen at the latest look
};

// A window manager that takes its time, as a busy desktop does: it maps each window that
// asks to be shown only after the delay, and grants every move and resize at once. It works
// on its own connection and thread from its construction (before the program starts) until
// it goes.
class SlowWindowManager {
public:
    SlowWindowManager(const std::string& displayName, std::chrono::milliseconds delay);
    ~SlowWindowManager();
    SlowWindowManager(const SlowWindowManager&) = delete;
    SlowWindowManager& operator=(const SlowWindowManager&) = delete;

private:
    void Run();

    _XDisplay* display_ = nullptr;
    std::chrono::milliseconds delay_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
