// The message queue: its order, the quit message, key state on removal, translation, dispatch and painting.
#include "tests/platform/win32/win32_fixture.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>

namespace win32_tests {
namespace {

// Feeds the queue with posted messages and simulated input, then checks the order, content and
// side effects of what PeekMessageA hands back. Pushed keys and window events are held apart and
// become messages when the queue is next looked at, so a test can set up several before taking
// them together. A recorder notes what reaches the window procedure, and its reaction, when set,
// can answer in place of the default procedure. Key state moves as key messages are removed, and
// it outlives a single step, so the order of pushes, takes and releases within a test matters.
constexpr bool is_down(SHORT state) { return (state & 0x80) != 0; }

// Input and posts are interleaved on purpose: in plain arrival order WM_KEYDOWN would come first
// and WM_USER second. The expected list has both posts in posting order, then both key messages,
// then the paint owed since ShowWindow.
TEST_F(Win32Test, PostedComeBeforeInputAndInputBeforePaint) {
    HWND window = make_window();
    ShowWindow(window, SW_SHOWDEFAULT);  // leaves the whole client area to paint
    win32::testing::push_key('A', true);
    ASSERT_TRUE(PostMessageA(window, WM_USER, 1, 0));
    win32::testing::push_key('A', false);
    ASSERT_TRUE(PostMessageA(nullptr, WM_USER + 1, 2, 0));  // a message for no window
    const auto messages = take_all();
    EXPECT_EQ(codes(messages), (std::vector<UINT>{WM_USER, WM_USER + 1, WM_KEYDOWN, WM_KEYUP, WM_PAINT}));
    EXPECT_EQ(messages[0].hwnd, window);
    EXPECT_EQ(messages[1].hwnd, nullptr);
    // Starts at 2 because message 1 was posted to no window; the two key messages and the paint
    // must all name the one that was shown.
    for (std::size_t i = 2; i < messages.size(); ++i) EXPECT_EQ(messages[i].hwnd, window) << i;
    EXPECT_EQ(messages[2].wParam, static_cast<WPARAM>('A'));
    MSG msg{};
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "the painted window is validated: nothing left";
}

TEST_F(Win32Test, PeekNeverWaitsAndLeavesTheRecordAloneWhenEmpty) {
    MSG msg{};
    // A marker value: if an empty peek wrote to the record, this code would be gone afterwards.
    // With nothing waiting, even a null record is accepted and gives FALSE.
    msg.message = WM_USER + 7;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 7));
    EXPECT_FALSE(PeekMessageA(nullptr, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Win32Test, QuitComesAfterWhatIsWaitingAndOnlyOnce) {
    HWND window = make_window();
    PostMessageA(window, WM_USER, 0, 0);
    // Quit acts as a pending state and not as a queue entry: three calls give one WM_QUIT, and it
    // waits behind WM_USER + 1 and the key, which arrive after the first call. The three calls
    // pass the same code, so the test does not settle which one would win.
    PostQuitMessage(3);
    PostMessageA(window, WM_USER + 1, 0, 0);
    win32::testing::push_key(VK_SPACE, true);
    PostQuitMessage(3);
    PostQuitMessage(3);
    const auto messages = take_all();
    ASSERT_EQ(codes(messages), (std::vector<UINT>{WM_USER, WM_USER + 1, WM_KEYDOWN, WM_QUIT}));
    EXPECT_EQ(messages.back().hwnd, nullptr);
    EXPECT_EQ(messages.back().wParam, 3u);
}

TEST_F(Win32Test, QuitComesBeforeAPaintThatIsNeverValidated) {
    HWND window = make_window();
    // A reaction that returns a value ends the handling there; nullopt passes the message on to
    // the default procedure. Returning 0 for WM_PAINT therefore leaves the window's area
    // unvalidated, and the paint stays owed.
    recorder().reaction = [](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_PAINT) return 0;  // handled without validating
        return std::nullopt;
    };
    ShowWindow(window, SW_SHOW);
    PostQuitMessage(0);
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    // The paint is still owed, and removing it does not take it away.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(msg.message, static_cast<UINT>(WM_PAINT));
        DispatchMessageA(&msg);
    }
    // The record still holds the WM_PAINT from the last round of the loop. With the reaction
    // cleared, dispatching that same record again reaches the default procedure, which settles the
    // debt.
    recorder().reaction = nullptr;
    DispatchMessageA(&msg);  // now the default procedure validates it
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Win32Test, FiltersAndTheRemoveFlag) {
    HWND first = make_window();
    HWND second = make_window();
    // The handle value -1 asks for messages posted to no window, whereas a null handle asks for
    // messages of any window. Going through intptr_t extends the sign, so every bit of a 64-bit
    // handle is set.
    const HWND thread_only = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));
    struct Case {
        const char* what;
        HWND window;
        UINT first_code, last_code;
        std::vector<WPARAM> expected;  // the wParams, in the order removed
    };
    // Each case posts the same four messages, with codes WM_USER to WM_USER + 3 and wParams 1 to
    // 4. The first window gets 1 and 3, the second 2, and no window 4. The range WM_USER + 1 to
    // WM_USER + 2 thus picks 2 and 3, and only 3 when narrowed to the first window. A range of 0
    // to 0 means no filter on the code.
    const Case cases[] = {
        {"everything", nullptr, 0, 0, {1, 2, 3, 4}},
        {"first window", first, 0, 0, {1, 3}},
        {"second window", second, 0, 0, {2}},
        {"no window", thread_only, 0, 0, {4}},
        {"range", nullptr, WM_USER + 1, WM_USER + 2, {2, 3}},
        {"range and window", first, WM_USER + 1, WM_USER + 2, {3}},
        {"empty range", nullptr, WM_USER + 5, WM_USER + 9, {}},
    };
    for (const auto& c : cases) {
        // A filtered case leaves the messages it did not ask for: "first window" leaves 2 and 4
        // behind. They must go before the next case posts its own four, or they would turn up in
        // its result.
        drain();
        PostMessageA(first, WM_USER, 1, 0);
        PostMessageA(second, WM_USER + 1, 2, 0);
        PostMessageA(first, WM_USER + 2, 3, 0);
        PostMessageA(nullptr, WM_USER + 3, 4, 0);
        MSG msg{};
        // Looking without removing shows the same message again.
        if (!c.expected.empty()) {
            ASSERT_TRUE(PeekMessageA(&msg, c.window, c.first_code, c.last_code, PM_NOREMOVE)) << c.what;
            EXPECT_EQ(msg.wParam, c.expected.front()) << c.what;
        }
        std::vector<WPARAM> got;
        // The limit ends the loop even if a message were never really removed; at most four are
        // expected, so ten is enough to show a surplus.
        for (int limit = 10; limit > 0 && PeekMessageA(&msg, c.window, c.first_code, c.last_code, PM_REMOVE); --limit)
            got.push_back(msg.wParam);
        EXPECT_EQ(got, c.expected) << c.what;
    }
    drain();
    PostQuitMessage(0);
    MSG msg{};
    EXPECT_FALSE(PeekMessageA(&msg, first, 0, 0, PM_REMOVE)) << "the quit message belongs to no window";
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_USER, WM_USER + 9, PM_NOREMOVE)) << "it comes whatever the range";
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    // The two looks before this used PM_NOREMOVE and left the quit message pending. This one
    // removes it, through a filter for no window and for key codes that WM_QUIT does not fall in,
    // so the next peek finds nothing.
    ASSERT_TRUE(PeekMessageA(&msg, thread_only, WM_KEYDOWN, WM_KEYUP, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_FALSE(PostMessageA(reinterpret_cast<HWND>(std::uintptr_t{0x77770}), WM_USER, 0, 0)) << "no such window";
}

TEST_F(Win32Test, KeyStateChangesWhenTheKeyMessageIsRemoved) {
    make_window();
    win32::testing::push_key(VK_SPACE, true);
    // Pushing alone changes no key state. The state follows the program's own reading of its
    // queue, so a key reads as down once its WM_KEYDOWN has been removed, not when it was pressed.
    EXPECT_FALSE(is_down(GetKeyState(VK_SPACE))) << "the message is not even in the queue yet";
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_KEYDOWN));
    EXPECT_FALSE(is_down(GetKeyState(VK_SPACE))) << "looked at, not removed";
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    // The value has two parts: 0xFF80 for down, which fills the high byte and makes the SHORT
    // negative, and bit 0 for the toggle. A first press gives 0xFF81, a repeat leaves it so, and
    // the release clears the down part and leaves 0x0001.
    EXPECT_EQ(static_cast<unsigned short>(GetKeyState(VK_SPACE)), 0xFF81u) << "down, and toggled by the press";
    // The sign test is the other usual way for a program to ask whether a key is down, and it must
    // agree with the 0x80 bit that is_down reads.
    EXPECT_TRUE(GetKeyState(VK_SPACE) < 0);

    // Held: repeats keep it down; the previous-state bit tells a repeat from a press.
    win32::testing::push_key(VK_SPACE, true);
    win32::testing::push_key(VK_SPACE, false);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_KEYDOWN));
    // Bit 30 holds the key's state before this message. Space was already down when the second
    // press was taken, so the bit is set although the pushes themselves were identical.
    EXPECT_NE(msg.lParam & (LPARAM{1} << 30), 0) << "a repeat";
    EXPECT_EQ(static_cast<unsigned short>(GetKeyState(VK_SPACE)), 0xFF81u) << "a repeat does not toggle";
    // The release waits in the queue: the key still reads down.
    EXPECT_TRUE(is_down(GetKeyState(VK_SPACE)));
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_KEYUP));
    EXPECT_NE(msg.lParam & (LPARAM{1} << 31), 0);
    EXPECT_EQ(static_cast<unsigned short>(GetKeyState(VK_SPACE)), 0x0001u) << "up, toggle kept";
    EXPECT_EQ(GetKeyState(VK_ESCAPE), 0) << "other keys untouched";
}

