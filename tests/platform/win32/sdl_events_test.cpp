// SDL's own events into messages, and presenting into a real SDL window's surface, on SDL's offscreen
// video driver: no display needed.
#include "tests/platform/win32/win32_fixture.h"

#include "win32/window_surface.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace win32_tests {
namespace {

// Chosen before anything starts SDL's video; the stand-in takes a driver named here as asked.
const bool kOffscreen = [] { return setenv("SDL_VIDEODRIVER", "offscreen", 1) == 0; }();

// Pushes made-up SDL key and window events at a real window and checks which messages come out of
// the queue. SetUp leaves a shown window, its SDL id in m_id and an empty queue; the tests then
// push events through the two helpers and take the results with take_all or PeekMessageA. Events
// turn into messages only when the queue is read, so what a test does between pushing and taking
// matters. The last test leaves events aside and reads the window's surface back pixel by pixel.
class SdlEventsTest : public Win32Test {
protected:
    void SetUp() override {
        Win32Test::SetUp();
        win32::set_headless(false);
        // Asked again after set_headless(false), since headless mode may still be on. Skipping
        // here returns from SetUp, and the test body does not run.
        if (!kOffscreen || win32::is_headless()) GTEST_SKIP() << "SDL's offscreen driver is not available";
        m_window = make_window(200, 100);
        ASSERT_NE(m_window, nullptr);
        ShowWindow(m_window, SW_SHOWDEFAULT);
        UpdateWindow(m_window);
        m_id = win32::testing::sdl_window_id(m_window);
        // SDL never gives a window the id 0, so 0 means there is no SDL window to address events
        // to.
        ASSERT_NE(m_id, 0u) << "a real SDL window";
        // Tests compare whole message lists, so whatever creating, showing and painting the window
        // left behind has to go first.
        drain();
        recorder().messages.clear();
    }

    // Num lock on, as a keyboard usually has it, unless a case says otherwise.
    void push_key(SDL_Keycode key, SDL_Scancode scancode, bool down, bool repeat = false, Uint16 mod = KMOD_NUM) {
        SDL_Event event{};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.windowID = m_id;
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.key.repeat = repeat ? 1 : 0;
        event.key.keysym.sym = key;
        event.key.keysym.scancode = scancode;
        // The modifiers travel inside the event; pushing it does not change SDL's own keyboard
        // state.
        event.key.keysym.mod = mod;
        // SDL_PushEvent returns 1 when the event is queued, 0 when it is filtered out and a
        // negative value on error. A failed ASSERT leaves only this helper: the calling test is
        // marked failed but runs on.
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }

    // For a size change data1 and data2 are the new width and height; the other events pushed here
    // leave them at 0.
    void push_window_event(Uint8 what, int data1 = 0, int data2 = 0) {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = m_id;
        event.window.event = what;
        event.window.data1 = data1;
        event.window.data2 = data2;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }

