// Running out of memory in the window layer's calls: a failure result, and nothing left half recorded.
#include "support/failing_allocation.h"

#include "win32/win32_control.h"

#include <windows.h>
#include <gtest/gtest.h>

namespace {

using testsupport::FailingAllocations;

class WindowMemory : public ::testing::Test {
protected:
    void SetUp() override {
        win32::set_headless(true);
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = kClass;
        atom = RegisterClassExA(&wc);
        ASSERT_NE(atom, 0);
    }
    void TearDown() override {
        MSG msg{};
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        EXPECT_TRUE(UnregisterClassA(kClass, GetModuleHandleA(nullptr)));
    }
    HWND make_window() {
        return CreateWindowExA(0, kClass, "memory", WS_OVERLAPPEDWINDOW, 0, 0, 64, 48, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
    }

    static constexpr const char* kClass = "memory-test-window";
    ATOM atom = 0;
};

// The class's count of windows must not keep a window that was never made: UnregisterClassA in
// TearDown would fail.
TEST_F(WindowMemory, CreateWindowFailsWhole) {
    {
        const auto refuse = FailingAllocations::after(0);
        EXPECT_EQ(make_window(), nullptr);
        EXPECT_GT(refuse.refused(), 0u);
    }
    const HWND window = make_window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(DestroyWindow(window));
}

TEST_F(WindowMemory, RegisterClassFailsWithoutUsingUpItsAtom) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "memory-test-second-class-with-a-long-name";
    {
        const auto refuse = FailingAllocations::after(0);
        EXPECT_EQ(RegisterClassExA(&wc), 0);
    }
    EXPECT_EQ(RegisterClassExA(&wc), atom + 1);
    EXPECT_TRUE(UnregisterClassA(wc.lpszClassName, wc.hInstance));
}

// Destroying a window takes its owned windows with it, and needs no memory to do so.
TEST_F(WindowMemory, DestroyWindowTakesItsOwnedWindowsWithoutAllocating) {
    const HWND owner = make_window();
    ASSERT_NE(owner, nullptr);
    HWND owned[3] = {};
    for (HWND& window : owned) {
        window = CreateWindowExA(0, kClass, "owned", WS_OVERLAPPEDWINDOW, 0, 0, 32, 24, owner, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(window, nullptr);
    }
    BOOL destroyed = FALSE;
    {
        const auto refuse = FailingAllocations::after(0);
        destroyed = DestroyWindow(owner);
    }
    EXPECT_TRUE(destroyed);
    EXPECT_FALSE(IsWindow(owner));
    for (HWND window : owned) EXPECT_FALSE(IsWindow(window));
}

// The queue grows a block at a time, so messages are posted until one needs memory that is refused.
// No assertion runs while allocations are refused: a failing one would allocate its message.
TEST_F(WindowMemory, PostMessageReportsAFullQueue) {
    const HWND window = make_window();
    ASSERT_NE(window, nullptr);
    MSG msg{};
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    WPARAM accepted = 0;
    bool refused = false;
    {
        const auto refuse = FailingAllocations::after(0);
        while (!refused && accepted < 100000) {
            if (PostMessageA(window, WM_USER + 1, accepted, 0)) ++accepted;
            else refused = true;
        }
    }
    ASSERT_TRUE(refused);
    for (WPARAM n = 0; n < accepted; ++n) {
        ASSERT_TRUE(PeekMessageA(&msg, window, WM_USER + 1, WM_USER + 1, PM_REMOVE));
        ASSERT_EQ(msg.wParam, n);
    }
    EXPECT_FALSE(PeekMessageA(&msg, window, WM_USER + 1, WM_USER + 1, PM_REMOVE));
    EXPECT_TRUE(PostMessageA(window, WM_USER + 1, 8, 0));
    EXPECT_TRUE(DestroyWindow(window));
}

// Input waiting when the queue runs out of room: the events that no longer fit are lost whole. A key
// press lost so is not left down, and the next press of that key is a first press (lParam bit 30 clear).
TEST_F(WindowMemory, InputThatCannotBeQueuedIsLostWhole) {
    const HWND window = make_window();
    ASSERT_NE(window, nullptr);
    MSG msg{};
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    // More close requests than one block of the queue holds, then the key: once a block is refused,
    // every later message needs one too.
    constexpr int closes = 64;
    for (int n = 0; n < closes; ++n) win32::testing::push_close(window);
    win32::testing::push_key(VK_SPACE, true);
    std::size_t refused = 0;
    {
        const auto refuse = FailingAllocations::after(0);
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
        refused = refuse.refused();
    }
    ASSERT_GT(refused, 0u);
    int queued_closes = 0;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        EXPECT_NE(msg.message, static_cast<UINT>(WM_KEYDOWN));
        queued_closes += msg.message == WM_CLOSE;
    }
    EXPECT_LT(queued_closes, closes);
    EXPECT_EQ(GetKeyState(VK_SPACE) & 0x8000, 0);

    win32::testing::push_key(VK_SPACE, true);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_KEYDOWN, WM_KEYUP, PM_REMOVE));
    EXPECT_EQ(msg.wParam, static_cast<WPARAM>(VK_SPACE));
    EXPECT_EQ((msg.lParam >> 30) & 1, 0);
    // The release is taken while the window has the keyboard: the key state is process-wide, and the
    // next test (or the next repetition of this one) must find Space up.
    win32::testing::push_key(VK_SPACE, false);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_KEYDOWN, WM_KEYUP, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_KEYUP));
    EXPECT_EQ(GetKeyState(VK_SPACE) & 0x8000, 0);
    EXPECT_TRUE(DestroyWindow(window));
}

}  // namespace