TEST_F(Win32Test, KeysWithNoWindowAreLost) {
    // No window exists in this test, so there is nobody to receive the key. It must vanish without
    // marking Escape as down, since no later release would be delivered to clear it.
    win32::testing::push_key(VK_ESCAPE, true);
    EXPECT_TRUE(take_all().empty());
    EXPECT_FALSE(is_down(GetKeyState(VK_ESCAPE)));
}

TEST_F(Win32Test, KeysGoToTheWindowLastShown) {
    HWND first = make_window();
    HWND second = make_window();
    // Pushed before the second window is shown, yet it goes there: the target is chosen when the
    // input becomes a message, which here happens in take_all.
    win32::testing::push_key('Q', true);
    ShowWindow(second, SW_SHOW);
    win32::testing::push_key('Q', false);
    std::vector<HWND> targets;
    for (const auto& m : take_all())
        if (m.message == WM_KEYDOWN || m.message == WM_KEYUP) targets.push_back(m.hwnd);
    EXPECT_EQ(targets, (std::vector<HWND>{second, second})) << "both are turned into messages after the show";
    ShowWindow(first, SW_SHOW);
    ShowWindow(second, SW_SHOW);
    // Takes away the paints owed by the two shows, so that the single message expected further
    // down can only be the key.
    drain();
    DestroyWindow(second);  // the keyboard passes to the other visible window
    win32::testing::push_key('Q', true);
    const auto after = take_all();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].hwnd, first);
}