    HWND m_window = nullptr;
    std::uint32_t m_id = 0;
};

TEST_F(SdlEventsTest, KeysBecomeVirtualKeyCodes) {
    struct Case {
        SDL_Keycode key;
        SDL_Scancode scancode;
        int expected;  // 0: no message
        Uint16 mod = KMOD_NUM;
    };
    const Case cases[] = {
        {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, VK_ESCAPE},
        {SDLK_SPACE, SDL_SCANCODE_SPACE, VK_SPACE},
        {SDLK_a, SDL_SCANCODE_A, 'A'},
        {SDLK_z, SDL_SCANCODE_Z, 'Z'},
        {SDLK_0, SDL_SCANCODE_0, '0'},
        {SDLK_9, SDL_SCANCODE_9, '9'},
        {SDLK_RETURN, SDL_SCANCODE_RETURN, VK_RETURN},
        {SDLK_LEFT, SDL_SCANCODE_LEFT, VK_LEFT},
        {SDLK_DOWN, SDL_SCANCODE_DOWN, VK_DOWN},
        {SDLK_F1, SDL_SCANCODE_F1, VK_F1},
        {SDLK_F12, SDL_SCANCODE_F12, VK_F1 + 11},
        {SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, VK_SHIFT},
        {SDLK_RCTRL, SDL_SCANCODE_RCTRL, VK_CONTROL},
        {SDLK_KP_0, SDL_SCANCODE_KP_0, 0x60},
        {SDLK_KP_5, SDL_SCANCODE_KP_5, 0x65},
        {SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, 0x6E},
        // Num lock off: the keys printed under the digits and the point.
        {SDLK_KP_0, SDL_SCANCODE_KP_0, 0x2D, KMOD_NONE},
        {SDLK_KP_5, SDL_SCANCODE_KP_5, 0x0C, KMOD_NONE},
        {SDLK_KP_8, SDL_SCANCODE_KP_8, VK_UP, KMOD_NONE},
        {SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, 0x2E, KMOD_NONE},
        {SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, VK_RETURN, KMOD_NONE},
        // A layout whose key gives no Latin letter: named by the key's place.
        {0x3B1, SDL_SCANCODE_Q, 'Q'},
        {0x3B1, SDL_SCANCODE_7, '7'},
        {SDLK_AUDIOPLAY, SDL_SCANCODE_AUDIOPLAY, 0},
    };
    for (const auto& c : cases) {
        // Press and release go together, so no key is still held when the next row starts.
        push_key(c.key, c.scancode, true, false, c.mod);
        push_key(c.key, c.scancode, false, false, c.mod);
        const auto messages = take_all();
        if (c.expected == 0) {
            EXPECT_TRUE(messages.empty()) << c.key;
            continue;
        }
        // The whole list is compared: an extra WM_CHAR or a second WM_KEYDOWN would fail the row
        // too.
        ASSERT_EQ(codes(messages), (std::vector<UINT>{WM_KEYDOWN, WM_KEYUP})) << c.key;
        for (const auto& m : messages) {
            EXPECT_EQ(m.hwnd, m_window);
            EXPECT_EQ(m.wParam, static_cast<WPARAM>(c.expected)) << c.key;
        }
    }
}

// Numpad 0 types a zero under num lock; without it the key is Insert, which types nothing.
TEST_F(SdlEventsTest, NumpadZeroTypesAZeroOnlyUnderNumLock) {
    struct Case {
        Uint16 mod;
        WPARAM key;
        std::vector<WPARAM> typed;
    };
    const Case cases[] = {{KMOD_NUM, 0x60, {'0'}}, {KMOD_NONE, 0x2D, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mod == KMOD_NONE ? "num lock off" : "num lock on");
        push_key(SDLK_KP_0, SDL_SCANCODE_KP_0, true, false, c.mod);
        MSG key{};
        // Only the key press is taken, because TranslateMessage needs that very message; the
        // WM_CHAR it posts is then picked up by take_all.
        ASSERT_TRUE(PeekMessageA(&key, nullptr, 0, 0, PM_REMOVE));
        ASSERT_EQ(key.message, static_cast<UINT>(WM_KEYDOWN));
        EXPECT_EQ(key.wParam, c.key);
        TranslateMessage(&key);
        std::vector<WPARAM> typed;
        for (const auto& m : take_all())
            if (m.message == WM_CHAR) typed.push_back(m.wParam);
        EXPECT_EQ(typed, c.typed);
        // Without the release and the drain, the next case would peek this key's leftover WM_KEYUP
        // instead of its own WM_KEYDOWN.
        push_key(SDLK_KP_0, SDL_SCANCODE_KP_0, false, false, c.mod);
        drain();
    }
}

TEST_F(SdlEventsTest, HeldKeysRepeatAndStayDown) {
    push_key(SDLK_SPACE, SDL_SCANCODE_SPACE, true);
    push_key(SDLK_SPACE, SDL_SCANCODE_SPACE, true, true);
    push_key(SDLK_SPACE, SDL_SCANCODE_SPACE, true, true);
    MSG msg{};
    std::vector<LPARAM> previous_state;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(msg.message, static_cast<UINT>(WM_KEYDOWN));
        // Bit 30 of lParam tells whether the key was already down before this message: 0 for the
        // first press, 1 for both repeats.
        previous_state.push_back((msg.lParam >> 30) & 1);
        EXPECT_TRUE(GetKeyState(VK_SPACE) & 0x80);
    }
    EXPECT_EQ(previous_state, (std::vector<LPARAM>{0, 1, 1}));
    push_key(SDLK_SPACE, SDL_SCANCODE_SPACE, false);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_KEYUP));
    EXPECT_FALSE(GetKeyState(VK_SPACE) & 0x80);
}

