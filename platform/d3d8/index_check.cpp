// Index bounds in one pass.
#include "d3d8/index_check.h"

#include "d3d8/clones.h"

#include <algorithm>

namespace d3d8 {
namespace {

template <class T>
__attribute__((always_inline)) inline IndexBounds bounds_of(std::span<const T> indices) {
    T lowest = indices.front();
    T highest = indices.front();
    for (const T index : indices) {
        lowest = std::min(lowest, index);
        highest = std::max(highest, index);
    }
    return {lowest, highest};
}

}  // namespace

// Every draw reads its whole index list here first: built for AVX2 as well, sixteen indices a step.
WATER_CLONED IndexBounds index_bounds(std::span<const std::uint16_t> indices) { return bounds_of(indices); }
WATER_CLONED IndexBounds index_bounds(std::span<const std::uint32_t> indices) { return bounds_of(indices); }

}  // namespace d3d8