TEST_F(Win32Test, CloseButtonDestroysTheWindowAndTheLoopEnds) {
    HWND window = make_window();
    recorder().reaction = [](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message != WM_DESTROY) return std::nullopt;
        PostQuitMessage(0);
        return 0;
    };
    ShowWindow(window, SW_SHOWDEFAULT);
    UpdateWindow(window);
    // Drops what creating, showing and painting the window recorded, so that the final comparison
    // sees the closing sequence alone.
    recorder().messages.clear();
    win32::testing::push_close(window);

    // The program's own loop.
    MSG msg{};
    int rounds = 0;
    // PeekMessageA does not wait, so a quit that never came would spin here forever; the count
    // ends the loop after 100 rounds and the assertion below then fails.
    while (msg.message != WM_QUIT && rounds++ < 100) {
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    ASSERT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 0u);
    // One queued WM_CLOSE leads to the rest: the default procedure destroys the window, and the
    // two destroy messages go straight to the procedure. WM_QUIT is dispatched by the loop as
    // well, but it has no window and so is not recorded.
    EXPECT_EQ(recorder().codes(), (std::vector<UINT>{WM_CLOSE, WM_DESTROY, WM_NCDESTROY}));
    EXPECT_FALSE(IsWindow(window));
}

TEST_F(Win32Test, DispatchCallsTheProcedureOfTheMessagesWindow) {
    // Static because the lambda below must convert to a plain function pointer for the class
    // record, and a lambda that captures a local cannot.
    static HWND s_called_for = nullptr;
    const auto wc = class_record("dispatch-class", [](HWND w, UINT message, WPARAM wparam, LPARAM) -> LRESULT {
        if (message == WM_USER) s_called_for = w;
        return message == WM_USER ? static_cast<LRESULT>(wparam * 2) : DefWindowProcA(w, message, wparam, 0);
    });
    ASSERT_NE(RegisterClassExA(&wc), 0);
    HWND recorded = make_window();
    HWND doubling = make_window(10, 10, "dispatch-class");
    ASSERT_TRUE(recorded && doubling);
    recorder().messages.clear();

    MSG msg{};
    msg.hwnd = doubling;
    msg.message = WM_USER;
    msg.wParam = 21;
    // The procedure's result comes back through the dispatch: 21 doubled is 42. The recording
    // window later adds one instead, giving 22 for the dispatched 21 and 6 for the sent 5, so the
    // numbers show which procedure ran.
    EXPECT_EQ(DispatchMessageA(&msg), 42);
    EXPECT_EQ(s_called_for, doubling);
    EXPECT_TRUE(recorder().messages.empty()) << "the other class's procedure was not called";

    recorder().reaction = [](HWND, UINT, WPARAM wparam, LPARAM) -> std::optional<LRESULT> {
        return static_cast<LRESULT>(wparam + 1);
    };
    msg.hwnd = recorded;
    EXPECT_EQ(DispatchMessageA(&msg), 22);
    EXPECT_EQ(SendMessageA(recorded, WM_USER, 5, 0), 6) << "sending calls the procedure straight away";
    ASSERT_EQ(recorder().messages.size(), 2u);
    EXPECT_EQ(recorder().messages[0].window, recorded);

    msg.hwnd = nullptr;
    EXPECT_EQ(DispatchMessageA(&msg), 0) << "a message for no window goes to no procedure";
    EXPECT_EQ(recorder().messages.size(), 2u);
    EXPECT_EQ(DispatchMessageA(nullptr), 0);
    recorder().reaction = nullptr;
    // The window goes first: a class that still has a window cannot be unregistered.
    DestroyWindow(doubling);
    EXPECT_TRUE(UnregisterClassA("dispatch-class", nullptr));
}

