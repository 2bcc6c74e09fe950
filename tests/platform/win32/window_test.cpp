// Window classes, window creation and destruction, the client area and headless presenting.
#include "tests/platform/win32/win32_fixture.h"

#include "win32/window_surface.h"

#include <cstdint>
#include <string>
#include <vector>

namespace win32_tests {
namespace {


// These tests drive window classes, window lifetime, focus and headless presenting through the
// fixture, and check two traces: the messages the procedure was given, kept in the shared
// recorder(), and the messages still waiting in the queue, drawn out by take_all. Creating a
// window records messages too, so tests that compare the messages of a later step clear the
// recorder after making their windows. The presenting tests paint a picture whose pixels encode
// their own coordinates, present it, and read the stored frame back to see where each pixel came
// from.
LRESULT CALLBACK other_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // The added bit keeps these records apart from those of recording_procedure: WM_CREATE
    // (0x0001) is stored as 0x10001. DefWindowProcA still gets the plain code, so default handling
    // is unchanged.
    recorder().messages.push_back({window, message | 0x10000u, wparam, lparam});
    return DefWindowProcA(window, message, wparam, lparam);
}

TEST_F(Win32Test, ClassRecordsThatCannotBeRegistered) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        // Each one spoils a single field of a record that is otherwise valid.
        void (*spoil)(WNDCLASSEXA&);
    };
    const Case cases[] = {
        {"size too small", [](WNDCLASSEXA& wc) { wc.cbSize = sizeof(WNDCLASSEXA) - 4; }},
        {"size zero", [](WNDCLASSEXA& wc) { wc.cbSize = 0; }},
        {"no procedure", [](WNDCLASSEXA& wc) { wc.lpfnWndProc = nullptr; }},
        {"no name", [](WNDCLASSEXA& wc) { wc.lpszClassName = nullptr; }},
        {"empty name", [](WNDCLASSEXA& wc) { wc.lpszClassName = ""; }},
        {"negative extra bytes", [](WNDCLASSEXA& wc) { wc.cbWndExtra = -1; }},
        {"name already taken", [](WNDCLASSEXA& wc) { wc.lpszClassName = kClass; }},
        {"name taken in other case", [](WNDCLASSEXA& wc) { wc.lpszClassName = "TEST-CLASS"; }},
    };
    for (const auto& c : cases) {
        // Built anew for each case, so that one case's defect cannot cause the next one's failure.
        // The two "taken" cases rely on SetUp having registered kClass already.
        auto wc = class_record("fresh-class");
        c.spoil(wc);
        EXPECT_EQ(RegisterClassExA(&wc), 0) << c.what;
    }
    EXPECT_EQ(RegisterClassExA(nullptr), 0);
    // None of the failures left a class behind.
    EXPECT_FALSE(UnregisterClassA("fresh-class", GetModuleHandleA(nullptr)));
}

TEST_F(Win32Test, ClassTableRegistersUnregistersAndRefusesWhileWindowsExist) {
    const auto wc = class_record("second-class", other_procedure);
    const ATOM atom = RegisterClassExA(&wc);
    ASSERT_NE(atom, 0);
    const auto first_atom_of_test = RegisterClassExA(&wc);
    EXPECT_EQ(first_atom_of_test, 0) << "a duplicate must fail";

    // MAKEINTATOM packs the atom into the pointer value itself, so the class_name passed here is
    // not a readable string.
    HWND by_atom = make_window(10, 10, MAKEINTATOM(atom));
    ASSERT_NE(by_atom, nullptr) << "a class can be named by its atom";
    EXPECT_FALSE(UnregisterClassA("second-class", GetModuleHandleA(nullptr))) << "a window of the class exists";
    // The window has to go before the next check, so that only the foreign instance handle can be
    // the reason for that refusal.
    ASSERT_TRUE(DestroyWindow(by_atom));
    EXPECT_FALSE(UnregisterClassA("second-class", reinterpret_cast<HINSTANCE>(std::uintptr_t{0x1234})))
        << "another module's class of that name does not exist";
    // The different case is deliberate: class names match without regard to case when
    // unregistering, as they do for duplicates when registering.
    EXPECT_TRUE(UnregisterClassA("Second-Class", GetModuleHandleA(nullptr)));
    EXPECT_FALSE(UnregisterClassA("second-class", GetModuleHandleA(nullptr))) << "already gone";
    EXPECT_FALSE(UnregisterClassA("never-registered", GetModuleHandleA(nullptr)));
    EXPECT_FALSE(UnregisterClassA(nullptr, GetModuleHandleA(nullptr)));
    EXPECT_EQ(make_window(10, 10, "second-class"), nullptr) << "the class is gone";
    // The name is free again.
    EXPECT_NE(RegisterClassExA(&wc), 0);
    // TearDown unregisters only kClass, so a second-class left registered here would outlive this
    // test.
    EXPECT_TRUE(UnregisterClassA("second-class", nullptr)) << "no instance means the program's own";
}

