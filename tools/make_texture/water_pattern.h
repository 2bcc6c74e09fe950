// The procedural water picture: deep blue-green water under a web of caustic light, tiling in both directions.
#pragma once

#include <cstdint>
#include <vector>

namespace make_texture {

// RGB bytes row by row. The pattern is laid out in the surface's own units (60 across, 20 deep) so that
// its cells come out round once the picture is stretched over the surface.
std::vector<std::uint8_t> water_pattern(int width, int height);

}  // namespace make_texture