// The left and right modifier keys come as one code in their messages, told apart by scan code or
// extended bit; the plain code stays down while either side is held.
TEST_F(Win32Test, LeftAndRightModifiersAreOneKeyWhileEitherIsHeld) {
    HWND window = make_window();
    ASSERT_NE(window, nullptr);
    drain();
    const auto down = [](int key) { return (GetKeyState(key) & 0x80) != 0; };
    win32::testing::push_key(VK_LSHIFT, true);
    win32::testing::push_key(VK_RSHIFT, true);
    win32::testing::push_key(VK_RSHIFT, false);
    win32::testing::push_key(VK_RCONTROL, true);
    const auto taken = take_all();
    ASSERT_EQ(taken.size(), 4u);
    struct Expected {
        UINT message;
        WPARAM key;
        LPARAM lparam;
    };
    // The low word is the repeat count 1, bits 16 to 23 the scan code, bit 24 the extended flag,
    // and bits 30 and 31 the previous state and the release. Right Ctrl is 0x1D with the extended
    // flag, hence 0x011D0001. Right Shift arrives with bit 30 clear although left Shift is already
    // down, so the previous state is kept for each side and not for the shared code.
    const Expected expected[] = {{WM_KEYDOWN, VK_SHIFT, 0x002A0001},
                                 {WM_KEYDOWN, VK_SHIFT, 0x00360001},
                                 {WM_KEYUP, VK_SHIFT, static_cast<LPARAM>(0xC0360001u)},
                                 {WM_KEYDOWN, VK_CONTROL, 0x011D0001}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(taken[i].message, expected[i].message) << i;
        EXPECT_EQ(taken[i].wParam, expected[i].key) << i;
        EXPECT_EQ(taken[i].lParam, expected[i].lparam) << i;
    }
    EXPECT_TRUE(down(VK_SHIFT)) << "the left Shift is still held";
    EXPECT_TRUE(down(VK_LSHIFT));
    EXPECT_FALSE(down(VK_RSHIFT));
    EXPECT_TRUE(down(VK_CONTROL));
    EXPECT_TRUE(down(VK_RCONTROL));
    EXPECT_FALSE(down(VK_LCONTROL));
    // A record made by hand, so A itself is never pressed. Ctrl and left Shift are still held from
    // the pushes above, and Ctrl decides: 'A' gives control character 1 whether or not Shift is
    // down.
    MSG a{window, WM_KEYDOWN, 'A', 0x001E0001, 0, {}};
    ASSERT_TRUE(TranslateMessage(&a));
    const auto chars = take_all();
    ASSERT_EQ(chars.size(), 1u);
    EXPECT_EQ(chars[0].wParam, static_cast<WPARAM>(1)) << "Ctrl+A";

    // Both Alt keys have scan code 0x38: only the extended bit tells the right one. (Which key message
    // Alt comes as is not what this is about.)
    win32::testing::push_key(VK_RMENU, true);
    win32::testing::push_key(VK_LMENU, true);
    win32::testing::push_key(VK_LMENU, false);
    const auto alt = take_all();
    ASSERT_EQ(alt.size(), 3u);
    const bool extended[] = {true, false, false};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(alt[i].wParam, static_cast<WPARAM>(VK_MENU)) << i;
        EXPECT_EQ((alt[i].lParam >> 16) & 0xFF, 0x38) << i;
        EXPECT_EQ(((alt[i].lParam >> 24) & 1) != 0, extended[i]) << i;
    }
    EXPECT_TRUE(down(VK_MENU)) << "the right Alt is still held";
    EXPECT_TRUE(down(VK_RMENU));
    EXPECT_FALSE(down(VK_LMENU));

    // Lets go of the three keys still held; the others were released along the way. After the
    // drain the shared codes must read up, since neither side holds them any longer.
    win32::testing::push_key(VK_LSHIFT, false);
    win32::testing::push_key(VK_RCONTROL, false);
    win32::testing::push_key(VK_RMENU, false);
    drain();
    EXPECT_FALSE(down(VK_SHIFT));
    EXPECT_FALSE(down(VK_CONTROL));
    EXPECT_FALSE(down(VK_MENU));
}

