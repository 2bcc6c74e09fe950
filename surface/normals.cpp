// Vertex normals: the plain mean of the (unnormalised) normals of the triangles that use each vertex.
#include "surface/surface.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

// Sums by vertex, apart from the 32-byte vertex records so that the hot loop stays in cache. A sum is
// four floats in the order the cross product's lanes come out of a packed register (z, x, y, then a
// lane that is never read), and as far apart as the records, so that one offset finds both; each
// vertex still adds its triangles' normals in triangle order, so the sums are those of a direct
// accumulation, bit for bit.
struct alignas(32) NormalSum {
    float z, x, y, unused;
};
NormalSum g_NormalSums[MAX_TOUCH_VERTICES];

// The first four floats of a vertex record: its position and nx. Reading them as one lets the compiler
// keep a face's arithmetic in packed registers; the fourth lane's values never reach a result.
struct RecordHead {
    float x, y, z, w;
};

RecordHead ReadHead(const SurfaceVertex& v) {
    RecordHead h;
    std::memcpy(&h, &v, sizeof h);
    return h;
}

void AddNormal(NormalSum& sum, const Vector3& n, float fUnused) {
    sum.z += n.z;
    sum.x += n.x;
    sum.y += n.y;
    sum.unused += fUnused;
}

}  // namespace

void CXSurface::ComputeNormals() {
    if (!pVertexBuffer || !pIndexBuffer || dwNumVertices > MAX_TOUCH_VERTICES) return;

    int iPolysTouchVertex[MAX_TOUCH_VERTICES] = {};

    BYTE* pIndexData = nullptr;
    if (FAILED(pIndexBuffer->Lock(0, dwNumFaces * 3 * sizeof(WORD), &pIndexData, 0)) || !pIndexData) return;
    BYTE* pVertexData = nullptr;
    if (FAILED(pVertexBuffer->Lock(0, dwNumVertices * sizeof(SurfaceVertex), &pVertexData, 0)) || !pVertexData) {
        pIndexBuffer->Unlock();
        return;
    }
    const WORD* pIndices = reinterpret_cast<const WORD*>(pIndexData);
    SurfaceVertex* pVertices = reinterpret_cast<SurfaceVertex*>(pVertexData);

    for (DWORD k = 0; k < dwNumVertices; ++k) g_NormalSums[k] = NormalSum{0.0f, 0.0f, 0.0f, 0.0f};

    for (DWORD f = 0; f < dwNumFaces; ++f, pIndices += 3) {
        const std::size_t i0 = pIndices[0], i1 = pIndices[1], i2 = pIndices[2];
        // Indices come from our own list, but the buffer is writable: never count past the table.
        if (i0 >= dwNumVertices || i1 >= dwNumVertices || i2 >= dwNumVertices) continue;

        const RecordHead p0 = ReadHead(pVertices[i0]), p1 = ReadHead(pVertices[i1]), p2 = ReadHead(pVertices[i2]);
        const Vector3 v1(p1.x - p0.x, p1.y - p0.y, p1.z - p0.z);
        const Vector3 v2(p2.x - p0.x, p2.y - p0.y, p2.z - p0.z);
        Vector3 vNormal;
        D3DXVec3Cross(&vNormal, &v2, &v1);
        // The fourth lane done as the others are, so that the four stay one packed operation.
        const float w1 = p1.w - p0.w, w2 = p2.w - p0.w, fUnused = w2 * w1 - w2 * w1;

        ++iPolysTouchVertex[i0];
        ++iPolysTouchVertex[i1];
        ++iPolysTouchVertex[i2];
        AddNormal(g_NormalSums[i0], vNormal, fUnused);
        AddNormal(g_NormalSums[i1], vNormal, fUnused);
        AddNormal(g_NormalSums[i2], vNormal, fUnused);
    }

    for (DWORD k = 0; k < dwNumVertices; ++k) {
        // A vertex that no triangle uses keeps (0, 0, 0). Written without a branch, so the loop runs packed.
        const float fCount = static_cast<float>(std::max(iPolysTouchVertex[k], 1));
        pVertices[k].nx = g_NormalSums[k].x / fCount;
        pVertices[k].ny = g_NormalSums[k].y / fCount;
        pVertices[k].nz = g_NormalSums[k].z / fCount;
    }

    pVertexBuffer->Unlock();
    pIndexBuffer->Unlock();
}
