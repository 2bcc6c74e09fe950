// The grid: buffers, vertex numbering and content, index order, creation failures and release.
#include "surface/surface_fixture.h"

#include <algorithm>

namespace {

using MeshTest = SurfaceTest;

// Pins down the grid that Create builds: 121 vertices along x by 41 along z, numbered k = 41 * i +
// j, with two triangles in each of its 120 x 40 cells. The first tests compare sizes, vertices and
// indices with literal values read back from the recording device's buffers. The later ones inject
// faults, pass no device, or repeat Create and ReleaseResources, then check the surface's pointers
// and the number of live buffers.
TEST_F(MeshTest, CreatesBuffersOfTheGridSize) {
    ASSERT_TRUE(create());
    // 121 * 41 = 4961 vertices, and 120 * 40 * 2 = 9600 faces.
    EXPECT_EQ(m_surface.dwNumVertices, 4961u);
    EXPECT_EQ(m_surface.dwNumFaces, 9600u);
    EXPECT_EQ(m_surface.dwFVF, 0x112u);
    static_assert(sizeof(SurfaceVertex) == 32);
    // The sizes follow from the counts: 9600 * 3 indices of 2 bytes are 57600, and 4961 vertices
    // of 32 bytes are 158752. Comparing the whole list also fixes the order, index buffer first,
    // and rules out further calls.
    const std::vector<std::string> expected = {
        "CreateIndexBuffer(57600, 8, 101, 0)",
        "CreateVertexBuffer(158752, 8, 0, 0)",
    };
    EXPECT_EQ(m_device.m_calls, expected);
    EXPECT_EQ(vertices().size(), 4961u);
    EXPECT_EQ(indices().size(), 28800u);
}

TEST_F(MeshTest, CornerVerticesAndTextureCoordinates) {
    ASSERT_TRUE(create());
    struct Corner {
        int index;
        float x, z, tu, tv;
    };
    // Vertex 40 is the end of the first row, 4920 = 120 * 41 starts the last row, and 4960 ends
    // it. The texture runs once over the grid, tu along x and tv along z.
    const Corner corners[] = {
        {0, -30, -10, 0, 0}, {40, -30, 10, 0, 1}, {4920, 30, -10, 1, 0}, {4960, 30, 10, 1, 1}};
    for (const Corner& c : corners) {
        const SurfaceVertex& v = vertices()[c.index];
        EXPECT_FLOAT_EQ(v.x, c.x) << c.index;
        EXPECT_EQ(v.y, 0.0f) << c.index;
        EXPECT_FLOAT_EQ(v.z, c.z) << c.index;
        EXPECT_EQ(v.tu, c.tu) << c.index;
        EXPECT_EQ(v.tv, c.tv) << c.index;
    }
}

TEST_F(MeshTest, FreshGridIsFlatWithUpNormalsAndHalfUnitCells) {
    ASSERT_TRUE(create());
    for (std::size_t k = 0; k < vertices().size(); ++k) {
        const SurfaceVertex& v = vertices()[k];
        // Inverts the numbering: k = 4920 gives i = 120 and j = 0, so x = -30 + 60 = 30 and z =
        // -10.
        const int i = static_cast<int>(k) / 41, j = static_cast<int>(k) % 41;
        ASSERT_EQ(v.y, 0.0f);
        ASSERT_EQ(v.nx, 0.0f);
        // Create writes normals of length one; ComputeNormals would leave 0.25 here on a flat
        // grid.
        ASSERT_EQ(v.ny, 1.0f);
        ASSERT_EQ(v.nz, 0.0f);
        ASSERT_NEAR(v.x, -30 + 0.5 * i, 1e-5) << k;
        ASSERT_NEAR(v.z, -10 + 0.5 * j, 1e-5) << k;
    }
}

TEST_F(MeshTest, IndexOrder) {
    ASSERT_TRUE(create());
    const auto list = indices();
    // A cell with first corner k gives (k, k + 42, k + 1) and (k, k + 41, k + 42), sharing the
    // diagonal. The last cell starts at 119 * 41 + 39 = 4918.
    EXPECT_EQ(std::vector<WORD>(list.begin(), list.begin() + 6), (std::vector<WORD>{0, 42, 1, 0, 41, 42}));
    EXPECT_EQ(std::vector<WORD>(list.end() - 6, list.end()),
              (std::vector<WORD>{4918, 4960, 4919, 4918, 4959, 4960}));
    EXPECT_EQ(*std::max_element(list.begin(), list.end()), 4960);
    // Every vertex is used: no hole in the grid.
    std::vector<bool> used(4961);
    for (WORD index : list) used[index] = true;
    EXPECT_EQ(std::count(used.begin(), used.end(), false), 0);
}

TEST_F(MeshTest, CreateRefusesAMissingDevice) {
    // Both forms of "no device" are refused: a null address, and a valid address that holds a null
    // pointer.
    EXPECT_FALSE(m_surface.Create(nullptr));
    IDirect3DDevice8* pNoDevice = nullptr;
    EXPECT_FALSE(m_surface.Create(&pNoDevice));
    EXPECT_EQ(m_surface.pDevice, nullptr);
    EXPECT_EQ(m_surface.pVertexBuffer, nullptr);
    EXPECT_EQ(m_surface.pIndexBuffer, nullptr);
    EXPECT_TRUE(m_device.m_calls.empty());
}

TEST_F(MeshTest, CreateFailsWithoutHalfBuiltBuffers) {
    struct Case {
        const char* name;
        // A pointer to member lets one loop switch each fault flag in turn.
        bool testsupport::RecordingDevice::*fault;
    };
    const Case cases[] = {
        {"vertex buffer", &testsupport::RecordingDevice::m_fail_vertex_buffer},
        {"index buffer", &testsupport::RecordingDevice::m_fail_index_buffer},
        {"lock", &testsupport::RecordingDevice::m_fail_lock},
    };
    for (const Case& c : cases) {
        // The index buffer is created first, so the vertex buffer fault checks that it is released
        // again, and the lock fault strikes once buffers exist.
        m_device.*c.fault = true;
        EXPECT_FALSE(create()) << c.name;
        EXPECT_EQ(m_surface.pVertexBuffer, nullptr) << c.name;
        EXPECT_EQ(m_surface.pIndexBuffer, nullptr) << c.name;
        EXPECT_EQ(m_device.live_buffers(), 0) << c.name;
        // Reset so that the next case meets only its own fault.
        m_device.*c.fault = false;
    }
    // Nothing is drawn or animated through the buffers that do not exist.
    m_device.m_calls.clear();
    m_surface.Update();
    m_surface.ComputeNormals();
    m_surface.Render();
    EXPECT_TRUE(m_device.m_calls.empty());
}

TEST_F(MeshTest, ReleaseResourcesTwiceKeepsTheDevice) {
    ASSERT_TRUE(create());
    EXPECT_EQ(m_device.live_buffers(), 2);
    m_surface.ReleaseResources();
    EXPECT_EQ(m_device.live_buffers(), 0);
    EXPECT_EQ(m_surface.pVertexBuffer, nullptr);
    EXPECT_EQ(m_surface.pIndexBuffer, nullptr);
    EXPECT_EQ(m_surface.pTexture, nullptr);
    EXPECT_EQ(m_surface.pDevice, &m_device);
    // The second call finds the pointers already null and must leave the device pointer alone.
    m_surface.ReleaseResources();
    EXPECT_EQ(m_surface.pDevice, &m_device);
}

TEST_F(MeshTest, CreatingWithoutADeviceForgetsTheEarlierOne) {
    ASSERT_TRUE(create());
    IDirect3DDevice8* pNoDevice = nullptr;
    // A refused Create still releases the buffers of the earlier one.
    EXPECT_FALSE(m_surface.Create(&pNoDevice));
    EXPECT_EQ(m_surface.pDevice, nullptr);
    EXPECT_EQ(m_device.live_buffers(), 0);
    // Emptied so that the final check sees only what SetTexture and Render do.
    m_device.m_calls.clear();
    m_surface.SetTexture("simplewater.jpg");  // no device: nothing to load it on, nothing thrown
    m_surface.Render();
    EXPECT_TRUE(m_device.m_calls.empty());
}

TEST_F(MeshTest, CreatingAgainReplacesTheBuffers) {
    ASSERT_TRUE(create());
    ASSERT_TRUE(create());
    // Two, not four: the second Create released the first pair.
    EXPECT_EQ(m_device.live_buffers(), 2);
}

}  // namespace