TEST_F(Win32Test, ModuleAndDesktopHandles) {
    EXPECT_NE(GetModuleHandleA(nullptr), nullptr);
    EXPECT_EQ(GetModuleHandleA(nullptr), GetModuleHandleA(nullptr));
    EXPECT_EQ(GetModuleHandleA("some-library.so"), nullptr);
    EXPECT_NE(GetDesktopWindow(), nullptr);
    EXPECT_EQ(GetDesktopWindow(), GetDesktopWindow());
    EXPECT_TRUE(IsWindow(GetDesktopWindow()));
    // The fixture passes the desktop as parent to the windows it makes, so it has to survive an
    // attempt to destroy it.
    EXPECT_FALSE(DestroyWindow(GetDesktopWindow()));
}

TEST_F(Win32Test, CreationSendsNcCreateThenCreateWithTheArguments) {
    int data = 7;
    // The record lives only while the message is handled: copied out then.
    std::vector<CREATESTRUCTA> records;
    // Copying a CREATESTRUCTA copies only the lpszName pointer, so the title's text is saved
    // separately while the pointer is still valid.
    std::vector<std::string> names;
    // The lambda refers to locals of this test. TearDown clears the reaction before it destroys
    // windows, so a reaction left set is not called after those locals are gone.
    recorder().reaction = [&](HWND, UINT message, WPARAM, LPARAM lparam) -> std::optional<LRESULT> {
        if ((message == WM_NCCREATE || message == WM_CREATE) && lparam) {
            records.push_back(*reinterpret_cast<const CREATESTRUCTA*>(lparam));
            names.emplace_back(records.back().lpszName ? records.back().lpszName : "(none)");
        }
        // Returning nothing hands the message to DefWindowProcA, whose TRUE for WM_NCCREATE lets
        // the creation go on.
        return std::nullopt;
    };
    HWND window = CreateWindowExA(0, kClass, "the title", WS_OVERLAPPEDWINDOW, 100, 120, 600, 500,
                                  GetDesktopWindow(), nullptr, GetModuleHandleA(nullptr), &data);
    recorder().reaction = nullptr;
    ASSERT_NE(window, nullptr);
    // This window is not made by make_window, because it needs its own title, position and
    // creation parameter. It is therefore added by hand for TearDown to destroy.
    m_windows.push_back(window);
    EXPECT_TRUE(IsWindow(window));
    // The comparison is exact: one more message sent to the procedure during creation, or a
    // swapped order, fails it.
    ASSERT_EQ(recorder().codes(), (std::vector<UINT>{WM_NCCREATE, WM_CREATE}));
    for (const auto& m : recorder().messages) EXPECT_EQ(m.window, window);
    ASSERT_EQ(records.size(), 2u);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& create = records[i];
        EXPECT_EQ(create.lpCreateParams, &data);
        EXPECT_EQ(create.x, 100);
        EXPECT_EQ(create.y, 120);
        EXPECT_EQ(create.cx, 600);
        EXPECT_EQ(create.cy, 500);
        EXPECT_EQ(create.hwndParent, GetDesktopWindow());
        EXPECT_EQ(names[i], "the title");
        // The style field is signed, so both sides are cast to DWORD to compare the bits as
        // unsigned values.
        EXPECT_EQ(static_cast<DWORD>(create.style), static_cast<DWORD>(WS_OVERLAPPEDWINDOW));
    }
    // The size asked for is the client area's.
    RECT rect{1, 2, 3, 4};
    // The rectangle starts with non-zero values, so the zeros expected for left and top must have
    // been written by the call.
    ASSERT_TRUE(GetClientRect(window, &rect));
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right, 600);
    EXPECT_EQ(rect.bottom, 500);
    int width = 0, height = 0;
    ASSERT_TRUE(win32::client_size(window, width, height));
    EXPECT_EQ(width, 600);
    EXPECT_EQ(height, 500);
    // Made hidden: nothing to paint until it is shown.
    EXPECT_TRUE(take_all().empty());
}

