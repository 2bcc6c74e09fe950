// The state block's contents: every render and texture-stage state Direct3D 8 has, with its default.
#include "d3d8/device_state.h"

#include <bit>

namespace d3d8 {
namespace {

// Holds a device's render states, texture-stage states and transforms. Two tables do double duty:
// the constructor copies their values into the state arrays, and known() turns their state numbers
// into bit sets that decide which numbers the checked setters and getters accept. The constructor
// then overwrites the entries that depend on the device or the stage. Values are raw DWORDs, so
// float states are stored by bit pattern: 1.0f becomes 0x3F800000.
constexpr DWORD f(float value) { return std::bit_cast<DWORD>(value); }

// One table row, used for both render and stage states. The number is a plain DWORD so that states
// without a named enumerator fit as well.
struct Default {
    DWORD state;
    DWORD value;
};

// Every render state of Direct3D 8. Numbers the interface header does not name are written as numbers.
// ZENABLE and SOFTWAREVERTEXPROCESSING depend on the device and are set by the constructor.
constexpr Default k_render_defaults[] = {
    {D3DRS_ZENABLE, D3DZB_FALSE},
    {D3DRS_FILLMODE, D3DFILL_SOLID},
    {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
    {10, 0},  // LINEPATTERN
    {D3DRS_ZWRITEENABLE, TRUE},
    {D3DRS_ALPHATESTENABLE, FALSE},
    {D3DRS_LASTPIXEL, TRUE},
    {D3DRS_SRCBLEND, D3DBLEND_ONE},
    {D3DRS_DESTBLEND, D3DBLEND_ZERO},
    {D3DRS_CULLMODE, D3DCULL_CCW},
    {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
    {D3DRS_ALPHAREF, 0},
    {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
    {D3DRS_DITHERENABLE, FALSE},
    {D3DRS_ALPHABLENDENABLE, FALSE},
    {D3DRS_FOGENABLE, FALSE},
    {D3DRS_SPECULARENABLE, FALSE},
    {30, FALSE},  // ZVISIBLE
    {34, 0},      // FOGCOLOR
    {35, 0},      // FOGTABLEMODE: none
    {36, f(0.0f)},  // FOGSTART
    {37, f(1.0f)},  // FOGEND
    {38, f(1.0f)},  // FOGDENSITY
    {40, FALSE},    // EDGEANTIALIAS
    {D3DRS_ZBIAS, 0},
    {48, FALSE},  // RANGEFOGENABLE
    {D3DRS_STENCILENABLE, FALSE},
    {53, 1},  // STENCILFAIL: keep
    {54, 1},  // STENCILZFAIL: keep
    {55, 1},  // STENCILPASS: keep
    {56, D3DCMP_ALWAYS},  // STENCILFUNC
    {57, 0},              // STENCILREF
    {58, 0xFFFFFFFF},     // STENCILMASK
    {59, 0xFFFFFFFF},     // STENCILWRITEMASK
    {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF},
    {128, 0}, {129, 0}, {130, 0}, {131, 0}, {132, 0}, {133, 0}, {134, 0}, {135, 0},  // WRAP0..7
    {D3DRS_CLIPPING, TRUE},
    {D3DRS_LIGHTING, TRUE},
    {D3DRS_AMBIENT, 0},
    {140, 0},  // FOGVERTEXMODE: none
    {D3DRS_COLORVERTEX, TRUE},
    {D3DRS_LOCALVIEWER, TRUE},
    {D3DRS_NORMALIZENORMALS, FALSE},
    {D3DRS_DIFFUSEMATERIALSOURCE, 1},   // colour 1
    {D3DRS_SPECULARMATERIALSOURCE, 2},  // colour 2
    {D3DRS_AMBIENTMATERIALSOURCE, 0},   // material
    {D3DRS_EMISSIVEMATERIALSOURCE, 0},  // material
    {151, 0},  // VERTEXBLEND: disabled
    {152, 0},  // CLIPPLANEENABLE
    {153, FALSE},  // SOFTWAREVERTEXPROCESSING
    {154, f(1.0f)},   // POINTSIZE
    {155, f(0.0f)},   // POINTSIZE_MIN
    {156, FALSE},     // POINTSPRITEENABLE
    {157, FALSE},     // POINTSCALEENABLE
    {158, f(1.0f)},   // POINTSCALE_A
    {159, f(0.0f)},   // POINTSCALE_B
    {160, f(0.0f)},   // POINTSCALE_C
    {161, TRUE},      // MULTISAMPLEANTIALIAS
    {162, 0xFFFFFFFF},  // MULTISAMPLEMASK
    {163, 0},           // PATCHEDGESTYLE: discrete
    {164, f(1.0f)},     // PATCHSEGMENTS
    {165, 0},           // DEBUGMONITORTOKEN
    {166, f(64.0f)},    // POINTSIZE_MAX
    {167, FALSE},       // INDEXEDVERTEXBLENDENABLE
    {D3DRS_COLORWRITEENABLE, 0x0000000F},
    {170, f(0.0f)},  // TWEENFACTOR
    {D3DRS_BLENDOP, 1},  // add
    {172, 3},  // POSITIONORDER: cubic
    {173, 1},  // NORMALORDER: linear
};

// Texture-stage states; COLOROP, ALPHAOP and TEXCOORDINDEX differ by stage and are set by the constructor.
constexpr Default k_stage_defaults[] = {
    {D3DTSS_COLOROP, D3DTOP_DISABLE},
    {D3DTSS_COLORARG1, D3DTA_TEXTURE},
    {D3DTSS_COLORARG2, D3DTA_CURRENT},
    {D3DTSS_ALPHAOP, D3DTOP_DISABLE},
    {D3DTSS_ALPHAARG1, D3DTA_TEXTURE},
    {D3DTSS_ALPHAARG2, D3DTA_CURRENT},
    {7, f(0.0f)},  // BUMPENVMAT00
    {8, f(0.0f)},  // BUMPENVMAT01
    {9, f(0.0f)},  // BUMPENVMAT10
    {10, f(0.0f)},  // BUMPENVMAT11
    {D3DTSS_TEXCOORDINDEX, 0},
    {D3DTSS_ADDRESSU, D3DTADDRESS_WRAP},
    {D3DTSS_ADDRESSV, D3DTADDRESS_WRAP},
    {D3DTSS_BORDERCOLOR, 0},
    {D3DTSS_MAGFILTER, D3DTEXF_POINT},
    {D3DTSS_MINFILTER, D3DTEXF_POINT},
    {D3DTSS_MIPFILTER, D3DTEXF_NONE},
    {D3DTSS_MIPMAPLODBIAS, f(0.0f)},
    {D3DTSS_MAXMIPLEVEL, 0},
    {D3DTSS_MAXANISOTROPY, 1},
    {22, f(0.0f)},  // BUMPENVLSCALE
    {23, f(0.0f)},  // BUMPENVLOFFSET
    {D3DTSS_TEXTURETRANSFORMFLAGS, 0},
    {D3DTSS_ADDRESSW, D3DTADDRESS_WRAP},
    {D3DTSS_COLORARG0, D3DTA_CURRENT},
    {D3DTSS_ALPHAARG0, D3DTA_CURRENT},
    {D3DTSS_RESULTARG, D3DTA_CURRENT},
};

// Sets one bit per table row, so a number listed twice does no harm. bitset::set throws
// std::out_of_range for a number of Slots or more, so a new row must stay below the slot count.
template <std::size_t N, std::size_t Slots>
std::bitset<Slots> known(const Default (&table)[N]) {
    std::bitset<Slots> bits;
    for (const auto& entry : table) bits.set(entry.state);
    return bits;
}

// Taken from the default tables, so adding a row also makes its number accepted, and removing one
// makes the setters and getters refuse it. Rows whose value the constructor replaces are still
// needed here.
const auto k_known_render = known<std::size(k_render_defaults), DeviceState::k_render_slots>(k_render_defaults);
const auto k_known_stage = known<std::size(k_stage_defaults), DeviceState::k_stage_slots>(k_stage_defaults);

constexpr D3DMATRIX k_identity{{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};

}  // namespace

// The range test must come first, since the bit set's operator[] does not check its index: 300
// stops at the range test, while 11 is in range but has no row and so is refused.
bool is_render_state(DWORD state) { return state < DeviceState::k_render_slots && k_known_render[state]; }
bool is_stage_state(DWORD type) { return type < DeviceState::k_stage_slots && k_known_stage[type]; }

// The viewport starts as the whole width by height target with depth range 0 to 1. Slots without a
// table row keep the zero from their member initialisers.
DeviceState::DeviceState(bool auto_depth, bool software_vertex_processing, UINT width, UINT height)
    : viewport{0, 0, width, height, 0.0f, 1.0f},
      m_view(k_identity),
      m_projection(k_identity) {
    for (const auto& entry : k_render_defaults) m_render[entry.state] = entry.value;
    // Must follow the loop, which would otherwise put the table's fixed values back.
    m_render[D3DRS_ZENABLE] = auto_depth ? D3DZB_TRUE : D3DZB_FALSE;
    m_render[153] = software_vertex_processing ? TRUE : FALSE;

    for (DWORD stage = 0; stage < k_texture_stages; ++stage) {
        for (const auto& entry : k_stage_defaults) m_stage[stage][entry.state] = entry.value;
        // Each stage starts with the coordinate set of its own number, so stage 2 reads set 2
        // instead of the table's 0.
        m_stage[stage][D3DTSS_TEXCOORDINDEX] = stage;
    }
    // Only stage 0 starts enabled; the later ones keep DISABLE from the table.
    m_stage[0][D3DTSS_COLOROP] = D3DTOP_MODULATE;
    m_stage[0][D3DTSS_ALPHAOP] = D3DTOP_SELECTARG1;

    m_texture.fill(k_identity);
    m_world.fill(k_identity);
}

// Checks the state number but not the value, which is stored as given. A refused call changes
// nothing.
HRESULT DeviceState::set_render(D3DRENDERSTATETYPE state, DWORD value) {
    if (!is_render_state(state)) return D3DERR_INVALIDCALL;
    m_render[state] = value;
    return D3D_OK;
}

HRESULT DeviceState::get_render(D3DRENDERSTATETYPE state, DWORD* value) const {
    if (!value) return D3DERR_INVALIDCALL;
    *value = 0;
    // The output is already zeroed here, so a caller that ignores the failure reads 0 and not an
    // uninitialised value.
    if (!is_render_state(state)) return D3DERR_INVALIDCALL;
    *value = m_render[state];
    return D3D_OK;
}

HRESULT DeviceState::set_stage(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    // Both indices are checked before the nested array is touched, as neither array checks its
    // own.
    if (stage >= k_texture_stages || !is_stage_state(type)) return D3DERR_INVALIDCALL;
    m_stage[stage][type] = value;
    return D3D_OK;
}

HRESULT DeviceState::get_stage(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) const {
    if (!value) return D3DERR_INVALIDCALL;
    *value = 0;
    if (stage >= k_texture_stages || !is_stage_state(type)) return D3DERR_INVALIDCALL;
    *value = m_stage[stage][type];
    return D3D_OK;
}

// Returns a pointer into this object, so the caller can read or overwrite the matrix in place; it
// is valid only while the DeviceState lives.
D3DMATRIX* DeviceState::transform(D3DTRANSFORMSTATETYPE state) {
    const DWORD n = state;
    if (n == D3DTS_VIEW) return &m_view;
    if (n == D3DTS_PROJECTION) return &m_projection;
    if (n >= D3DTS_TEXTURE0 && n <= D3DTS_TEXTURE7) return &m_texture[n - D3DTS_TEXTURE0];
    // World matrices are numbered upwards from D3DTS_WORLD: D3DTS_WORLD + 5 gives m_world[5], and
    // D3DTS_WORLD + 256 is past the end and gives null.
    if (n >= D3DTS_WORLD && n < D3DTS_WORLD + k_world_matrices) return &m_world[n - D3DTS_WORLD];
    return nullptr;
}

}  // namespace d3d8
