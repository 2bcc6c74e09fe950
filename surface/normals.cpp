// Vertex normals: the plain mean of the (unnormalised) normals of the triangles that use each vertex.
#include "surface/surface.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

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

// The normal of the triangle (p0, p1, p2), (p2 - p0) x (p1 - p0), in a sum's lane order. The fourth lane
// is done as the others are, so that the four stay one packed operation.
NormalSum FaceNormal(const RecordHead& p0, const RecordHead& p1, const RecordHead& p2) {
    const Vector3 v1(p1.x - p0.x, p1.y - p0.y, p1.z - p0.z);
    const Vector3 v2(p2.x - p0.x, p2.y - p0.y, p2.z - p0.z);
    Vector3 vNormal;
    D3DXVec3Cross(&vNormal, &v2, &v1);
    const float w1 = p1.w - p0.w, w2 = p2.w - p0.w;
    return NormalSum{vNormal.z, vNormal.x, vNormal.y, w2 * w1 - w2 * w1};
}

NormalSum Plus(const NormalSum& sum, const NormalSum& n) {
    return NormalSum{sum.z + n.z, sum.x + n.x, sum.y + n.y, sum.unused + n.unused};
}

void WriteMean(SurfaceVertex& v, const NormalSum& sum, float fCount) {
    v.nx = sum.x / fCount;
    v.ny = sum.y / fCount;
    v.nz = sum.z / fCount;
}

// The grid's own triangle list for the last shape asked about, to tell it from any other.
std::vector<WORD> g_GridIndices;
int g_iGridCellsX = 0, g_iGridCellsZ = 0;

bool IsGridList(const WORD* pIndices, DWORD dwNumIndices, DWORD dwNumVertices, int iCellsX, int iCellsZ) {
    if (iCellsX < 1 || iCellsZ < 1) return false;
    const unsigned long long uCellsX = unsigned(iCellsX), uCellsZ = unsigned(iCellsZ);
    if ((uCellsX + 1) * (uCellsZ + 1) != dwNumVertices || 6 * uCellsX * uCellsZ != dwNumIndices) return false;
    if (iCellsX != g_iGridCellsX || iCellsZ != g_iGridCellsZ) {
        g_GridIndices.resize(dwNumIndices);
        WriteGridIndices(g_GridIndices.data(), iCellsX, iCellsZ);
        g_iGridCellsX = iCellsX;
        g_iGridCellsZ = iCellsZ;
    }
    return std::memcmp(pIndices, g_GridIndices.data(), dwNumIndices * sizeof(WORD)) == 0;
}

// The triangles that use vertex (i, j) of the grid: both of the cell up and to the left, the second of
// the one up and to the right, the first of the one down and to the left, both of the one down and right.
int GridCount(int i, int j, int iCellsX, int iCellsZ) {
    const int iUp = i > 0, iDown = i < iCellsX, iLeft = j > 0, iRight = j < iCellsZ;
    return iUp * (2 * iLeft + iRight) + iDown * (iLeft + 2 * iRight);
}

// The face normals of one cell row, first triangles (s, s + R + 1, s + 1) and second ones
// (s, s + R, s + R + 1), with a cell of (0, 0, 0) past the last.
NormalSum g_FirstFaces[MAX_TOUCH_VERTICES], g_SecondFaces[MAX_TOUCH_VERTICES];
// How many triangles use each vertex of the first row, of a row inside and of the last.
float g_fCountFirst[MAX_TOUCH_VERTICES], g_fCountInside[MAX_TOUCH_VERTICES], g_fCountLast[MAX_TOUCH_VERTICES];

