// The D3DX font object: D3DXCreateFontIndirect and ID3DXFont over the layer's cached faces.
#include "d3dx8/font/face.h"
#include "d3dx8/font/font_control.h"
#include "d3dx8/font/text.h"

#include "d3d8/d3d8_target.h"

#include <d3dx8.h>

#include <atomic>
#include <cstring>
#include <new>
#include <string>

namespace d3dx8::font {

namespace {

std::atomic<std::size_t> g_live_fonts{0};

// Sizes beyond this would only make enormous glyph bitmaps.
constexpr LONG kLargestSize = 2048;

class Font final : public ID3DXFont {
public:
    Font(IDirect3DDevice8* device, const LOGFONT& logfont, std::shared_ptr<SizedFace> face)
        : m_device(device), m_logfont(logfont), m_face(std::move(face)) {
        m_device->AddRef();
        ++g_live_fonts;
    }

    ULONG AddRef() override { return ++m_refs; }

    ULONG Release() override {
        const ULONG remaining = --m_refs;
        if (remaining == 0) delete this;
        return remaining;
    }

    HRESULT GetDevice(IDirect3DDevice8** ppDevice) override {
        if (!ppDevice) return D3DERR_INVALIDCALL;
        m_device->AddRef();
        *ppDevice = m_device;
        return D3D_OK;
    }

    HRESULT GetLogFont(LOGFONT* pLogFont) override {
        if (!pLogFont) return D3DERR_INVALIDCALL;
        *pLogFont = m_logfont;
        return D3D_OK;
    }

    // Text is drawn straight into the back buffer, so there is nothing to batch.
    HRESULT Begin() override { return D3D_OK; }
    HRESULT End() override { return D3D_OK; }

    INT DrawTextA(LPCSTR pString, INT Count, LPRECT pRect, DWORD Format, D3DCOLOR Color) override {
        if (!pString || !pRect || Count < -1) return 0;
        const std::size_t length = Count == -1 ? std::strlen(pString) : static_cast<std::size_t>(Count);
        if (length == 0) return 0;
        const std::string_view text(pString, length);

        // Glyphs are rendered and cached before the text is drawn: running out of memory draws nothing and
        // reports the failure, as GDI does, rather than throwing through the interface.
        try {
            if (Format & DT_CALCRECT) {
                auto lock = text_lock();
                return draw_text(*m_face, text, *pRect, Format, Color, nullptr);
            }
            const auto target = d3d8::scene_target(m_device);
            if (!target) return 0;
            auto lock = text_lock();
            return draw_text(*m_face, text, *pRect, Format, Color, &*target);
        } catch (const std::bad_alloc&) {
            return 0;
        }
    }

    const SizedFace& face() const { return *m_face; }

private:
    ~Font() {
        {
            // When the cache has let this face go, dropping it here frees FreeType objects that share the
            // font file's face with other sizes, so it must not overlap another thread's use of them.
            auto lock = text_lock();
            m_face.reset();
        }
        m_device->Release();
        --g_live_fonts;
    }

    std::atomic<ULONG> m_refs{1};
    IDirect3DDevice8* m_device;
    LOGFONT m_logfont;
    std::shared_ptr<SizedFace> m_face;
};

}  // namespace

std::size_t live_fonts() { return g_live_fonts.load(); }

namespace testing {
std::optional<MatchedFace> matched_face(ID3DXFont* font) {
    const auto* ours = dynamic_cast<const Font*>(font);
    if (!ours) return std::nullopt;
    return MatchedFace{ours->face().file(), ours->face().family()};
}
}  // namespace testing

}  // namespace d3dx8::font

HRESULT WINAPI D3DXCreateFontIndirect(IDirect3DDevice8* pDevice, const LOGFONT* pLogFont, ID3DXFont** ppFont) {
    using namespace d3dx8::font;
    if (ppFont) *ppFont = nullptr;
    if (!pDevice || !pLogFont || !ppFont) return D3DERR_INVALIDCALL;
    if (pLogFont->lfHeight < -kLargestSize || pLogFont->lfHeight > kLargestSize ||
        pLogFont->lfWidth < -kLargestSize || pLogFont->lfWidth > kLargestSize)
        return D3DERR_INVALIDCALL;

    try {
        FaceRequest request;
        request.family.assign(pLogFont->lfFaceName, strnlen(pLogFont->lfFaceName, LF_FACESIZE));
        request.height = pLogFont->lfHeight;
        request.width = pLogFont->lfWidth;
        // FW_DONTCARE, and anything below the scale, is the normal weight.
        request.weight = pLogFont->lfWeight <= 0 ? FW_NORMAL : std::min<LONG>(pLogFont->lfWeight, 1000);
        request.italic = pLogFont->lfItalic != 0;
        request.antialiased = pLogFont->lfQuality != NONANTIALIASED_QUALITY;

        auto face = acquire_face(request);
        if (!face) return E_FAIL;
        *ppFont = new Font(pDevice, *pLogFont, std::move(face));
        return D3D_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
