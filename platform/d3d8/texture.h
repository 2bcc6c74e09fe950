// Textures: a chain of 32-bit levels, each locked in place.
#pragma once

#include "d3d8/resource.h"

#include <cstdint>
#include <vector>

namespace d3d8 {

class Texture final : public Resource<IDirect3DTexture8> {
public:
    struct Level {
        UINT width;
        UINT height;
        std::vector<std::uint32_t> texels;
        bool locked = false;
    };

    // Checks what CreateTexture was given and how many levels it makes; 0 when the request is refused.
    static UINT level_count_for(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);

    Texture(IDirect3DDevice8& device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
            D3DPOOL pool);

    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD GetLevelCount() override { return static_cast<DWORD>(m_levels.size()); }
    HRESULT GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) override;
    HRESULT LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
    HRESULT UnlockRect(UINT Level) override;

    const Level& level(UINT index) const { return m_levels[index]; }
    D3DFORMAT format() const { return m_format; }

private:
    std::vector<Level> m_levels;
    DWORD m_usage;
    D3DFORMAT m_format;
    D3DPOOL m_pool;
};

}  // namespace d3d8