TEST_F(Win32Test, CreationFailsForBadArguments) {
    EXPECT_EQ(make_window(10, 10, "no-such-class"), nullptr);
    EXPECT_EQ(make_window(10, 10, nullptr), nullptr);
    EXPECT_EQ(CreateWindowExA(0, kClass, "x", 0, 0, 0, 10, 10, reinterpret_cast<HWND>(std::uintptr_t{0x99990}),
                              nullptr, nullptr, nullptr),
              nullptr)
        << "a parent that is no window";
    // The arguments are refused before the procedure is called, so no half-made window was ever
    // visible to it.
    EXPECT_TRUE(recorder().messages.empty());
}

TEST_F(Win32Test, ProcedureCanRefuseCreation) {
    struct Case {
        UINT refused_at;
        LRESULT answer;
        std::vector<UINT> expected;
    };
    // The clean-up matches how far creation got. FALSE from WM_NCCREATE is followed by
    // WM_NCDESTROY alone, while -1 from WM_CREATE brings WM_DESTROY first and then WM_NCDESTROY.
    const Case cases[] = {
        {WM_NCCREATE, FALSE, {WM_NCCREATE, WM_NCDESTROY}},
        {WM_CREATE, -1, {WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}},
    };
    for (const auto& c : cases) {
        recorder() = Recorder{};
        recorder().reaction = [&c](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (message == c.refused_at) return c.answer;
            return std::nullopt;
        };
        EXPECT_EQ(make_window(), nullptr) << c.refused_at;
        EXPECT_EQ(recorder().codes(), c.expected) << c.refused_at;
        // CreateWindowExA returned null, so the handle of the refused window can only be learned
        // from the first message recorded for it.
        const HWND refused = recorder().messages.front().window;
        EXPECT_FALSE(IsWindow(refused));
    }
    recorder().reaction = nullptr;
    // The refused windows do not keep the class registered.
    expect_class_unused();
}

