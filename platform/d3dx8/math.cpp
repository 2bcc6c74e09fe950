// D3DX matrices and vectors: identity, product, left-handed look-at and perspective, length and normalise.
#include <d3dx8.h>

#include <cmath>

// Builds and combines 4x4 float matrices and three-component vectors in Direct3D's row-vector
// convention: a vector multiplies from the left, so a product applies its left operand first and
// translation sits in the fourth row. The free functions test their pointers first and, on a null
// one, write nothing and return null, or 0 for the length. Results go through the caller's pOut,
// which is also returned so that calls can be nested. The look-at matrix relies on the normalise
// function working in place, and that in turn on the length.
D3DXMATRIX D3DXMATRIX::operator*(const D3DXMATRIX& rhs) const {
    D3DXMATRIX out;
    D3DXMatrixMultiply(&out, this, &rhs);
    return out;
}

// Exact comparison with no tolerance: a rounding difference in one element makes the matrices
// unequal, and a NaN is unequal even to itself.
bool D3DXMATRIX::operator==(const D3DXMATRIX& rhs) const {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (m[r][c] != rhs.m[r][c]) return false;
    return true;
}

D3DXMATRIX* WINAPI D3DXMatrixIdentity(D3DXMATRIX* pOut) {
    if (!pOut) return nullptr;
    *pOut = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return pOut;
}

D3DXMATRIX* WINAPI D3DXMatrixMultiply(D3DXMATRIX* pOut, const D3DXMATRIX* pM1, const D3DXMATRIX* pM2) {
    if (!pOut || !pM1 || !pM2) return nullptr;
    // Computed into a temporary so that pOut may alias either operand.
    D3DXMATRIX product;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            product.m[r][c] = pM1->m[r][0] * pM2->m[0][c] + pM1->m[r][1] * pM2->m[1][c] +
                              pM1->m[r][2] * pM2->m[2][c] + pM1->m[r][3] * pM2->m[3][c];
    *pOut = product;
    return pOut;
}

float WINAPI D3DXVec3Length(const D3DXVECTOR3* pV) {
    if (!pV) return 0.0f;
    return std::sqrt(D3DXVec3Dot(pV, pV));
}

// The length is taken before pOut is written, so both pointers may name the same vector. A zero
// vector stays zero instead of being divided by 0.
D3DXVECTOR3* WINAPI D3DXVec3Normalize(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV) {
    if (!pOut || !pV) return nullptr;
    const float length = D3DXVec3Length(pV);
    *pOut = length > 0.0f ? *pV / length : D3DXVECTOR3(0, 0, 0);
    return pOut;
}

D3DXVECTOR3* WINAPI D3DXVec3TransformCoord(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV, const D3DXMATRIX* pM) {
    if (!pOut || !pV || !pM) return nullptr;
    const auto& m = *pM;
    const float x = pV->x * m._11 + pV->y * m._21 + pV->z * m._31 + m._41;
    const float y = pV->x * m._12 + pV->y * m._22 + pV->z * m._32 + m._42;
    const float z = pV->x * m._13 + pV->y * m._23 + pV->z * m._33 + m._43;
    // Treats the input as (x, y, z, 1). Dividing by w brings a projected point back to three
    // dimensions; when w is 0 the undivided values are stored.
    const float w = pV->x * m._14 + pV->y * m._24 + pV->z * m._34 + m._44;
    *pOut = w != 0.0f ? D3DXVECTOR3(x / w, y / w, z / w) : D3DXVECTOR3(x, y, z);
    return pOut;
}

D3DXMATRIX* WINAPI D3DXMatrixLookAtLH(D3DXMATRIX* pOut, const D3DXVECTOR3* pEye, const D3DXVECTOR3* pAt,
                                      const D3DXVECTOR3* pUp) {
    if (!pOut || !pEye || !pAt || !pUp) return nullptr;
    D3DXVECTOR3 zaxis = *pAt - *pEye;
    D3DXVec3Normalize(&zaxis, &zaxis);
    D3DXVECTOR3 xaxis;
    // Up cross forward gives the right-hand axis. If pUp is parallel to the view direction the
    // product is zero, normalising keeps it so, and the matrix loses its x and y axes.
    D3DXVec3Cross(&xaxis, pUp, &zaxis);
    D3DXVec3Normalize(&xaxis, &xaxis);
    D3DXVECTOR3 yaxis;
    D3DXVec3Cross(&yaxis, &zaxis, &xaxis);
    *pOut = D3DXMATRIX(xaxis.x, yaxis.x, zaxis.x, 0,
                       xaxis.y, yaxis.y, zaxis.y, 0,
                       xaxis.z, yaxis.z, zaxis.z, 0,
                       -D3DXVec3Dot(&xaxis, pEye), -D3DXVec3Dot(&yaxis, pEye), -D3DXVec3Dot(&zaxis, pEye), 1);
    return pOut;
}

// Depth maps zn to 0 and zf to 1 after the divide by w, which is the view-space z. With zn = 1 and
// zf = 101 the factors are 1.01 and -1.01: z = 1 gives 0, and z = 101 gives 101 / 101 = 1. Equal
// planes, or an Aspect of 0, divide by zero.
D3DXMATRIX* WINAPI D3DXMatrixPerspectiveFovLH(D3DXMATRIX* pOut, float fovy, float Aspect, float zn, float zf) {
    if (!pOut) return nullptr;
    const float y_scale = 1.0f / std::tan(fovy / 2.0f);
    const float x_scale = y_scale / Aspect;
    *pOut = D3DXMATRIX(x_scale, 0, 0, 0,
                       0, y_scale, 0, 0,
                       0, 0, zf / (zf - zn), 1,
                       0, 0, -zn * zf / (zf - zn), 0);
    return pOut;
}
