// The live-object count and the switches that force creation failures.
#include "d3d8/d3d8_control.h"
#include "d3d8/live_count.h"

#include <atomic>

namespace d3d8 {
namespace {
std::atomic<std::size_t> g_live{0};
std::atomic<bool> g_fail_direct3d{false};
std::atomic<bool> g_fail_device{false};
}  // namespace

namespace detail {
void object_created() { ++g_live; }
void object_destroyed() { --g_live; }
bool direct3d_create_fails() { return g_fail_direct3d; }
bool create_device_fails() { return g_fail_device; }
}  // namespace detail

std::size_t live_objects() { return g_live; }

namespace testing {
void fail_direct3d_create(bool fail) { g_fail_direct3d = fail; }
void fail_create_device(bool fail) { g_fail_device = fail; }
}  // namespace testing

}  // namespace d3d8
