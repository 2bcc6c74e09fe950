// The check every indexed draw makes before the pipeline reads a vertex.
#pragma once

#include <cstdint>
#include <span>

namespace d3d8 {

struct IndexBounds {
    std::uint32_t lowest;
    std::uint32_t highest;
};

// Lowest and highest index in a non-empty list; a plain loop the compiler vectorises.
IndexBounds index_bounds(std::span<const std::uint16_t> indices);
IndexBounds index_bounds(std::span<const std::uint32_t> indices);

}  // namespace d3d8
