// A stand-in for the rasterizer that keeps each draw call it is given, to see what reaches the pipeline.
#pragma once

#include "d3d8/raster/draw.h"

#include <optional>
#include <vector>

namespace d3d8test {

struct RecordedDraw {
    d3d8::raster::DrawCall call;
    d3d8::raster::Target target;
    std::vector<std::uint16_t> indices;  // copied: the call's span outlives nothing
    std::optional<d3d8::raster::TextureView> texture;
};

std::vector<RecordedDraw>& recorded_draws();
// What the stand-in answers; true unless a test says otherwise.
void pipeline_accepts(bool accepts);

}  // namespace d3d8test