// Keys pressed and released while Alt is held, and F10, are system keystrokes: WM_SYSKEYDOWN and
// WM_SYSKEYUP, bit 29 set while Alt is down, WM_SYSCHAR when translated. With Ctrl held as well they are
// plain key messages. Alt's own release is a system keystroke after a lone press only.
TEST_F(Win32Test, KeysWhileAltIsHeldAndF10AreSystemKeystrokes) {
    HWND window = make_window();
    drain();
    struct Step {
        int key;
        bool down;
        UINT message;
        WPARAM wparam;
        unsigned lparam;
    };
    // The rows run in order and share key state, so a row's result depends on those before it;
    // moving or removing one changes what later rows should expect. Bit 29 is 0x20000000, bit 30
    // 0x40000000 and bit 31 0x80000000: releasing A under Alt sets all three, which with the count
    // 1 gives 0xE0000001. Alt's own release has bit 29 clear, because Alt is no longer down by
    // then.
    const Step steps[] = {
        {VK_LMENU, true, WM_SYSKEYDOWN, VK_MENU, 0x20380001u},
        {VK_LMENU, true, WM_SYSKEYDOWN, VK_MENU, 0x60380001u},  // held: a repeat
        {'A', true, WM_SYSKEYDOWN, 'A', 0x20000001u},
        {'A', false, WM_SYSKEYUP, 'A', 0xE0000001u},
        {VK_LMENU, false, WM_KEYUP, VK_MENU, 0xC0380001u},  // a key went down while it was held
        {VK_RMENU, true, WM_SYSKEYDOWN, VK_MENU, 0x21380001u},
        {VK_RMENU, false, WM_SYSKEYUP, VK_MENU, 0xC1380001u},  // a lone press
        {VK_F10, true, WM_SYSKEYDOWN, VK_F10, 0x00000001u},
        {VK_F10, false, WM_SYSKEYUP, VK_F10, 0xC0000001u},
        {'A', true, WM_KEYDOWN, 'A', 0x00000001u},  // Alt let go: plain again
        {'A', false, WM_KEYUP, 'A', 0xC0000001u},
        {VK_LCONTROL, true, WM_KEYDOWN, VK_CONTROL, 0x001D0001u},
        {VK_LMENU, true, WM_KEYDOWN, VK_MENU, 0x00380001u},
        {'Q', true, WM_KEYDOWN, 'Q', 0x00000001u},  // translated, it gives no character
        {'Q', false, WM_KEYUP, 'Q', 0xC0000001u},
        {VK_LCONTROL, false, WM_KEYUP, VK_CONTROL, 0xC01D0001u},
        {VK_SPACE, true, WM_SYSKEYDOWN, VK_SPACE, 0x20000001u},  // Alt still held, Ctrl no longer
        {VK_SPACE, false, WM_SYSKEYUP, VK_SPACE, 0xE0000001u},
        {VK_LMENU, false, WM_KEYUP, VK_MENU, 0xC0380001u},
    };
    for (const Step& step : steps) {
        win32::testing::push_key(step.key, step.down);
        auto taken = take_all();
        ASSERT_EQ(taken.size(), 1u) << step.key;
        // Translated before the next push, while the modifiers are still as this step left them.
        // Several steps later the same record could give a different character or none.
        TranslateMessage(&taken[0]);
        const auto typed = take_all();
        // Only A and Space type a character in this table. Q is pressed with Ctrl and Alt both
        // held and gives none, and neither do F10 and the modifiers.
        const bool types = step.key == 'A' || step.key == VK_SPACE;
        EXPECT_EQ(typed.size(), step.down && types ? 1u : 0u) << std::hex << step.key << " " << step.down;
        for (const MSG& c : typed) {
            EXPECT_EQ(c.message, step.message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR) << std::hex << step.key;
        }
        EXPECT_EQ(taken[0].hwnd, window);
        EXPECT_EQ(taken[0].message, step.message) << std::hex << step.key << " " << step.down;
        EXPECT_EQ(taken[0].wParam, step.wparam) << std::hex << step.key << " " << step.down;
        EXPECT_EQ(static_cast<unsigned>(taken[0].lParam), step.lparam) << std::hex << step.key << " " << step.down;
        if (step.key != VK_LMENU && step.key != VK_RMENU && step.key != VK_LCONTROL) {
            EXPECT_EQ(is_down(GetKeyState(step.key)), step.down) << "the key state follows system keystrokes too";
        }
    }
    EXPECT_FALSE(is_down(GetKeyState(VK_MENU)));
    EXPECT_FALSE(is_down(GetKeyState(VK_CONTROL)));

    // Translated, a system keystroke's character comes as WM_SYSCHAR; a release gives none.
    MSG alt_a{window, WM_SYSKEYDOWN, 'A', 0x201E0001, 0, {}};
    // Alt has been let go by now, so WM_SYSCHAR must follow from the record itself and not from
    // the current key state. Of the three records translated here, only this press posts a
    // character; the release and Alt alone still return TRUE.
    ASSERT_TRUE(TranslateMessage(&alt_a));
    MSG alt_a_up{window, WM_SYSKEYUP, 'A', static_cast<LPARAM>(0xE01E0001u), 0, {}};
    EXPECT_TRUE(TranslateMessage(&alt_a_up));
    MSG alt{window, WM_SYSKEYDOWN, VK_MENU, 0x20380001, 0, {}};
    EXPECT_TRUE(TranslateMessage(&alt));
    const auto chars = take_all();
    ASSERT_EQ(chars.size(), 1u);
    EXPECT_EQ(chars[0].message, static_cast<UINT>(WM_SYSCHAR));
    EXPECT_EQ(chars[0].wParam, static_cast<WPARAM>('a'));
    EXPECT_EQ(chars[0].lParam, alt_a.lParam);
}

