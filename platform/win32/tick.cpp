// GetTickCount: milliseconds since boot, time suspended included, or from a source set by tests and tools.
#include "win32/win32_control.h"

#include <ctime>
#include <utility>

namespace {

std::function<DWORD()> g_tick_source;

DWORD boot_milliseconds() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    // Truncation to 32 bits is the Win32 wrap after about 49.7 days.
    const auto ms = static_cast<unsigned long long>(now.tv_sec) * 1000ull +
                    static_cast<unsigned long long>(now.tv_nsec) / 1000000ull;
    return static_cast<DWORD>(ms);
}

}  // namespace

namespace win32 {

void set_tick_source(std::function<DWORD()> source) { g_tick_source = std::move(source); }

}  // namespace win32

DWORD WINAPI GetTickCount() { return g_tick_source ? g_tick_source() : boot_milliseconds(); }