TEST_F(SdlEventsTest, WindowEventsBecomeCloseSizeAndPaint) {
    push_window_event(SDL_WINDOWEVENT_SIZE_CHANGED, 320, 240);
    push_window_event(SDL_WINDOWEVENT_MINIMIZED);
    push_window_event(SDL_WINDOWEVENT_RESTORED);
    push_window_event(SDL_WINDOWEVENT_CLOSE);
    const auto messages = take_all();
    // No exposure was pushed, yet one WM_PAINT follows from the size changes. It comes last, after
    // WM_CLOSE, as paints give way to posted messages.
    ASSERT_EQ(codes(messages), (std::vector<UINT>{WM_SIZE, WM_SIZE, WM_SIZE, WM_CLOSE, WM_PAINT}));
    EXPECT_EQ(messages[0].wParam, static_cast<WPARAM>(SIZE_RESTORED));
    EXPECT_EQ(messages[0].lParam, MAKELPARAM(320, 240));
    EXPECT_EQ(messages[1].wParam, static_cast<WPARAM>(SIZE_MINIMIZED));
    EXPECT_EQ(messages[2].wParam, static_cast<WPARAM>(SIZE_RESTORED));
    // The restore event carried 0 by 0, so this size has to be the one remembered from the earlier
    // size change.
    EXPECT_EQ(messages[2].lParam, MAKELPARAM(320, 240));
    int width = 0, height = 0;
    ASSERT_TRUE(win32::client_size(m_window, width, height));
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    // WM_CLOSE was only taken, not dispatched: the window is still there. An exposure asks for a paint.
    ASSERT_TRUE(IsWindow(m_window));
    push_window_event(SDL_WINDOWEVENT_EXPOSED);
    EXPECT_EQ(codes(take_all()), (std::vector<UINT>{WM_PAINT}));
}

TEST_F(SdlEventsTest, EventsOfADestroyedWindowAreDropped) {
    push_key(SDLK_a, SDL_SCANCODE_A, true);
    push_window_event(SDL_WINDOWEVENT_CLOSE);
    // Both events are still waiting in SDL's queue here; take_all reads them only once their
    // window is gone. The key press must not mark 'A' as down either.
    DestroyWindow(m_window);
    EXPECT_TRUE(take_all().empty());
    EXPECT_FALSE(GetKeyState('A') & 0x80);
}

TEST_F(SdlEventsTest, PresentFillsTheWindowSurfaceStretched) {
    // Presented at a quarter of the client area: every pixel is repeated twice each way.
    std::vector<std::uint32_t> pixels(100 * 50);
    // Each pixel encodes its own place, y in green and x in blue. Pixel (70, 30) is 0x001E46 and
    // should show up at x 140 to 141, y 60 to 61.
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x) pixels[static_cast<std::size_t>(y * 100 + x)] = static_cast<std::uint32_t>(y << 8 | x);
    ASSERT_TRUE(win32::present(m_window, pixels.data(), 100, 50, 100));
    // The surface belongs to the window and must not be freed here.
    SDL_Surface* surface = SDL_GetWindowSurface(SDL_GetWindowFromID(m_id));
    ASSERT_NE(surface, nullptr);
    // The loops below read 200 by 100 pixels straight from memory, so the size has to be certain
    // first.
    ASSERT_EQ(surface->w, 200);
    ASSERT_EQ(surface->h, 100);
    int wrong = 0;
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 200; ++x) {
            Uint8 r = 0, g = 0, b = 0;
            // The pitch counts bytes and may include padding, so rows can't be found from the
            // width alone.
            const auto* row = static_cast<const std::uint8_t*>(surface->pixels) + y * surface->pitch;
            Uint32 value = 0;
            // Copies only as many bytes as a pixel has, whatever its alignment; the rest of value
            // stays zero.
            std::memcpy(&value, row + x * surface->format->BytesPerPixel, surface->format->BytesPerPixel);
            SDL_GetRGB(value, surface->format, &r, &g, &b);
            // Exact: a copy, no filtering, in any 8-bit-per-channel format the surface has.
            if (r != 0 || g != y / 2 || b != x / 2) ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace win32_tests