// DefWindowProc turns Alt+F4 into the window menu's Close, and that into WM_CLOSE, which destroys the
// window. F4 alone, or with Ctrl and Alt, closes nothing.
TEST_F(Win32Test, AltF4ClosesTheWindowThroughTheWindowMenu) {
    HWND window = make_window();
    ShowWindow(window, SW_SHOW);
    drain();
    const auto dispatch_all = [] {
        MSG msg{};
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    };
    // Keys go down in the order given and come up in reverse, so the modifiers listed first
    // enclose the last key, as when a hand plays the shortcut.
    const auto press = [](std::initializer_list<int> keys) {
        for (int key : keys) win32::testing::push_key(key, true);
        for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) win32::testing::push_key(*it, false);
    };
    recorder().messages.clear();
    press({VK_F4});
    press({VK_LCONTROL, VK_LMENU, VK_F4});
    dispatch_all();
    EXPECT_TRUE(IsWindow(window));
    for (const auto& m : recorder().messages) {
        EXPECT_NE(m.message, static_cast<UINT>(WM_SYSCOMMAND));
        EXPECT_NE(m.message, static_cast<UINT>(WM_CLOSE));
    }

    recorder().messages.clear();
    press({VK_RMENU, VK_F4});
    dispatch_all();
    EXPECT_FALSE(IsWindow(window));
    const auto seen = recorder().codes_for(window);
    // The two WM_SYSKEYDOWN are Alt and then F4; the three messages after them come from the
    // default procedure's handling of F4. More may follow, such as WM_NCDESTROY, so only the first
    // five are compared.
    const std::vector<UINT> expected = {WM_SYSKEYDOWN, WM_SYSKEYDOWN, WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY};
    ASSERT_GE(seen.size(), expected.size());
    EXPECT_EQ(std::vector<UINT>(seen.begin(), seen.begin() + 5), expected);
    for (const auto& m : recorder().messages)
        if (m.message == WM_SYSCOMMAND) {
            // Win32 keeps the low four bits of a WM_SYSCOMMAND wParam for its own use, so they are
            // masked off before the comparison.
            EXPECT_EQ(m.wparam & 0xFFF0, static_cast<WPARAM>(SC_CLOSE));
        }
    drain();
}