// The grid's own list, a cell row at a time: each cell's two face normals, then the sums of its vertex
// on the row above (now complete) and on the row below (complete but for the next cell row's), with no
// store that the next face's sums wait on, as the triangle-by-triangle loop's do. Every vertex still
// adds its triangles in triangle order, so the means are the same to the bit: those of the cell row above
// it (kept in g_NormalSums), then the first triangle of the cell to its left and both of the cell to its
// right; below a cell row, both of the cell to the left, then the second of the cell to the right. Past
// the row's ends the cells are (0, 0, 0), which adds nothing to a sum begun at +0, which is never -0.
void GridNormals(SurfaceVertex* pVertices, int iCellsX, int iCellsZ) {
    const int R = iCellsZ + 1;
    const NormalSum zero{0.0f, 0.0f, 0.0f, 0.0f};
    g_FirstFaces[iCellsZ] = g_SecondFaces[iCellsZ] = zero;
    std::fill_n(g_NormalSums, R, zero);
    for (int j = 0; j <= iCellsZ; ++j) {
        g_fCountFirst[j] = static_cast<float>(GridCount(0, j, iCellsX, iCellsZ));
        g_fCountInside[j] = static_cast<float>(GridCount(1, j, iCellsX, iCellsZ));
        g_fCountLast[j] = static_cast<float>(GridCount(iCellsX, j, iCellsX, iCellsZ));
    }
    for (int i = 0; i < iCellsX; ++i) {
        SurfaceVertex* pTop = pVertices + i * R;
        SurfaceVertex* pBottom = pTop + R;
        for (int j = 0; j < iCellsZ; ++j) {
            const RecordHead p0 = ReadHead(pTop[j]), p1 = ReadHead(pTop[j + 1]);
            const RecordHead pR = ReadHead(pBottom[j]), pR1 = ReadHead(pBottom[j + 1]);
            g_FirstFaces[j] = FaceNormal(p0, pR1, p1);
            g_SecondFaces[j] = FaceNormal(p0, pR, pR1);
        }
        const float* pCount = i == 0 ? g_fCountFirst : g_fCountInside;
        // The cell to the left's faces, carried from one vertex to the next.
        NormalSum first = zero, second = zero;
        for (int j = 0; j <= iCellsZ; ++j) {
            const NormalSum top = Plus(Plus(Plus(g_NormalSums[j], first), g_FirstFaces[j]), g_SecondFaces[j]);
            WriteMean(pTop[j], top, pCount[j]);
            g_NormalSums[j] = Plus(Plus(Plus(zero, first), second), g_SecondFaces[j]);
            first = g_FirstFaces[j];
            second = g_SecondFaces[j];
        }
    }
    for (int j = 0; j <= iCellsZ; ++j) WriteMean(pVertices[iCellsX * R + j], g_NormalSums[j], g_fCountLast[j]);
}

}  // namespace

void CXSurface::ComputeNormals() {
    if (!pVertexBuffer || !pIndexBuffer || dwNumVertices > MAX_TOUCH_VERTICES) return;

    BYTE* pIndexData = nullptr;
    if (FAILED(pIndexBuffer->Lock(0, dwNumFaces * 3 * sizeof(WORD), &pIndexData, 0)) || !pIndexData) return;
    BYTE* pVertexData = nullptr;
    if (FAILED(pVertexBuffer->Lock(0, dwNumVertices * sizeof(SurfaceVertex), &pVertexData, 0)) || !pVertexData) {
        pIndexBuffer->Unlock();
        return;
    }
    const WORD* pIndices = reinterpret_cast<const WORD*>(pIndexData);
    SurfaceVertex* pVertices = reinterpret_cast<SurfaceVertex*>(pVertexData);

    if (IsGridList(pIndices, dwNumFaces * 3, dwNumVertices, iCellsX, iCellsZ)) {
        GridNormals(pVertices, iCellsX, iCellsZ);
        pVertexBuffer->Unlock();
        pIndexBuffer->Unlock();
        return;
    }

    int iPolysTouchVertex[MAX_TOUCH_VERTICES] = {};
    for (DWORD k = 0; k < dwNumVertices; ++k) g_NormalSums[k] = NormalSum{0.0f, 0.0f, 0.0f, 0.0f};

    for (DWORD f = 0; f < dwNumFaces; ++f, pIndices += 3) {
        const std::size_t i0 = pIndices[0], i1 = pIndices[1], i2 = pIndices[2];
        // Indices come from our own list, but the buffer is writable: never count past the table.
        if (i0 >= dwNumVertices || i1 >= dwNumVertices || i2 >= dwNumVertices) continue;

        const NormalSum vNormal = FaceNormal(ReadHead(pVertices[i0]), ReadHead(pVertices[i1]), ReadHead(pVertices[i2]));

        ++iPolysTouchVertex[i0];
        ++iPolysTouchVertex[i1];
        ++iPolysTouchVertex[i2];
        g_NormalSums[i0] = Plus(g_NormalSums[i0], vNormal);
        g_NormalSums[i1] = Plus(g_NormalSums[i1], vNormal);
        g_NormalSums[i2] = Plus(g_NormalSums[i2], vNormal);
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
