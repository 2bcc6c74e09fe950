// Fuzz target: any sequence of device calls with any arguments returns a code and never crashes, reads
// outside a buffer or leaks; once everything the sequence made is released, no object of the layer is left.
#include "d3d8/d3d8_control.h"
#include "win32/win32_control.h"

#include <d3d8.h>
#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

HWND g_window = nullptr;

// For broken guarantees only, not for calls that merely return an error. The trap ends the process
// abnormally, so the fuzzer keeps the input that led here.
[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "d3d8_device_fuzz: %s\n", what);
    __builtin_trap();
}

// Reads the input front to back; zeros once it runs out.
class Input {
public:
    // Borrows the bytes without copying them, so data must outlive the reader.
    Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool empty() const { return m_at >= m_size; }
    std::uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    // The first byte read ends up highest: 01 02 03 04 gives 0x01020304. If the input ends after
    // 01 02, the result is 0x01020000.
    std::uint32_t dword() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value = value << 8 | byte();
        return value;
    }
    // Small numbers mostly, now and then a wild one: the edges live near zero and near the top.
    std::uint32_t number() {
        // The first byte picks the range: 45 gives 45 % 40 = 5, 200 to 239 gives a 16-bit value,
        // and 240 or more gives a full 32-bit one. The last two ranges use four further bytes.
        const std::uint8_t kind = byte();
        if (kind < 200) return kind % 40;
        if (kind < 240) return dword() & 0xFFFF;
        return dword();
    }
    float real() {
        // The bits are taken as they come, so NaN, infinities and denormals also reach the device.
        const std::uint32_t bits = dword();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

// Returns a reference to the array element, so a caller can release and refill it in place. With
// three slots, byte 7 picks slot 1.
template <class T, std::size_t N>
T*& slot(std::array<T*, N>& slots, Input& in) {
    return slots[in.byte() % N];
}

// Clearing the pointer makes a second drop harmless, which the final sweep in run relies on.
template <class T>
void drop(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

void fill(BYTE* data, std::size_t size, Input& in) {
    for (std::size_t i = 0; i < size; ++i) data[i] = in.byte();
}

// Treats the input as a small program: one byte chooses a call, and the bytes after it supply that
// call's slots and arguments. Each non-null slot owns one reference. Results are mostly ignored
// because a refused call is a valid outcome. The step limit bounds the time spent on a long input.
void run(IDirect3DDevice8* device, Input& in) {
    std::array<IDirect3DVertexBuffer8*, 3> vbs{};
    std::array<IDirect3DIndexBuffer8*, 3> ibs{};
    std::array<IDirect3DTexture8*, 3> textures{};
    constexpr DWORD k_formats[] = {0x112, D3DFVF_XYZ, D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DFVF_XYZRHW | D3DFVF_TEX1};

    for (int steps = 0; steps < 200 && !in.empty(); ++steps) {
        switch (in.byte() % 18) {
            case 0: {
                auto*& vb = slot(vbs, in);
                // The old object must go before its slot is reused, or its reference would be
                // lost. A failed creation then leaves the slot empty for later steps.
                drop(vb);
                // Sizes are multiples of 8 from 0 to 32760, so empty buffers are requested too.
                device->CreateVertexBuffer(in.number() % 4096 * 8, in.byte() & 0x8, in.byte() & 1 ? 0x112 : 0,
                                           static_cast<D3DPOOL>(in.byte() % 4), &vb);
                break;
            }
            case 1: {
                auto*& ib = slot(ibs, in);
                drop(ib);
                device->CreateIndexBuffer(in.number() % 4096 * 2, 0, in.byte() & 1 ? D3DFMT_INDEX32 : D3DFMT_INDEX16,
                                          D3DPOOL_DEFAULT, &ib);
                break;
            }
            case 2: {
                auto*& texture = slot(textures, in);
                drop(texture);
                // Sides run from 0 to 129, which covers zero, sizes that are not powers of two,
                // and one step past 128. A level count of 0 asks for the full mip chain.
                device->CreateTexture(in.number() % 130, in.number() % 130, in.byte() % 8, 0,
                                      in.byte() & 1 ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &texture);
                break;
            }
            case 3:
                // The dropped objects may still be bound through cases 6 to 8, so later draws can
                // use a binding whose slot is already empty.
                drop(slot(vbs, in));
                drop(slot(ibs, in));
                drop(slot(textures, in));
                break;
            case 4: {
                auto* vb = slot(vbs, in);
                auto* ib = slot(ibs, in);
                const UINT offset = in.number(), size = in.number();
                BYTE* data = nullptr;
                if (vb && SUCCEEDED(vb->Lock(offset, size, &data, 0))) {
                    D3DVERTEXBUFFER_DESC desc{};
                    vb->GetDesc(&desc);
                    // A size of 0 locks everything from offset to the end: offset 16 in a 64-byte
                    // buffer leaves 48 bytes to write. Writing the whole granted range makes a
                    // pointer to too little memory show up. The subtraction depends on Lock having
                    // refused an offset beyond the end.
                    fill(data, size ? size : desc.Size - offset, in);
                    vb->Unlock();
                }
                if (ib && SUCCEEDED(ib->Lock(offset, size, &data, 0))) {
                    D3DINDEXBUFFER_DESC desc{};
                    ib->GetDesc(&desc);
                    fill(data, size ? size : desc.Size - offset, in);
                    ib->Unlock();
                }
                break;
            }
            case 5: {
                auto* texture = slot(textures, in);
                if (!texture) break;
                // The largest side, 129, gives eight levels, 0 to 7, so level 8 tests the refusal
                // of a missing level.
                const UINT level = in.byte() % 9;
                D3DSURFACE_DESC desc{};
                if (FAILED(texture->GetLevelDesc(level, &desc))) break;
                D3DLOCKED_RECT rect{};
                if (SUCCEEDED(texture->LockRect(level, &rect, nullptr, 0))) {
                    // Rows are Pitch bytes apart, but only Width * 4 bytes of each are written,
                    // since both formats in case 2 use four bytes per pixel.
                    for (UINT y = 0; y < desc.Height; ++y)
                        fill(static_cast<BYTE*>(rect.pBits) + y * rect.Pitch, desc.Width * 4, in);
                    texture->UnlockRect(level);
                }
                break;
            }
            // An empty slot passes null here, as it does in the next two cases, so unbinding is
            // covered as well.
            case 6: device->SetStreamSource(in.byte() % 2, slot(vbs, in), in.number()); break;
            case 7: device->SetIndices(slot(ibs, in), in.number()); break;
            // Direct3D 8 has texture stages 0 to 7, so the value 8 tests the bound.
            case 8: device->SetTexture(in.byte() % 9, slot(textures, in)); break;
            // The factor 5 spreads the small numbers over state values 0 to 195, at the price of
            // reaching mainly multiples of 5.
            case 9: device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(in.number() * 5), in.number()); break;
            case 10:
                device->SetTextureStageState(in.byte() % 9, static_cast<D3DTEXTURESTAGESTATETYPE>(in.byte() % 32),
                                             in.number());
                break;
            case 11:
                // A first byte with its top bit set sends an arbitrary handle, otherwise one of
                // the listed formats is used.
                device->SetVertexShader(in.byte() & 0x80 ? in.dword() : k_formats[in.byte() % std::size(k_formats)]);
                break;
            case 12: {
                D3DMATRIX m;
                // An odd byte gives an element raw float bits. An even one gives a whole number
                // from -2 to 2: a following byte of 8 yields 8 % 5 - 2 = 1.
                for (auto& row : m.m)
                    for (float& v : row) v = in.byte() & 1 ? in.real() : static_cast<float>(in.byte() % 5) - 2.0f;
                // The fourth entry is an arbitrary state number. It is read from the input even
                // when one of the first three is chosen.
                const DWORD states[] = {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION, in.number()};
                device->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(states[in.byte() % 4]), &m);
                break;
            }
            case 13: {
                // Nothing ties the rectangle to the 64 x 48 target or orders the depth range.
                const D3DVIEWPORT8 vp{in.number(), in.number(), in.number(), in.number(), in.real(), in.real()};
                device->SetViewport(&vp);
                break;
            }
            case 14:
                // Begin and end need not pair up, so nested scenes, stray ends and draws outside a
                // scene all occur.
                if (in.byte() & 1) device->BeginScene();
                else device->EndScene();
                break;
            case 15: {
                std::array<D3DRECT, 3> rects{};
                // The signed remainder lies between -79 and 79, so rectangles can be reversed or
                // cross any edge of the 64 x 48 target.
                for (auto& r : rects)
                    r = {LONG(in.dword()) % 80, LONG(in.dword()) % 80, LONG(in.dword()) % 80, LONG(in.dword()) % 80};
                // The count is at most 3, the length of rects, so the device is never told to read
                // past the array. A nonzero count can still come with a null pointer.
                device->Clear(in.byte() % 4, in.byte() & 1 ? rects.data() : nullptr, in.byte() % 8, in.dword(),
                              in.real(), 0);
                break;
            }
            case 16:
                // Type 0 is not a valid primitive type, while 1 to 6 are. The other arguments are
                // not fitted to the bound buffers, so the device's own range checks are what is
                // exercised.
                device->DrawIndexedPrimitive(static_cast<D3DPRIMITIVETYPE>(in.byte() % 7), in.number(), in.number(),
                                             in.number(), in.number());
                break;
            case 17: {
                device->Present(nullptr, nullptr, nullptr, nullptr);
                // What the Get methods hand out is released again at once.
                IDirect3DVertexBuffer8* vb = nullptr;
                UINT stride = 0;
                if (SUCCEEDED(device->GetStreamSource(0, &vb, &stride))) drop(vb);
                IDirect3DIndexBuffer8* ib = nullptr;
                UINT base = 0;
                if (SUCCEEDED(device->GetIndices(&ib, &base))) drop(ib);
                IDirect3DBaseTexture8* texture = nullptr;
                if (SUCCEEDED(device->GetTexture(in.byte() % 8, &texture))) drop(texture);
                break;
            }
        }
    }
    // Gives up the references held by the slots. Whatever is still bound is left for the device's
    // release to let go.
    for (auto*& vb : vbs) drop(vb);
    for (auto*& ib : ibs) drop(ib);
    for (auto*& texture : textures) drop(texture);
}

}  // namespace

