// The surface's one texture, loaded from an image file; a failure is thrown to the caller.
#include "surface/surface.h"

void CXSurface::SetTexture(const char* szFile) {
    if (!pDevice || !szFile) return;

    if (pTexture) {
        pTexture->Release();
        pTexture = nullptr;
    }

    if (D3DXCreateTextureFromFileA(pDevice, szFile, &pTexture) != S_OK) {
        // A failed load may not leave a texture behind, whatever the loader did.
        if (pTexture) {
            pTexture->Release();
            pTexture = nullptr;
        }
        static char szError[] = " Error Setting Texture In 'CXSurface::SetTexture(..)'";
        throw szError;
    }
}