TEST_F(Win32Test, TranslatePostsCharactersForCharacterKeys) {
    HWND window = make_window();
    struct Case {
        int key;
        bool shift;
        int expected;  // 0: no character
        bool ctrl = false;
    };
    const Case cases[] = {
        {VK_ESCAPE, false, 0x1B}, {VK_SPACE, false, 0x20}, {VK_RETURN, false, 0x0D}, {VK_BACK, false, 0x08},
        {'A', false, 'a'},        {'A', true, 'A'},        {'Z', false, 'z'},        {'1', false, '1'},
        {'1', true, '!'},         {VK_LEFT, false, 0},     {VK_F1, false, 0},        {VK_SHIFT, true, 0},
        {0x60, false, '0'},       {0x69, false, '9'},      {0x2D, false, 0},  // numpad 0 and 9, Insert
        // With Ctrl: the control characters, and nothing for the other digits and signs.
        {'A', false, 0x01, true}, {'Z', true, 0x1A, true}, {VK_RETURN, false, 0x0A, true}, {VK_BACK, false, 0x7F, true},
        {0xDB, false, 0x1B, true}, {0xDC, false, 0x1C, true}, {0xDD, false, 0x1D, true}, {'6', true, 0x1E, true},
        {0xBD, true, 0x1F, true}, {'1', false, 0, true},   {'6', false, 0, true},   {0xBA, true, 0, true},
    };
    for (const auto& c : cases) {
        drain();
        // Sets the modifiers directly, with no key messages, so that the take below holds nothing
        // but what TranslateMessage posts. Both are set in every case, which also clears what the
        // previous case left down.
        win32::set_key_down(VK_SHIFT, c.shift);
        win32::set_key_down(VK_CONTROL, c.ctrl);
        MSG key{};
        key.hwnd = window;
        key.message = WM_KEYDOWN;
        key.wParam = static_cast<WPARAM>(c.key);
        // The same lParam serves every key, so the character must come from wParam and the
        // modifiers and not from the scan code. WM_CHAR has to carry this value on unchanged.
        key.lParam = 0x00390001;
        const MSG before = key;
        EXPECT_TRUE(TranslateMessage(&key)) << c.key;
        EXPECT_EQ(key.message, before.message);
        EXPECT_EQ(key.wParam, before.wParam);
        const auto posted = take_all();
        if (c.expected == 0) {
            EXPECT_TRUE(posted.empty()) << c.key;
            continue;
        }
        ASSERT_EQ(posted.size(), 1u) << c.key;
        EXPECT_EQ(posted[0].message, static_cast<UINT>(WM_CHAR));
        EXPECT_EQ(posted[0].hwnd, window);
        EXPECT_EQ(posted[0].wParam, static_cast<WPARAM>(c.expected)) << c.key;
        EXPECT_EQ(posted[0].lParam, before.lParam);
    }
    // Key state outlives the test, so the modifiers set by the last case are put back up before
    // anything else reads them.
    win32::set_key_down(VK_SHIFT, false);
    win32::set_key_down(VK_CONTROL, false);
    MSG up{};
    up.hwnd = window;
    up.message = WM_KEYUP;
    up.wParam = 'A';
    EXPECT_TRUE(TranslateMessage(&up)) << "key messages count as translated";
    MSG other{};
    other.hwnd = window;
    other.message = WM_USER;
    // The result says whether the record was a key message, not whether a character was posted: a
    // release of A gives TRUE and posts nothing, and WM_USER gives FALSE.
    EXPECT_FALSE(TranslateMessage(&other));
    EXPECT_FALSE(TranslateMessage(nullptr));
    EXPECT_TRUE(take_all().empty()) << "neither posts a character";
}

// With no source set, the tick count is the system's own: milliseconds since it started, as /proc/uptime
// gives them (time suspended included).
TEST(TickCount, CountsMillisecondsSinceTheSystemStarted) {
    std::ifstream uptime("/proc/uptime");
    double seconds = 0;
    if (!(uptime >> seconds)) GTEST_SKIP() << "no /proc/uptime";
    // The step through a 64-bit integer matters: converting a double too large for DWORD is
    // undefined, while narrowing an integer wraps as the tick count does. An uptime of 4294967.396
    // s becomes 4294967396 ms and then 100.
    const auto expected = static_cast<DWORD>(static_cast<unsigned long long>(seconds * 1000.0));
    // Unsigned subtraction followed by a signed reading gives the short way round the wrap: tick 5
    // against an expected 4294967290 is 11 apart, not four billion.
    const auto apart = static_cast<std::int32_t>(GetTickCount() - expected);  // across the wrap too
    EXPECT_LT(std::abs(apart), 1000) << "tick " << GetTickCount() << ", uptime " << seconds << " s";
}