// Runs once before the inputs. Headless mode is set before the window is created, and every
// input's device then shares that window.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    win32::set_headless(true);
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "device-fuzz";
    RegisterClassExA(&wc);
    g_window = CreateWindowExA(0, "device-fuzz", "device-fuzz", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr, nullptr,
                               wc.hInstance, nullptr);
    if (!g_window) broken("no window");
    return 0;
}

// Each input gets a new Direct3D object and device, so no device state carries over from one input
// to the next.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    if (!d3d) broken("no Direct3D object");
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 64;
    pp.BackBufferHeight = 48;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = g_window;
    pp.Windowed = TRUE;
    Input in(data, size);
    // The lowest bit of the first byte decides whether there is a depth buffer, and run reads from
    // the second byte on. An empty input still tests creation and teardown.
    pp.EnableAutoDepthStencil = in.byte() & 1;
    pp.AutoDepthStencilFormat = D3DFMT_D16;
    IDirect3DDevice8* device = nullptr;
    if (FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device)))
        broken("no device");
    run(device, in);
    // Release returns the references left, so anything but 0 means one was leaked. The device goes
    // before the object that created it.
    if (device->Release() != 0) broken("the device outlived every reference to it");
    if (d3d->Release() != 0) broken("the Direct3D object outlived every reference to it");
    // Catches what the two counts above cannot show, such as a buffer or texture still alive after
    // its device has gone.
    if (d3d8::live_objects() != 0) broken("objects left behind");
    return 0;
}
