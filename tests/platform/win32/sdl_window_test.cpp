// A real SDL window on an X display: title, place and client size, presented pixels, keys and resizing.
// Runs only where DISPLAY names a display (for example under Xvfb); elsewhere it is skipped.
#include "win32/win32_control.h"
#include "win32/window_surface.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::vector<MSG> g_seen;

LRESULT CALLBACK keeping_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcA(window, message, wparam, lparam);
}

// Each tool gets a few seconds: import asks for a window to be clicked when the one named is gone.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(("timeout 10 sh -c '" + command + "'").c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        pclose(pipe);
    }
    return out;
}

// Runs the queue the way the program does until the condition holds or a few seconds pass.
bool pump_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        MSG msg{};
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            g_seen.push_back(msg);
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool seen(UINT code, WPARAM wparam) {
    for (const auto& m : g_seen)
        if (m.message == code && m.wParam == wparam) return true;
    return false;
}

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
    std::uint32_t at(int x, int y) const {
        const auto* p = &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3];
        return std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
    }
};

// The window's pixels as the X server has them, through ImageMagick.
Picture grab(const std::string& window_id, const std::string& png_path) {
    const std::string ppm = png_path + ".ppm";
    run("import -window " + window_id + " -depth 8 ppm:" + ppm + " && import -window " + window_id + " " + png_path);
    Picture picture;
    std::ifstream in(ppm, std::ios::binary);
    std::string magic;
    int max_value = 0;
    in >> magic >> picture.width >> picture.height >> max_value;
    in.get();
    if (magic != "P6" || max_value != 255 || picture.width <= 0 || picture.height <= 0) return Picture{};
    picture.rgb.resize(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 3);
    in.read(reinterpret_cast<char*>(picture.rgb.data()), static_cast<std::streamsize>(picture.rgb.size()));
    std::remove(ppm.c_str());
    return picture;
}

// Four quadrants of distinct colours.
constexpr std::uint32_t kQuadrants[4] = {0xE01010, 0x10E010, 0x1010E0, 0xE0E010};
std::uint32_t quadrant_colour(double u, double v) { return kQuadrants[(v >= 0.5 ? 2 : 0) + (u >= 0.5 ? 1 : 0)]; }

bool close_colour(std::uint32_t a, std::uint32_t b) {
    // The X server keeps 8 bits a channel: what was presented comes back exactly, bar a rounding step.
    for (int shift : {0, 8, 16})
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 2) return false;
    return true;
}

// Every pixel away from the quadrant borders has its quadrant's colour.
int wrong_pixels(const Picture& picture) {
    int wrong = 0;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const double u = (x + 0.5) / picture.width;
            const double v = (y + 0.5) / picture.height;
            if (std::abs(u - 0.5) < 0.02 || std::abs(v - 0.5) < 0.02) continue;
            if (!close_colour(picture.at(x, y), quadrant_colour(u, v))) ++wrong;
        }
    }
    return wrong;
}

TEST(SdlWindow, RealWindowShowsPresentsAndTakesKeys) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no DISPLAY: run under Xvfb to test the real window";
    if (run("command -v xdotool >/dev/null && command -v import >/dev/null && echo found") != "found\n")
        GTEST_SKIP() << "needs xdotool and ImageMagick's import";

    win32::set_headless(false);
    const std::string title = "sdl-window-test-" + std::to_string(getpid());
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = keeping_procedure;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "sdl-window-test";
    ASSERT_NE(RegisterClassExA(&wc), 0);
    HWND window = CreateWindowExA(0, wc.lpszClassName, title.c_str(), WS_OVERLAPPEDWINDOW, 50, 60, 320, 240,
                                  GetDesktopWindow(), nullptr, wc.hInstance, nullptr);
    ASSERT_NE(window, nullptr) << "a display is set, so a real window must be made";
    EXPECT_FALSE(win32::is_headless());
    const std::string search = "xdotool search --onlyvisible --name ^" + title + "$ 2>/dev/null";
    EXPECT_EQ(run(search), "") << "made hidden";

    ShowWindow(window, SW_SHOWDEFAULT);
    UpdateWindow(window);
    std::string id;
    ASSERT_TRUE(pump_until([&] { return !(id = run(search)).empty(); })) << "the window appears, found by title";
    id = id.substr(0, id.find('\n'));
    const std::string geometry = run("xdotool getwindowgeometry " + id);
    EXPECT_NE(geometry.find("Geometry: 320x240"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("Position: 50,60"), std::string::npos) << geometry;

    // Presented at half size: stretched to the client area.
    std::vector<std::uint32_t> pixels(160 * 120);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) pixels[static_cast<std::size_t>(y * 160 + x)] = quadrant_colour(x / 160.0, y / 120.0);
    ASSERT_TRUE(win32::present(window, pixels.data(), 160, 120, 160));
    const auto shown = grab(id, "sdl_window_present.png");
    ASSERT_EQ(shown.width, 320);
    ASSERT_EQ(shown.height, 240);
    EXPECT_EQ(wrong_pixels(shown), 0);

    // Keys typed on the X display arrive as key messages, and the typed letter as a character.
    run("xdotool windowfocus --sync " + id + " && xdotool key --delay 30 space a");
    EXPECT_TRUE(pump_until([] { return seen(WM_KEYUP, 'A'); }));
    EXPECT_TRUE(seen(WM_KEYDOWN, VK_SPACE));
    EXPECT_TRUE(seen(WM_KEYUP, VK_SPACE));
    EXPECT_TRUE(seen(WM_KEYDOWN, 'A'));
    EXPECT_TRUE(seen(WM_CHAR, 'a'));
    EXPECT_FALSE(GetKeyState(VK_SPACE) & 0x80) << "released again";

    // Resized from outside: the client size follows, and the next picture fills the new area.
    run("xdotool windowsize " + id + " 400 300");
    int width = 0, height = 0;
    EXPECT_TRUE(pump_until([&] { return win32::client_size(window, width, height) && width == 400 && height == 300; }));
    EXPECT_TRUE(seen(WM_SIZE, SIZE_RESTORED));
    ASSERT_TRUE(win32::present(window, pixels.data(), 160, 120, 160));
    const auto resized = grab(id, "sdl_window_resized.png");
    ASSERT_EQ(resized.width, 400);
    ASSERT_EQ(resized.height, 300);
    EXPECT_EQ(wrong_pixels(resized), 0);

    ASSERT_TRUE(DestroyWindow(window));
    EXPECT_TRUE(pump_until([&] { return run(search).empty(); })) << "the SDL window goes with it";
    EXPECT_TRUE(UnregisterClassA(wc.lpszClassName, wc.hInstance));
}

}  // namespace