TEST_F(Win32Test, ShowAndUpdatePaintOnceWhenThereIsSomethingToPaint) {
    HWND window = make_window();
    recorder().messages.clear();
    EXPECT_TRUE(UpdateWindow(window));
    EXPECT_TRUE(recorder().messages.empty()) << "hidden: nothing to paint";
    // ShowWindow returns whether the window was visible before the call, not whether the call
    // worked, so the first show gives FALSE and hiding a visible window gives TRUE.
    EXPECT_FALSE(ShowWindow(window, SW_SHOWDEFAULT)) << "it was hidden";
    EXPECT_TRUE(recorder().messages.empty()) << "showing only marks the area";
    // UpdateWindow calls the procedure directly, so the paint is recorded without any peek. A
    // second call finds the area validated and sends nothing, but still returns TRUE.
    EXPECT_TRUE(UpdateWindow(window));
    EXPECT_EQ(recorder().codes(), (std::vector<UINT>{WM_PAINT}));
    EXPECT_TRUE(UpdateWindow(window));
    EXPECT_EQ(recorder().messages.size(), 1u) << "validated by the default procedure";
    EXPECT_TRUE(take_all().empty());
    EXPECT_TRUE(ShowWindow(window, SW_SHOW)) << "it was visible";
    EXPECT_TRUE(ShowWindow(window, SW_HIDE));
    EXPECT_FALSE(ShowWindow(window, SW_HIDE));
    EXPECT_FALSE(ShowWindow(window, 99)) << "no such command";
    EXPECT_FALSE(UpdateWindow(nullptr));
    EXPECT_FALSE(ShowWindow(nullptr, SW_SHOW));
    // Shown again, the area is owed again.
    ShowWindow(window, SW_SHOWNORMAL);
    EXPECT_EQ(codes(take_all()), (std::vector<UINT>{WM_PAINT}));
}

// Growing the client area in either direction exposes area that was never painted: WM_PAINT follows the
// WM_SIZE. (Shrinking is left open: Win32 paints then only for classes with CS_HREDRAW or CS_VREDRAW.)
TEST_F(Win32Test, GrowingTheClientAreaLeavesItToPaint) {
    HWND window = make_window(600, 600);
    ShowWindow(window, SW_SHOW);
    drain();
    const struct {
        // Each size is compared with the one before it, not with the first: the width grows, then
        // the height, then the width again while the height shrinks from 800 to 500. Growth in one
        // direction is enough to owe a paint.
        int width, height;
    } sizes[] = {{700, 600}, {700, 800}, {800, 500}};
    for (const auto& size : sizes) {
        win32::testing::push_resize(window, size.width, size.height);
        const auto messages = take_all();
        ASSERT_EQ(codes(messages), (std::vector<UINT>{WM_SIZE, WM_PAINT})) << size.width << " x " << size.height;
        EXPECT_EQ(messages[0].lParam, MAKELPARAM(size.width, size.height));
        EXPECT_EQ(messages[1].hwnd, window);
    }
}

TEST_F(Win32Test, MinimiseAndRestoreAreToldOnce) {
    HWND window = make_window(600, 600);
    ShowWindow(window, SW_SHOW);
    drain();
    win32::testing::push_minimise(window);
    win32::testing::push_minimise(window);
    win32::testing::push_restore(window);
    win32::testing::push_resize(window, 600, 600);  // the size it already has
    const auto messages = take_all();
    // Four events give two WM_SIZE: the second minimise and the resize to the present size change
    // nothing and are dropped. The restore brings the old 600 x 600 back and leaves the area to
    // paint.
    ASSERT_EQ(codes(messages), (std::vector<UINT>{WM_SIZE, WM_SIZE, WM_PAINT}));
    EXPECT_EQ(messages[0].wParam, static_cast<WPARAM>(SIZE_MINIMIZED));
    EXPECT_EQ(messages[0].lParam, 0);
    EXPECT_EQ(messages[1].wParam, static_cast<WPARAM>(SIZE_RESTORED));
    EXPECT_EQ(messages[1].lParam, MAKELPARAM(600, 600));

    recorder().messages.clear();
    ShowWindow(window, SW_MINIMIZE);
    ASSERT_EQ(recorder().codes(), (std::vector<UINT>{WM_SIZE})) << "sent from inside ShowWindow";
    EXPECT_EQ(recorder().messages[0].wparam, static_cast<WPARAM>(SIZE_MINIMIZED));
    // ShowWindow has already noted the window as minimised, so the system's later report of the
    // same change must not be told to the program again.
    win32::testing::push_minimise(window);  // what the system reports afterwards
    EXPECT_TRUE(take_all().empty()) << "no paint while minimised, no second WM_SIZE";
}

}  // namespace
}  // namespace win32_tests
