// A device's state block: transforms, viewport, render and texture-stage states, the vertex format.
#pragma once

#include "d3d8/adapter.h"

#include <d3d8.h>

#include <array>
#include <bitset>

namespace d3d8 {

class DeviceState {
public:
    static constexpr std::size_t k_render_slots = 256;
    static constexpr std::size_t k_stage_slots = 32;
    static constexpr UINT k_world_matrices = 256;

    // The defaults depend on how the device was made: depth is on with an auto depth buffer.
    DeviceState(bool auto_depth, bool software_vertex_processing, UINT width, UINT height);

    HRESULT set_render(D3DRENDERSTATETYPE state, DWORD value);
    HRESULT get_render(D3DRENDERSTATETYPE state, DWORD* value) const;
    HRESULT set_stage(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
    HRESULT get_stage(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) const;
    // Null for a transform number Direct3D 8 does not have.
    D3DMATRIX* transform(D3DTRANSFORMSTATETYPE state);

    // Unchecked reads for the draw path, of states known to exist.
    DWORD render(DWORD state) const { return m_render[state]; }
    DWORD stage(DWORD stage, DWORD type) const { return m_stage[stage][type]; }

    D3DVIEWPORT8 viewport{};
    DWORD vertex_shader = 0;

private:
    std::array<DWORD, k_render_slots> m_render{};
    std::array<std::array<DWORD, k_stage_slots>, k_texture_stages> m_stage{};
    D3DMATRIX m_view{}, m_projection{};
    std::array<D3DMATRIX, k_texture_stages> m_texture{};
    std::array<D3DMATRIX, k_world_matrices> m_world{};
};

// Whether Direct3D 8 has a render state / texture-stage state of this number.
bool is_render_state(DWORD state);
bool is_stage_state(DWORD type);

}  // namespace d3d8
