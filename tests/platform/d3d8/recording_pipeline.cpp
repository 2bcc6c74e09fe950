// The recording stand-in for the rasterizer's entry.
#include "recording_pipeline.h"

namespace d3d8test {
namespace {
bool g_accepts = true;
}

std::vector<RecordedDraw>& recorded_draws() {
    static std::vector<RecordedDraw> draws;
    return draws;
}

void pipeline_accepts(bool accepts) { g_accepts = accepts; }

}  // namespace d3d8test

namespace d3d8::raster {

bool draw_indexed_triangles(const DrawCall& call, const Target& target) {
    // The copied call's span still views the caller's indices, so a test reads draw.indices
    // instead.
    d3d8test::RecordedDraw draw{call, target, {call.indices.begin(), call.indices.end()}, std::nullopt};
    if (call.stage0.texture) draw.texture = *call.stage0.texture;
    // The texture view was copied by value above; clearing the pointer keeps the record from
    // referring to a view that may be gone.
    draw.call.stage0.texture = nullptr;
    d3d8test::recorded_draws().push_back(std::move(draw));
    return d3d8test::g_accepts;
}

}  // namespace d3d8::raster
