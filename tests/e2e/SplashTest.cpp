// The splash as a person sees it while the slow step of start-up runs: a database server
// that takes its time to answer (here one that never does, until the connection times out)
// must not leave an unpainted black rectangle on the screen, but the night-sky picture
// with the bar at 25, before the main window's creation starts waiting.
#include "e2e/ProgramOnX.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

namespace {

// A PostgreSQL server that never answers: a socket on 127.0.0.1 that listens and accepts
// nothing, so a connection to it waits out its whole timeout.
class SilentServer {
public:
    SilentServer() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0)
            throw std::runtime_error("socket failed");
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd_, 8) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            close(fd_);
            throw std::runtime_error("cannot listen on 127.0.0.1");
        }
        port_ = ntohs(address.sin_port);
    }
    ~SilentServer() { close(fd_); }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

int Red(unsigned long pixel) {
    return static_cast<int>((pixel >> 16) & 0xFF);
}
int Green(unsigned long pixel) {
    return static_cast<int>((pixel >> 8) & 0xFF);
}
int Blue(unsigned long pixel) {
    return static_cast<int>(pixel & 0xFF);
}

bool Near(unsigned long a, unsigned long b) {
    return std::abs(Red(a) - Red(b)) + std::abs(Green(a) - Green(b)) +
               std::abs(Blue(a) - Blue(b)) <=
           24;
}

// What a grab of the splash window shows, measured in its design pixels (256 x 192).
struct SplashLook {
    // Of the picture's area above the bar, the pixels neither black (an unpainted window)
    // nor what the screen showed there before the program started.
    double pictureShare = 0;
    double barFilled = 0; // of the bar's inside, along its middle row, the filled part
};

SplashLook Measure(const std::vector<unsigned long>& pixels,
                   const std::vector<unsigned long>& before, int width, int height) {
    SplashLook look;
    if (pixels.empty() || before.size() != pixels.size())
        return look;
    const double scale = width / 256.0;
    auto index = [&](double designX, double designY) {
        const int x = std::clamp(static_cast<int>(designX * scale), 0, width - 1);
        const int y = std::clamp(static_cast<int>(designY * scale), 0, height - 1);
        return static_cast<size_t>(y) * width + x;
    };
    auto at = [&](double designX, double designY) { return pixels[index(designX, designY)]; };
    // The picture spans 7..248 by 23..168; the bar covers it from row 160.
    int shown = 0, all = 0;
    for (double y = 24; y < 159; y += 1)
        for (double x = 8; x < 247; x += 1) {
            ++all;
            const size_t i = index(x, y);
            shown += pixels[i] != 0 && !Near(pixels[i], before[i]);
        }
    look.pictureShare = static_cast<double>(shown) / all;
    // The bar spans 8..249 by 160..180. Its filled part starts at the left and has the
    // colour of its leftmost inside pixels; the rest has another.
    const double row = 170, left = 11, right = 246;
    const unsigned long filledColour = at(left, row);
    const unsigned long emptyColour = at(right, row);
    if (Near(filledColour, emptyColour))
        return look; // no bar drawn, or an empty one
    int filled = 0, inside = 0;
    for (double x = left; x <= right; x += 0.5) {
        ++inside;
        filled += Near(at(x, row), filledColour);
    }
    look.barFilled = static_cast<double>(filled) / inside;
    return look;
}

class SplashTest : public ProgramOnX {
protected:
    // Points the alias "Test" at the silent server, with a connection timeout that leaves
    // the test a few seconds to look.
    void PointTestAt(const SilentServer& server) {
        std::filesystem::create_directories(folder_ / "config" / "testing");
        std::ofstream aliases(folder_ / "config" / "testing" / "aliases.ini");
        aliases << "[Test]\ndriver=postgresql\nconnection=host=127.0.0.1 port=" << server.Port()
                << " dbname=testing user=testing connect_timeout=5\n";
    }
};

TEST_F(SplashTest, PaintedWithItsPictureAndTheBarAt25WhileTheDatabaseIsSlow) {
    SilentServer server;
    PointTestAt(server);
    const int screenWidth = x_->ScreenWidth(), screenHeight = x_->ScreenHeight();
    const std::vector<unsigned long> empty = x_->Grab(0, 0, screenWidth, screenHeight);
    // The desktop maps a new window a moment after the program asks for it, as a real one
    // does: a program that paints only at once after showing paints nothing.
    SlowWindowManager windowManager(server_->DisplayName(), 300ms);
    StartProgram();

    // The splash comes up alone: the main window's creation is waiting for the server.
    XSession::ShownWindow splash;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const auto windows = x_->VisibleWindows();
            if (windows.size() != 1)
                return false;
            splash = windows[0];
            return true;
        },
        10s))
        << "no splash window; " << ScreenState();
    ASSERT_GT(splash.width, 0);

    // Painted at once, not when the box with the connection's failure comes.
    SplashLook look;
    const bool painted = WaitUntil(
        [&] {
            std::vector<unsigned long> before;
            for (int y = splash.y; y < splash.y + splash.height; ++y)
                for (int x = splash.x; x < splash.x + splash.width; ++x)
                    before.push_back(x >= 0 && y >= 0 && x < screenWidth && y < screenHeight
                                         ? empty[static_cast<size_t>(y) * screenWidth + x]
                                         : 0);
            look = Measure(x_->Grab(splash.x, splash.y, splash.width, splash.height), before,
                           splash.width, splash.height);
            return look.pictureShare > 0.5 && look.barFilled > 0.2;
        },
        2s);
    ASSERT_EQ(x_->VisibleWindows().size(), 1u)
        << "the slow step ended before the splash was looked at; " << ScreenState();
    EXPECT_TRUE(painted) << "the splash is not painted while the server is slow: "
                         << look.pictureShare * 100 << "% of the picture shown, the bar "
                         << look.barFilled * 100 << "% filled";
    EXPECT_NEAR(look.barFilled, 0.25, 0.05) << "the bar should stand at 25 of 100";
}

} // namespace
