// Vertex normals: the plain mean of the (unnormalised) normals of the triangles that use each vertex.
#include "surface/surface.h"

#include <algorithm>

namespace {

// Sums by vertex, apart from the 32-byte vertex records so that the hot loop stays in cache. A sum is
// four floats, the last always 0, so that adding a face normal to it is one packed add, load and
// store; each vertex still adds its triangles' normals in triangle order, so the sums are those of a
// direct accumulation, bit for bit.
struct NormalSum {
    float x, y, z, zero;
};
alignas(16) NormalSum g_NormalSums[MAX_TOUCH_VERTICES];

void AddNormal(NormalSum& sum, const NormalSum& n) {
    sum.x += n.x;
    sum.y += n.y;
    sum.z += n.z;
    sum.zero += n.zero;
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

    for (DWORD f = 0; f < dwNumFaces; ++f) {
        const WORD i0 = *pIndices++;
        const WORD i1 = *pIndices++;
        const WORD i2 = *pIndices++;
        // Indices come from our own list, but the buffer is writable: never count past the table.
        if (i0 >= dwNumVertices || i1 >= dwNumVertices || i2 >= dwNumVertices) continue;

        const Vector3 p0(pVertices[i0].x, pVertices[i0].y, pVertices[i0].z);
        const Vector3 v1 = Vector3(pVertices[i1].x, pVertices[i1].y, pVertices[i1].z) - p0;
        const Vector3 v2 = Vector3(pVertices[i2].x, pVertices[i2].y, pVertices[i2].z) - p0;
        Vector3 vNormal;
        D3DXVec3Cross(&vNormal, &v2, &v1);

        ++iPolysTouchVertex[i0];
        ++iPolysTouchVertex[i1];
        ++iPolysTouchVertex[i2];
        const NormalSum n{vNormal.x, vNormal.y, vNormal.z, 0.0f};
        AddNormal(g_NormalSums[i0], n);
        AddNormal(g_NormalSums[i1], n);
        AddNormal(g_NormalSums[i2], n);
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
