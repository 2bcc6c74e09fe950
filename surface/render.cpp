// Drawing the surface: the fixed camera, the texture stage, the render states, the fill-mode toggle, one draw.
#include "surface/surface.h"

bool g_bWireframe = true;

void CXSurface::Render() {
    if (!pDevice || !pVertexBuffer || !pIndexBuffer) return;

    Matrix4 matWorld, matView, matProj;
    const Vector3 vEyePt(0.0f, 10.0f, -10.0f);
    const Vector3 vLookatPt(0.0f, 0.0f, 0.0f);
    const Vector3 vUpVec(0.0f, 1.0f, 0.0f);
    D3DXMatrixIdentity(&matWorld);
    D3DXMatrixLookAtLH(&matView, &vEyePt, &vLookatPt, &vUpVec);
    D3DXMatrixPerspectiveFovLH(&matProj, D3DX_PI / 2, 4.0f / 3.0f, 1.0f, 1000.0f);

    pDevice->SetTransform(D3DTS_WORLD, &matWorld);
    pDevice->SetTransform(D3DTS_VIEW, &matView);
    pDevice->SetTransform(D3DTS_PROJECTION, &matProj);

    pDevice->SetTexture(0, pTexture);
    pDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    pDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);

    pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    pDevice->SetRenderState(D3DRS_LIGHTING, FALSE);
    pDevice->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    pDevice->SetRenderState(D3DRS_FILLMODE, g_bWireframe ? D3DFILL_WIREFRAME : D3DFILL_SOLID);

    // The key's state, not a press: held down, the mode flips every frame.
    if (GetKeyState(VK_SPACE) & 0x80) g_bWireframe = !g_bWireframe;

    pDevice->SetVertexShader(dwFVF);
    pDevice->SetStreamSource(0, pVertexBuffer, sizeof(SurfaceVertex));
    pDevice->SetIndices(pIndexBuffer, 0);
    pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, dwNumVertices, 0, dwNumFaces);
}