TEST_F(Win32Test, DestroySendsDestroyThenNcDestroyAndDropsWaitingMessages) {
    HWND doomed = make_window();
    HWND other = make_window();
    ASSERT_TRUE(doomed && other);
    // Showing the window makes a paint due, so the destruction has to discard that as well as the
    // posted message.
    ShowWindow(doomed, SW_SHOW);
    ASSERT_TRUE(PostMessageA(doomed, WM_USER, 1, 0));
    ASSERT_TRUE(PostMessageA(other, WM_USER, 2, 0));
    // Drops what creating and showing the two windows recorded, so the list compared below holds
    // only the destruction.
    recorder() = Recorder{};
    bool alive_during_destroy = false;
    recorder().reaction = [&](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        // The handle must still be valid while WM_DESTROY is handled; it stops being a window only
        // once DestroyWindow has finished.
        if (message == WM_DESTROY) alive_during_destroy = IsWindow(window) != 0;
        return std::nullopt;
    };
    ASSERT_TRUE(DestroyWindow(doomed));
    EXPECT_EQ(recorder().codes(), (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
    EXPECT_TRUE(alive_during_destroy);
    EXPECT_FALSE(IsWindow(doomed));
    EXPECT_FALSE(DestroyWindow(doomed));
    RECT rect{};
    EXPECT_FALSE(GetClientRect(doomed, &rect));
    const auto left = take_all();
    ASSERT_EQ(left.size(), 1u) << "only the other window's message is left, and no paint of the dead one";
    EXPECT_EQ(left[0].hwnd, other);
    EXPECT_EQ(left[0].wParam, 2u);
}

// A parent's or owner's destruction takes its windows with it: WM_DESTROY to the window first, then its
// windows are destroyed (children of children too), then its WM_NCDESTROY; the class is then free.
TEST_F(Win32Test, DestroyingAWindowDestroysItsChildAndOwnedWindows) {
    HWND parent = make_window();
    ASSERT_NE(parent, nullptr);
    const auto child_of = [](HWND p) {
        // Without WS_CHILD in the style, p becomes the owner of the new window. These windows are
        // not added to m_windows, since destroying the topmost one is expected to take them along.
        return CreateWindowExA(0, kClass, "owned", 0, 0, 0, 10, 10, p, nullptr, GetModuleHandleA(nullptr), nullptr);
    };
    HWND child = child_of(parent);
    HWND grandchild = child_of(child);
    HWND bystander = make_window();
    ASSERT_TRUE(child && grandchild && bystander);
    recorder() = Recorder{};
    ASSERT_TRUE(DestroyWindow(parent));
    // Codes alone would read as three WM_DESTROY and then three WM_NCDESTROY, which cannot show
    // that the second group runs in reverse. Pairing each with its window does.
    std::vector<std::pair<HWND, UINT>> order;
    for (const auto& m : recorder().messages) order.emplace_back(m.window, m.message);
    const std::vector<std::pair<HWND, UINT>> expected = {{parent, WM_DESTROY},      {child, WM_DESTROY},
                                                         {grandchild, WM_DESTROY},  {grandchild, WM_NCDESTROY},
                                                         {child, WM_NCDESTROY},     {parent, WM_NCDESTROY}};
    EXPECT_EQ(order, expected);
    EXPECT_FALSE(IsWindow(child));
    EXPECT_FALSE(IsWindow(grandchild));
    EXPECT_TRUE(IsWindow(bystander));
    // The class cannot be unregistered while a window of it exists, so the bystander has to go
    // before the check. TearDown then skips its dead handle.
    ASSERT_TRUE(DestroyWindow(bystander));
    expect_class_unused();
}

// The keyboard goes with activation: the commands that show without activating leave it where it is, and
// hiding or minimising the window that has it passes it to another visible window.
TEST_F(Win32Test, ShowWindowMovesTheKeyboardOnlyWhenItActivates) {
    HWND a = make_window();
    HWND b = make_window();
    ASSERT_TRUE(a && b);
    ShowWindow(a, SW_SHOW);
    ASSERT_EQ(GetFocus(), a);
    for (int command : {4 /* SHOWNOACTIVATE */, 7 /* SHOWMINNOACTIVE */, 8 /* SHOWNA */}) {
        // Hiding b first makes each command start from a hidden window; otherwise the second and
        // third would act on one already shown.
        ShowWindow(b, SW_HIDE);
        ShowWindow(b, command);
        EXPECT_EQ(GetFocus(), a) << "command " << command;
    }
    ShowWindow(b, SW_RESTORE);
    EXPECT_EQ(GetFocus(), b);
    ShowWindow(b, SW_MINIMIZE);
    EXPECT_EQ(GetFocus(), a) << "minimising passes the keyboard on";
    ShowWindow(b, SW_SHOWNORMAL);
    EXPECT_EQ(GetFocus(), b);
    ShowWindow(b, SW_HIDE);
    EXPECT_EQ(GetFocus(), a) << "hiding passes the keyboard on";
    // b was hidden just before, so hiding a leaves no candidate for the keyboard.
    ShowWindow(a, SW_HIDE);
    EXPECT_EQ(GetFocus(), nullptr) << "no visible window is left to take it";
}

TEST_F(Win32Test, DestroyWindowFromInsideDestroyIsRefused) {
    HWND window = make_window();
    // Starts as TRUE, so the check below also fails if the reaction never ran.
    BOOL nested = TRUE;
    recorder().reaction = [&](HWND w, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        // The refusal is also what ends the recursion: a nested call that went ahead would send
        // WM_DESTROY again and come back here.
        if (message == WM_DESTROY) nested = DestroyWindow(w);
        return std::nullopt;
    };
    // Only the messages are cleared. Assigning a new Recorder, as other tests do, would also
    // remove the reaction just set.
    recorder().messages.clear();
    ASSERT_TRUE(DestroyWindow(window));
    EXPECT_FALSE(nested);
    EXPECT_EQ(recorder().codes(), (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
}

// A picture whose every pixel names its own place, so that a stretch shows where each came from.
std::vector<std::uint32_t> numbered_picture(int width, int height, int pitch) {
    // The pitch is counted in pixels and must be at least the width. Pixels between the width and
    // the pitch keep the marker, so padding that is read by mistake stands out.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(pitch) * static_cast<std::size_t>(height), 0xDEADBEEF);
    // The row goes into the high 16 bits and the column into the low 16: column 3 of row 2 becomes
    // 0x00020003.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[static_cast<std::size_t>(y * pitch + x)] = static_cast<std::uint32_t>(y << 16 | x);
    return pixels;
}

TEST_F(Win32Test, HeadlessPresentKeepsThePictureRowByRow) {
    HWND window = make_window(5, 3);
    EXPECT_FALSE(win32::last_presented_frame(window).has_value()) << "nothing presented yet";
    const auto picture = numbered_picture(5, 3, 8);  // padded rows must not leak into the frame
    ASSERT_TRUE(win32::present(window, picture.data(), 5, 3, 8));
    const auto frame = win32::last_presented_frame(window);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->width, 5);
    EXPECT_EQ(frame->height, 3);
    // 5 * 3 pixels, not the 8 * 3 = 24 of the source: the frame is stored without padding.
    ASSERT_EQ(frame->pixels.size(), 15u);
    // The first pixel of row 1 is at index 8 in the picture but at index 5 in the frame. A
    // straight copy would put the padding marker there.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(frame->pixels[static_cast<std::size_t>(y * 5 + x)], static_cast<std::uint32_t>(y << 16 | x));
}

TEST_F(Win32Test, HeadlessPresentStretchesToTheClientArea) {
    struct Case {
        int picture_width, picture_height, client_width, client_height;
    };
    // The cases enlarge both ways, shrink both ways, enlarge one way while shrinking the other,
    // and shrink by a different ratio on each axis.
    const Case cases[] = {{2, 2, 4, 6}, {8, 4, 4, 2}, {3, 5, 7, 2}, {600, 600, 300, 450}};
    for (const auto& c : cases) {
        HWND window = make_window(c.client_width, c.client_height);
        const auto picture = numbered_picture(c.picture_width, c.picture_height, c.picture_width);
        ASSERT_TRUE(win32::present(window, picture.data(), c.picture_width, c.picture_height, c.picture_width));
        const auto frame = win32::last_presented_frame(window);
        ASSERT_TRUE(frame.has_value());
        ASSERT_EQ(frame->width, c.client_width);
        ASSERT_EQ(frame->height, c.client_height);
        // Nearest neighbour: each client pixel comes from the picture pixel under its centre.
        for (int y = 0; y < c.client_height; ++y) {
            for (int x = 0; x < c.client_width; ++x) {
                // The half matters: for 8 columns shown in 4, client column 0 gives 0.5 * 8 / 4 =
                // 1, so picture column 1. Scaling the left edge instead would give column 0.
                const double u = (x + 0.5) * c.picture_width / c.client_width;
                const double v = (y + 0.5) * c.picture_height / c.client_height;
                const auto got = frame->pixels[static_cast<std::size_t>(y * c.client_width + x)];
                EXPECT_EQ(static_cast<int>(got & 0xFFFF), static_cast<int>(u)) << x << "," << y;
                EXPECT_EQ(static_cast<int>(got >> 16), static_cast<int>(v)) << x << "," << y;
            }
        }
        DestroyWindow(window);
    }
}

TEST_F(Win32Test, PresentAfterAResizeFollowsTheNewClientSize) {
    HWND window = make_window(4, 4);
    win32::testing::push_resize(window, 2, 8);
    // The messages are taken without being dispatched, so the frame size checked below does not
    // depend on the window procedure handling this WM_SIZE.
    const auto messages = take_all();
    ASSERT_EQ(codes(messages), (std::vector<UINT>{WM_SIZE}));
    EXPECT_EQ(messages[0].wParam, static_cast<WPARAM>(SIZE_RESTORED));
    EXPECT_EQ(LOWORD(messages[0].lParam), 2);
    EXPECT_EQ(HIWORD(messages[0].lParam), 8);
    const auto picture = numbered_picture(4, 4, 4);
    ASSERT_TRUE(win32::present(window, picture.data(), 4, 4, 4));
    const auto frame = win32::last_presented_frame(window);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->width, 2);
    EXPECT_EQ(frame->height, 8);
    // Each client pixel takes the picture pixel under its centre: the last column (1.5 of 2) maps to 3 of 4.
    EXPECT_EQ(frame->pixels.front(), static_cast<std::uint32_t>(0 << 16 | 1));
    // The last row gives 7.5 * 4 / 8 = 3.75, so row 3; the first gives 0.5 * 4 / 8 = 0.25, so row
    // 0.
    EXPECT_EQ(frame->pixels.back(), static_cast<std::uint32_t>(3 << 16 | 3));
}

TEST_F(Win32Test, PresentRefusesBadPicturesAndSkipsHiddenAreas) {
    HWND window = make_window(4, 4);
    const auto picture = numbered_picture(4, 4, 4);
    EXPECT_FALSE(win32::present(window, nullptr, 4, 4, 4));
    EXPECT_FALSE(win32::present(window, picture.data(), 0, 4, 4));
    EXPECT_FALSE(win32::present(window, picture.data(), 4, -1, 4));
    EXPECT_FALSE(win32::present(window, picture.data(), 4, 4, 3)) << "rows overlapping";
    EXPECT_FALSE(win32::present(nullptr, picture.data(), 4, 4, 4));
    // None of the refused calls may leave a frame behind, not even an empty one.
    EXPECT_FALSE(win32::last_presented_frame(window).has_value());

    HWND empty = make_window(0, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(win32::present(empty, picture.data(), 4, 4, 4)) << "an empty client area skips, not fails";
    EXPECT_FALSE(win32::last_presented_frame(empty).has_value());

    ASSERT_TRUE(win32::present(window, picture.data(), 4, 4, 4));
    ShowWindow(window, SW_MINIMIZE);
    // Starting from -1 shows that the zeros come from the call.
    int width = -1, height = -1;
    ASSERT_TRUE(win32::client_size(window, width, height));
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    const std::vector<std::uint32_t> black(16, 0);
    // Success here means skipped, as for the empty window above: the client area is 0 by 0 while
    // minimised.
    EXPECT_TRUE(win32::present(window, black.data(), 4, 4, 4));
    const auto kept = win32::last_presented_frame(window);
    ASSERT_TRUE(kept.has_value());
    // Index 5 is column 1 of row 1, holding 0x00010001. Index 0 would prove nothing, because it is
    // 0 in the black picture as well.
    EXPECT_EQ(kept->pixels[5], picture[5]) << "the minimised window keeps what it showed";
}

}  // namespace
}  // namespace win32_tests
