// water-capture: the program's start-up on a headless window, scripted frames, the last picture as a PNG.
#include "app/app.h"
#include "device/device.h"
#include "png_writer.h"

#include "win32/win32_control.h"

#include <d3dx8.h>
#include <windows.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Plays a scripted run of the program on a headless window and saves the last presented picture.
// The command line is parsed into Options first; main then puts the scripted clock in place,
// starts the device and scene, and sets tick and space bar before each frame. Failures after the
// window exists end in status 1 but still pass through the common teardown; a bad command line
// ends in 2 before anything is set up.
struct Options {
    long frames = 0;
    DWORD tick_step = 150;
    // Frames count from 1. A last of -1 makes the range empty and also tells parse that --space
    // was not given.
    long space_first = 0, space_last = -1;
    std::string out;
};

const char kUsage[] = "usage: water-capture --frames N [--tick-step MS] [--space FIRST-LAST] --out FILE.png\n";

// The whole text must be a number: "12x" stops early, an empty text has no digits, "-3" parses but
// is negative, and too large a value reports an error. After a false return, value may already
// have been overwritten, as with 12 for "12x".
bool parse_number(std::string_view text, long& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= 0;
}

// The options, or why they cannot be taken.
std::string parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg != "--frames" && arg != "--tick-step" && arg != "--space" && arg != "--out")
            return "unknown option " + arg;
        if (i + 1 >= argc) return arg + " needs a value";
        const std::string_view value = argv[++i];
        long number = 0;
        if (arg == "--frames") {
            if (!parse_number(value, number) || number < 1) return "--frames takes a whole number of at least 1";
            options.frames = number;
        } else if (arg == "--tick-step") {
            if (!parse_number(value, number) || number > 0x7FFFFFFF)
                return "--tick-step takes milliseconds from 0 to 2147483647";
            options.tick_step = static_cast<DWORD>(number);
        } else if (arg == "--space") {
            // Splits at the first dash: "3-5" gives 3 and 5, while "-5" leaves an empty first part
            // and "3--5" a negative second, so both are refused.
            const auto dash = value.find('-');
            if (dash == std::string_view::npos || !parse_number(value.substr(0, dash), options.space_first) ||
                !parse_number(value.substr(dash + 1), options.space_last))
                return "--space takes two frame numbers, FIRST-LAST";
            if (options.space_first < 1 || options.space_last < options.space_first)
                return "--space needs 1 <= FIRST <= LAST";
        } else {
            if (value.empty()) return "--out needs a file name";
            options.out = value;
        }
    }
    if (options.frames == 0) return "--frames is missing";
    if (options.out.empty()) return "--out is missing";
    // Checked after the loop because the options may come in any order. A LAST beyond the final
    // frame is accepted; the key then stays down to the end.
    if (options.space_last >= 0 && options.space_first > options.frames)
        return "--space starts after the last frame";
    return {};
}

// The scripted clock: frame k runs at tick 1000 + k * step, wrapping as the real counter does.
DWORD g_dwScriptedTick = 0;

}  // namespace

int main(int argc, char** argv) {
    Options parsed;
    if (const std::string problem = parse(argc, argv, parsed); !problem.empty()) {
        std::fprintf(stderr, "water-capture: %s\n%s", problem.c_str(), kUsage);
        return 2;
    }
    const Options* const options = &parsed;

    win32::set_headless(true);
    win32::set_tick_source([] { return g_dwScriptedTick; });
    g_dwScriptedTick = 1000;

    static const char szName[] = "water-capture";
    WNDCLASSEX wc = {};
    wc.cbSize = sizeof(WNDCLASSEX);
    wc.style = CS_CLASSDC;
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = szName;
    RegisterClassExA(&wc);
    HWND hWnd = CreateWindowExA(0, szName, szName, WS_OVERLAPPEDWINDOW, 100, 100, 600, 600, GetDesktopWindow(),
                                nullptr, wc.hInstance, nullptr);
    if (!hWnd) {
        std::fputs("water-capture: cannot create a headless window\n", stderr);
        UnregisterClassA(szName, wc.hInstance);
        return 1;
    }

    // A failure here shows up below, where a null g_pd3dDevice selects the message about the
    // device.
    InitD3D(hWnd);
    int status = 0;
    try {
        if (!InitScene()) {
            std::fputs(g_pd3dDevice ? "water-capture: the water surface's buffers could not be made\n"
                                    : "water-capture: no Direct3D device could be created\n",
                       stderr);
            status = 1;
        }
    } catch (char* szError) {
        std::fprintf(stderr, "water-capture:%s: %s\n", szError, D3DXGetLastTextureError());
        status = 1;
    }

    if (status == 0) {
        for (long k = 1; k <= options->frames; ++k) {
            // With the default step of 150, frame 1 runs at 1150 and frame 3 at 1450. The product
            // is formed in 64 bits and the cast keeps the low 32, which gives the wrap.
            g_dwScriptedTick = static_cast<DWORD>(1000u + static_cast<unsigned long long>(k) * options->tick_step);
            // Set before the frame is rendered, so that this frame already sees it: --space 2-4
            // holds the key during frames 2, 3 and 4.
            win32::set_key_down(VK_SPACE, k >= options->space_first && k <= options->space_last);
            RenderFrame();
            MSG msg{};
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        }
        // Taken while the window still exists, as the teardown below destroys it.
        const std::optional<win32::Frame> frame = win32::last_presented_frame(hWnd);
        // This text stands when there is no frame; otherwise a failing write_png replaces it with
        // its own.
        std::string error = "nothing was presented";
        if (!frame || !capture::write_png(options->out, frame->pixels, frame->width, frame->height, error)) {
            std::fprintf(stderr, "water-capture: %s\n", error.c_str());
            status = 1;
        } else {
            std::printf("%s\n", options->out.c_str());
        }
    }

    // Reached after a failed start too. The scene goes before the device, and the window after
    // both.
    ReleaseScene();
    Cleanup();
    DestroyWindow(hWnd);
    UnregisterClassA(szName, wc.hInstance);
    win32::set_key_down(VK_SPACE, false);
    win32::set_tick_source({});
    return status;
}
