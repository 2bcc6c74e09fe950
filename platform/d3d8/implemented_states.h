// The one list of the render and texture-stage states the pipeline acts on. Every other state is kept
// in the state block and read back, and changes nothing in what is drawn.
#pragma once

#include "d3d8/raster/draw.h"

#include <d3d8.h>

namespace d3d8 {

struct ImplementedRenderState {
    D3DRENDERSTATETYPE state;
    DWORD raster::States::*field;
};

struct ImplementedStageState {
    D3DTEXTURESTAGESTATETYPE type;
    DWORD raster::Stage0::*field;
};

// LIGHTING: the device has no lights, and lighting with no lights is treated as lighting off, so the
// pipeline is always given FALSE whatever the state holds. CLIPPING is not listed: the pipeline always
// clips, which is what TRUE asks for and what FALSE allows.
inline constexpr ImplementedRenderState k_implemented_render_states[] = {
    {D3DRS_FILLMODE, &raster::States::fill_mode},
    {D3DRS_CULLMODE, &raster::States::cull_mode},
    {D3DRS_ZENABLE, &raster::States::z_enable},
    {D3DRS_ZWRITEENABLE, &raster::States::z_write_enable},
    {D3DRS_ZFUNC, &raster::States::z_func},
    {D3DRS_LASTPIXEL, &raster::States::last_pixel},
    {D3DRS_LIGHTING, &raster::States::lighting},
};

// Stage 0 only: the pipeline has one texture stage. Its texture comes from SetTexture(0, ...); filters
// are point sampling of level 0 whatever MAGFILTER, MINFILTER and MIPFILTER hold.
inline constexpr ImplementedStageState k_implemented_stage_states[] = {
    {D3DTSS_COLOROP, &raster::Stage0::color_op},
    {D3DTSS_COLORARG1, &raster::Stage0::color_arg1},
    {D3DTSS_COLORARG2, &raster::Stage0::color_arg2},
    {D3DTSS_ALPHAOP, &raster::Stage0::alpha_op},
    {D3DTSS_ALPHAARG1, &raster::Stage0::alpha_arg1},
    {D3DTSS_ALPHAARG2, &raster::Stage0::alpha_arg2},
    {D3DTSS_ADDRESSU, &raster::Stage0::address_u},
    {D3DTSS_ADDRESSV, &raster::Stage0::address_v},
};

// Lights this device has: none, as it has no SetLight.
inline constexpr bool k_device_has_lights = false;

}  // namespace d3d8
