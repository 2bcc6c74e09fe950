// Soak: many headless frames with Space toggled now and then and the tick crossing 2^32; resident memory
// must stop growing after the first frames and every device object must be gone at the end.
#include "app/app.h"
#include "device/device.h"
#include "support/program_start.h"

#include "d3d8/d3d8_control.h"
#include "win32/win32_control.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string_view>
#include <unistd.h>

namespace {

long resident_kib() {
    std::ifstream statm("/proc/self/statm");
    long pages_total = 0, pages_resident = 0;
    statm >> pages_total >> pages_resident;
    return pages_resident * (sysconf(_SC_PAGESIZE) / 1024);
}

DWORD g_dwTick = 0;

}  // namespace

int main(int argc, char** argv) {
    long frames = 100000;
    if (argc > 1) {
        const std::string_view arg = argv[1];
        const auto [end, error] = std::from_chars(arg.data(), arg.data() + arg.size(), frames);
        if (error != std::errc() || end != arg.data() + arg.size() || frames < 2000) {
            std::fputs("usage: soak [FRAMES >= 2000]\n", stderr);
            return 2;
        }
    }
    // Start close enough to the wrap that the counter crosses 2^32 half-way through.
    g_dwTick = 0xFFFFFFFFu - static_cast<DWORD>(frames / 2) * 7u;
    win32::set_tick_source([] { return g_dwTick; });

    long baseline = 0, peak = 0;
    int status = 0;
    {
        testsupport::ProgramStart program(WATER_MEDIA_DIR);
        if (!program.started()) status = 1;
        for (long frame = 1; status == 0 && frame <= frames; ++frame) {
            g_dwTick += 7;
            win32::set_key_down(VK_SPACE, frame % 997 < 3);
            RenderFrame();
            testsupport::ProgramStart::pump();
            if (frame == 1000) baseline = peak = resident_kib();
            if (frame > 1000 && frame % 1000 == 0) {
                const long now = resident_kib();
                if (now > peak) peak = now;
            }
        }
    }
    win32::set_tick_source({});
    win32::reset_keys();

    const std::size_t live = d3d8::live_objects();
    std::printf("frames %ld resident after 1000 frames %ld KiB peak after %ld KiB growth %ld KiB live objects %zu\n",
                frames, baseline, peak, peak - baseline, live);
    // A little slack for the allocator's own bookkeeping; a leak of one allocation a frame is far above it.
    if (status != 0) std::fputs("soak: the scene could not start\n", stderr);
    if (peak - baseline > 512) std::fputs("soak: resident memory grew\n", stderr);
    if (live != 0) std::fputs("soak: device objects left alive\n", stderr);
    return status != 0 || peak - baseline > 512 || live != 0 ? 1 : 0;
}
