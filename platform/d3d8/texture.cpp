// Textures: creation checks, the level chain, level locks and descriptions.
#include "d3d8/texture.h"

#include "d3d8/adapter.h"

#include <algorithm>
#include <bit>

namespace d3d8 {
namespace {

// Decides whether a texture request can be met, then keeps each level as its own array of 32-bit
// texels. The constructor checks nothing and takes its level count as given, so level_count_for
// has to approve the request first. Locks hand out pointers straight into the arrays, and a flag
// per level pairs LockRect with UnlockRect.
UINT full_chain(UINT width, UINT height) { return static_cast<UINT>(std::bit_width(std::max(width, height))); }

}  // namespace

UINT Texture::level_count_for(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool) {
    if (width == 0 || height == 0 || width > k_max_texture_size || height > k_max_texture_size) return 0;
    if (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8) return 0;
    if (pool != D3DPOOL_DEFAULT && pool != D3DPOOL_MANAGED && pool != D3DPOOL_SYSTEMMEM) return 0;
    // Render-target and depth textures need a pipeline that draws into textures; this one does not.
    if (usage & ~DWORD{D3DUSAGE_DYNAMIC}) return 0;
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return 0;
    // 256x64 has bit_width(256) = 9 levels, from 256x64 down to 1x1. Asking for 0 gives all 9, and
    // asking for 10 is refused.
    const UINT chain = full_chain(width, height);
    if (levels > chain) return 0;
    return levels == 0 ? chain : levels;
}

Texture::Texture(IDirect3DDevice8& device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                 D3DPOOL pool)
    : Resource(device), m_usage(usage), m_format(format), m_pool(pool) {
    m_levels.reserve(levels);
    for (UINT i = 0; i < levels; ++i) {
        // The shorter side reaches zero first and is held at 1: level 7 of 256x64 is 2x1. Texels
        // start at zero.
        const UINT w = std::max(1u, width >> i);
        const UINT h = std::max(1u, height >> i);
        m_levels.push_back(Level{w, h, std::vector<std::uint32_t>(std::size_t{w} * h)});
    }
}

HRESULT Texture::GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) {
    if (!pDesc) return D3DERR_INVALIDCALL;
    *pDesc = {};
    if (Level >= m_levels.size()) return D3DERR_INVALIDCALL;
    const auto& level = m_levels[Level];
    *pDesc = D3DSURFACE_DESC{m_format, D3DRTYPE_SURFACE, m_usage, m_pool, level.width * level.height * 4,
                             D3DMULTISAMPLE_NONE, level.width, level.height};
    return D3D_OK;
}

HRESULT Texture::LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD) {
    if (!pLockedRect) return D3DERR_INVALIDCALL;
    *pLockedRect = {};
    if (Level >= m_levels.size()) return D3DERR_INVALIDCALL;
    auto& level = m_levels[Level];
    // A level is one surface, and a surface takes one lock at a time.
    if (level.locked) return D3DERR_INVALIDCALL;
    RECT area{0, 0, static_cast<LONG>(level.width), static_cast<LONG>(level.height)};
    if (pRect) {
        if (pRect->left < 0 || pRect->top < 0 || pRect->left >= pRect->right || pRect->top >= pRect->bottom ||
            pRect->right > area.right || pRect->bottom > area.bottom)
            return D3DERR_INVALIDCALL;
        area = *pRect;
    }
    // Set after the last check, so a refused rectangle leaves the level unlocked.
    level.locked = true;
    pLockedRect->Pitch = static_cast<INT>(level.width * 4);
    // The pitch spans the whole level even for a partial lock. In a level 256 wide, a rectangle at
    // left 8, top 2 starts at texel 2 * 256 + 8 = 520.
    pLockedRect->pBits = level.texels.data() + std::size_t(area.top) * level.width + std::size_t(area.left);
    return D3D_OK;
}

HRESULT Texture::UnlockRect(UINT Level) {
    if (Level >= m_levels.size() || !m_levels[Level].locked) return D3DERR_INVALIDCALL;
    m_levels[Level].locked = false;
    return D3D_OK;
}

}  // namespace d3d8
