// Vertex buffers, index buffers and textures: creation checks, locks and descriptions.
#include "device_fixture.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using d3d8test::DeviceTest;
using d3d8test::release;

// One creation request with its expected result. A D3D_OK row also has its arguments compared with
// what GetDesc reports; any other row must leave the out pointer null.
struct BufferRequest {
    const char* name;
    UINT length;
    DWORD usage;
    DWORD fvf;
    D3DPOOL pool;
    HRESULT expected;
};

TEST_F(DeviceTest, VertexBufferCreationChecks) {
    // Format 0x112 describes a 32-byte vertex (position 12, normal 12, one texture pair 8), so
    // length 32 passes and 31 is refused. With format 0 there is no vertex size to meet, and 8
    // bytes are enough. The last row is valid in every argument but size, hence its different
    // error code.
    const BufferRequest cases[] = {
        {"the program's buffer", 4961 * 32, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, D3D_OK},
        {"managed with a format", 32, 0, 0x112, D3DPOOL_MANAGED, D3D_OK},
        {"system memory, dynamic", 8, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_SYSTEMMEM, D3D_OK},
        {"the hints", 64, D3DUSAGE_SOFTWAREPROCESSING | D3DUSAGE_DONOTCLIP | D3DUSAGE_POINTS, 0, D3DPOOL_DEFAULT, D3D_OK},
        {"length 0", 0, 0, 0, D3DPOOL_DEFAULT, D3DERR_INVALIDCALL},
        {"shorter than one vertex", 31, 0, 0x112, D3DPOOL_DEFAULT, D3DERR_INVALIDCALL},
        {"a shader handle as format", 64, 0, 0x113, D3DPOOL_DEFAULT, D3DERR_INVALIDCALL},
        {"render-target usage", 64, D3DUSAGE_RENDERTARGET, 0, D3DPOOL_DEFAULT, D3DERR_INVALIDCALL},
        {"dynamic and managed", 64, D3DUSAGE_DYNAMIC, 0, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},
        {"scratch pool", 64, 0, 0, D3DPOOL_SCRATCH, D3DERR_INVALIDCALL},
        {"pool 9", 64, 0, 0, static_cast<D3DPOOL>(9), D3DERR_INVALIDCALL},
        {"more than the card holds", 0xFFFFFFF0u, 0, 0, D3DPOOL_DEFAULT, D3DERR_OUTOFVIDEOMEMORY},
    };
    for (const BufferRequest& c : cases) {
        // The out pointer starts as a non-null address that is no buffer, so the null check after
        // a refusal passes only if CreateVertexBuffer wrote the null itself.
        IDirect3DVertexBuffer8* vb = reinterpret_cast<IDirect3DVertexBuffer8*>(device);
        EXPECT_EQ(device->CreateVertexBuffer(c.length, c.usage, c.fvf, c.pool, &vb), c.expected) << c.name;
        if (c.expected != D3D_OK) {
            EXPECT_EQ(vb, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(vb, nullptr) << c.name;
        D3DVERTEXBUFFER_DESC desc{};
        ASSERT_EQ(vb->GetDesc(&desc), D3D_OK);
        EXPECT_EQ(desc.Format, D3DFMT_VERTEXDATA);
        EXPECT_EQ(desc.Type, D3DRTYPE_VERTEXBUFFER);
        // Usage comes back exactly as requested, hint bits included, as do pool, length and
        // format.
        EXPECT_EQ(desc.Usage, c.usage) << c.name;
        EXPECT_EQ(desc.Pool, c.pool) << c.name;
        EXPECT_EQ(desc.Size, c.length) << c.name;
        EXPECT_EQ(desc.FVF, c.fvf) << c.name;
        EXPECT_EQ(vb->GetDesc(nullptr), D3DERR_INVALIDCALL);
        release(vb);
    }
    EXPECT_EQ(device->CreateVertexBuffer(64, 0, 0, D3DPOOL_DEFAULT, nullptr), D3DERR_INVALIDCALL);
    // Each buffer made above has been released, so a refused creation that left an object behind
    // would push the count past two.
    EXPECT_EQ(d3d8::live_objects(), 2u);
}

TEST_F(DeviceTest, IndexBufferCreationChecks) {
    struct Case {
        const char* name;
        UINT length;
        DWORD usage;
        D3DFORMAT format;
        D3DPOOL pool;
        HRESULT expected;
    };
    // Length 7 is accepted although it is no multiple of a 2-byte index: only 0 and sizes beyond
    // memory are refused for their length. The format must be one of the two index formats, and
    // D3DFMT_VERTEXDATA, which a vertex buffer reports as its own, is refused here.
    const Case cases[] = {
        {"the program's buffer", 9600 * 3 * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, D3D_OK},
        {"32-bit indices", 12, 0, D3DFMT_INDEX32, D3DPOOL_MANAGED, D3D_OK},
        {"an odd length", 7, 0, D3DFMT_INDEX16, D3DPOOL_SYSTEMMEM, D3D_OK},
        {"software processing", 12, D3DUSAGE_SOFTWAREPROCESSING | D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT,
         D3D_OK},
        {"length 0", 0, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, D3DERR_INVALIDCALL},
        {"a depth format", 12, 0, D3DFMT_D16, D3DPOOL_DEFAULT, D3DERR_INVALIDCALL},
        {"unknown format", 12, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT, D3DERR_INVALIDCALL},
        {"vertex data", 12, 0, D3DFMT_VERTEXDATA, D3DPOOL_DEFAULT, D3DERR_INVALIDCALL},
        {"depth-stencil usage", 12, D3DUSAGE_DEPTHSTENCIL, D3DFMT_INDEX16, D3DPOOL_DEFAULT, D3DERR_INVALIDCALL},
        {"scratch pool", 12, 0, D3DFMT_INDEX16, D3DPOOL_SCRATCH, D3DERR_INVALIDCALL},
        {"more than the card holds", 0x80000000u, 0, D3DFMT_INDEX32, D3DPOOL_DEFAULT, D3DERR_OUTOFVIDEOMEMORY},
    };
    for (const Case& c : cases) {
        // Preset to a non-null address, as for vertex buffers, so that a refusal has to clear it.
        IDirect3DIndexBuffer8* ib = reinterpret_cast<IDirect3DIndexBuffer8*>(device);
        EXPECT_EQ(device->CreateIndexBuffer(c.length, c.usage, c.format, c.pool, &ib), c.expected) << c.name;
        if (c.expected != D3D_OK) {
            EXPECT_EQ(ib, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(ib, nullptr) << c.name;
        D3DINDEXBUFFER_DESC desc{};
        ASSERT_EQ(ib->GetDesc(&desc), D3D_OK);
        // An index buffer's description carries the requested index format, 16-bit or 32-bit,
        // where a vertex buffer's has the fixed D3DFMT_VERTEXDATA.
        EXPECT_EQ(desc.Format, c.format);
        EXPECT_EQ(desc.Type, D3DRTYPE_INDEXBUFFER);
        EXPECT_EQ(desc.Usage, c.usage);
        EXPECT_EQ(desc.Pool, c.pool);
        EXPECT_EQ(desc.Size, c.length);
        EXPECT_EQ(ib->GetType(), D3DRTYPE_INDEXBUFFER);
        release(ib);
    }
    EXPECT_EQ(d3d8::live_objects(), 2u);
}

// Both kinds of buffer lock the same way; the table runs against each.
template <class Buffer>
void check_locks(Buffer* buffer) {
    // The buffer must be 64 bytes long and unlocked on entry, since the sizes below are written
    // for that. Offset 0 with size 0 locks the whole buffer, and the address it gives is the base
    // that later pointers are measured from. It is kept after Unlock, so the memory must not move
    // between locks.
    BYTE* whole = nullptr;
    ASSERT_EQ(buffer->Lock(0, 0, &whole, 0), D3D_OK);
    ASSERT_NE(whole, nullptr);
    ASSERT_EQ(buffer->Unlock(), D3D_OK);

    struct Case {
        UINT offset, size;
        bool ok;
        std::ptrdiff_t at;  // where the pointer lands, from the start
    };
    // Size 0 means from the offset to the end, so {16, 0} is accepted, but {64, 0} starts past the
    // last byte and is refused. The last two rows catch a range check that wraps in 32 bits:
    // 0xFFFFFFF0 + 0x20 gives 0x10, and 8 + 0xFFFFFFFF gives 7, both of which would seem to fit
    // into 64.
    const Case cases[] = {
        {0, 64, true, 0},   {16, 0, true, 16},  {60, 4, true, 60},   {63, 1, true, 63},
        {60, 8, false, 0},  {64, 0, false, 0},  {64, 1, false, 0},   {0, 65, false, 0},
        {0xFFFFFFF0u, 0x20, false, 0},          {8, 0xFFFFFFFFu, false, 0},
    };
    for (const Case& c : cases) {
        // Starting from a valid pointer makes the clearing by a refused lock visible.
        BYTE* data = whole;
        const HRESULT hr = buffer->Lock(c.offset, c.size, &data, 0);
        EXPECT_EQ(hr, c.ok ? D3D_OK : D3DERR_INVALIDCALL) << "offset " << c.offset << " size " << c.size;
        if (c.ok) {
            EXPECT_EQ(data, whole + c.at);
            // Each accepted lock is undone at once, so the rows don't depend on each other and the
            // count of open locks is back at zero after the table.
            EXPECT_EQ(buffer->Unlock(), D3D_OK);
        } else {
            EXPECT_EQ(data, nullptr) << "a refused lock clears the pointer";
        }
    }
    EXPECT_EQ(buffer->Lock(0, 0, nullptr, 0), D3DERR_INVALIDCALL);
    // This also proves that none of the refused locks above, the one with a null out pointer
    // included, was counted as open.
    EXPECT_EQ(buffer->Unlock(), D3DERR_INVALIDCALL) << "nothing is locked";

    // Locks nest, each needing its own unlock, and all see the same memory.
    BYTE *first = nullptr, *second = nullptr;
    ASSERT_EQ(buffer->Lock(0, 0, &first, 0), D3D_OK);
    ASSERT_EQ(buffer->Lock(32, 16, &second, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(second, first + 32);
    EXPECT_EQ(buffer->Unlock(), D3D_OK);
    EXPECT_EQ(buffer->Unlock(), D3D_OK);
    // Two locks were taken and two unlocks succeeded, so the third has nothing left to undo.
    EXPECT_EQ(buffer->Unlock(), D3DERR_INVALIDCALL);

    // What was written is what a later lock reads.
    std::vector<BYTE> pattern(64);
    // The values wrap at 256 (i = 36 gives 255, i = 37 gives 6), yet all 64 differ because 7 is
    // odd. A shifted or partly copied buffer therefore cannot compare equal.
    for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<BYTE>(i * 7 + 3);
    ASSERT_EQ(buffer->Lock(0, 0, &first, 0), D3D_OK);
    std::memcpy(first, pattern.data(), pattern.size());
    ASSERT_EQ(buffer->Unlock(), D3D_OK);
    // The explicit length 64 names the same range as the 0, 0 lock used for writing.
    ASSERT_EQ(buffer->Lock(0, 64, &second, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(std::memcmp(second, pattern.data(), pattern.size()), 0);
    ASSERT_EQ(buffer->Unlock(), D3D_OK);
}

TEST_F(DeviceTest, BufferLocks) {
    IDirect3DVertexBuffer8* vb = nullptr;
    IDirect3DIndexBuffer8* ib = nullptr;
    // Both buffers are 64 bytes because check_locks has that size built in. They are write-only,
    // and check_locks still reads them back through a read-only lock.
    ASSERT_EQ(device->CreateVertexBuffer(64, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vb), D3D_OK);
    ASSERT_EQ(device->CreateIndexBuffer(64, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib), D3D_OK);
    {
        // An ASSERT that fails inside check_locks returns from that function only, so the other
        // buffer is still tested and both are released. The trace tells which of the two a failure
        // belongs to.
        SCOPED_TRACE("vertex buffer");
        check_locks(vb);
    }
    {
        SCOPED_TRACE("index buffer");
        check_locks(ib);
    }
    release(vb);
    release(ib);
}

TEST_F(DeviceTest, TextureCreationChecks) {
    struct Case {
        const char* name;
        UINT width, height, levels;
        DWORD usage;
        D3DFORMAT format;
        D3DPOOL pool;
        HRESULT expected;
    };
    // Levels count from the full size down: 8 x 8 has 8, 4, 2 and 1, so four is the most and five
    // is refused. 4096 is accepted as a width and 4097 refused for either side. Sizes need not be
    // powers of two, as 5 x 3 shows.
    const Case cases[] = {
        {"managed A8R8G8B8", 256, 256, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3D_OK},
        {"default X8R8G8B8", 64, 16, 3, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, D3D_OK},
        {"system memory, not a power of two", 5, 3, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, D3D_OK},
        {"the largest width", 4096, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3D_OK},
        {"width 0", 0, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},
        {"height 0", 16, 0, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},
        {"width over the caps", 4097, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},
        {"height over the caps", 16, 4097, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},
        {"more levels than the chain", 8, 8, 5, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},
        {"16-bit format", 8, 8, 1, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},
        {"depth format", 8, 8, 1, 0, D3DFMT_D16, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},
        {"render target", 8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DERR_INVALIDCALL},
        {"scratch pool", 8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, D3DERR_INVALIDCALL},
    };
    for (const Case& c : cases) {
        // Non-null beforehand, so that the check for null after a refusal means something.
        IDirect3DTexture8* texture = reinterpret_cast<IDirect3DTexture8*>(device);
        EXPECT_EQ(device->CreateTexture(c.width, c.height, c.levels, c.usage, c.format, c.pool, &texture), c.expected)
            << c.name;
        if (c.expected == D3D_OK) {
            EXPECT_NE(texture, nullptr);
            release(texture);
        } else {
            EXPECT_EQ(texture, nullptr) << c.name;
        }
    }
    EXPECT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, nullptr), D3DERR_INVALIDCALL);
    // The accepted textures were released in the loop, so this count shows that refused requests
    // leave no object alive.
    EXPECT_EQ(d3d8::live_objects(), 2u);
}

// Levels 0 makes the whole chain down to 1 x 1; each level halves, rounding down, never below 1.
TEST_F(DeviceTest, TextureLevelChain) {
    struct Case {
        UINT width, height, levels, expected_levels;
    };
    // The longer side sets the length of the chain. 600 goes 600, 300, 150, 75, 37, 18, 9, 4, 2,
    // 1, which is ten levels; 5 x 3 goes 5 x 3, 2 x 1, 1 x 1, which is three. A count other than 0
    // is taken as given, so 256 x 256 with 4 stops at 32 x 32.
    for (const Case& c : {Case{256, 256, 0, 9}, Case{256, 64, 0, 9}, Case{64, 256, 0, 9}, Case{1, 1, 0, 1},
                          Case{5, 3, 0, 3}, Case{600, 600, 0, 10}, Case{256, 256, 4, 4}, Case{2, 2, 2, 2}}) {
        IDirect3DTexture8* texture = nullptr;
        ASSERT_EQ(device->CreateTexture(c.width, c.height, c.levels, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture),
                  D3D_OK);
        EXPECT_EQ(texture->GetLevelCount(), c.expected_levels) << c.width << "x" << c.height;
        UINT w = c.width, h = c.height;
        for (UINT level = 0; level < c.expected_levels; ++level) {
            D3DSURFACE_DESC desc{};
            ASSERT_EQ(texture->GetLevelDesc(level, &desc), D3D_OK);
            EXPECT_EQ(desc.Width, w) << "level " << level;
            EXPECT_EQ(desc.Height, h) << "level " << level;
            EXPECT_EQ(desc.Size, w * h * 4);
            EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
            EXPECT_EQ(desc.Type, D3DRTYPE_SURFACE);
            EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
            // The sides shrink separately and stop at 1. For 256 x 64, level 6 is 4 x 1 and level
            // 7 is 2 x 1; without the floor the height would become 0.
            w = std::max(1u, w / 2);
            h = std::max(1u, h / 2);
        }
        if (c.levels == 0) {
            EXPECT_EQ(w * h, 1u) << "the chain ends at 1 x 1";
        }
        D3DSURFACE_DESC desc{};
        // A value no level has, so the 0 expected below shows that the refused call cleared the
        // description.
        desc.Width = 77;
        EXPECT_EQ(texture->GetLevelDesc(c.expected_levels, &desc), D3DERR_INVALIDCALL);
        EXPECT_EQ(desc.Width, 0u);
        EXPECT_EQ(texture->GetLevelDesc(0, nullptr), D3DERR_INVALIDCALL);
        EXPECT_EQ(texture->GetType(), D3DRTYPE_TEXTURE);
        release(texture);
    }
}

TEST_F(DeviceTest, TextureLocks) {
    IDirect3DTexture8* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(16, 8, 0, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);

    D3DLOCKED_RECT whole{};
    ASSERT_EQ(texture->LockRect(0, &whole, nullptr, 0), D3D_OK);
    // The pitch is in bytes: 16 texels of 4 bytes make 64.
    EXPECT_EQ(whole.Pitch, 16 * 4);
    ASSERT_NE(whole.pBits, nullptr);
    // Each texel stores its own position, row in the second byte and column in the lowest, so a
    // later read tells exactly which texel a pointer reached. The byte pitch is divided by 4
    // because the pointer steps in DWORDs.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            static_cast<DWORD*>(whole.pBits)[y * whole.Pitch / 4 + x] = static_cast<DWORD>(y << 8 | x);
    D3DLOCKED_RECT twice{};
    // Unlike buffer locks, which nest, a second lock of a level that is still locked is refused.
    // It also leaves the first lock in place, which the successful unlock below shows.
    EXPECT_EQ(texture->LockRect(0, &twice, nullptr, 0), D3DERR_INVALIDCALL) << "one lock per level";
    EXPECT_EQ(twice.pBits, nullptr);
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    EXPECT_EQ(texture->UnlockRect(0), D3DERR_INVALIDCALL);

    // A rectangle lock points at its top-left texel; the pitch stays the level's.
    const RECT part{3, 2, 10, 7};
    D3DLOCKED_RECT sub{};
    ASSERT_EQ(texture->LockRect(0, &sub, &part, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(sub.Pitch, 16 * 4);
    EXPECT_EQ(*static_cast<DWORD*>(sub.pBits), DWORD{2 << 8 | 3});
    // Four rows down and six texels across from (3, 2) is (9, 6), the last texel inside the
    // rectangle, since right 10 and bottom 7 are exclusive. Stepping by the whole level's pitch is
    // what makes this land correctly.
    EXPECT_EQ(static_cast<DWORD*>(sub.pBits)[sub.Pitch / 4 * 4 + 6], DWORD{6 << 8 | 9});
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);

    // Levels lock independently.
    D3DLOCKED_RECT level0{}, level3{};
    ASSERT_EQ(texture->LockRect(0, &level0, nullptr, 0), D3D_OK);
    ASSERT_EQ(texture->LockRect(3, &level3, nullptr, 0), D3D_OK);
    // Level 3 of 16 x 8 is 2 x 1, after 8 x 4 and 4 x 2, so its rows are 8 bytes long.
    EXPECT_EQ(level3.Pitch, 2 * 4);
    EXPECT_NE(level3.pBits, level0.pBits);
    EXPECT_EQ(texture->UnlockRect(3), D3D_OK);
    EXPECT_EQ(texture->UnlockRect(0), D3D_OK);

    // In order: right edge past 16, bottom edge past 8, negative left, zero width, left beyond
    // right, and top beyond bottom. An empty rectangle is refused just like a reversed one.
    const RECT bad_rects[] = {{0, 0, 17, 8}, {0, 0, 16, 9}, {-1, 0, 4, 4}, {4, 4, 4, 6}, {5, 2, 3, 6}, {0, 6, 4, 2}};
    for (const RECT& r : bad_rects) {
        // Both fields start non-zero so that the refused lock has to clear the pointer.
        D3DLOCKED_RECT out{1, &out};
        EXPECT_EQ(texture->LockRect(0, &out, &r, 0), D3DERR_INVALIDCALL)
            << r.left << "," << r.top << "," << r.right << "," << r.bottom;
        EXPECT_EQ(out.pBits, nullptr);
    }
    D3DLOCKED_RECT out{};
    EXPECT_EQ(texture->LockRect(5, &out, nullptr, 0), D3DERR_INVALIDCALL) << "16 x 8 has five levels";
    EXPECT_EQ(texture->LockRect(0, nullptr, nullptr, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(texture->UnlockRect(5), D3DERR_INVALIDCALL);
    EXPECT_EQ(texture->UnlockRect(0), D3DERR_INVALIDCALL) << "the refused locks left nothing locked";
    release(texture);
}

}  // namespace
