// A Direct3D object and a windowed device on a headless window, checked for leaks when the test ends.
#pragma once

#include "d3d8/d3d8_control.h"
#include "support/headless_window.h"

#include <d3d8.h>
#include <gtest/gtest.h>

namespace d3d8test {

using testsupport::windowed_params;

template <class T>
void release(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

// The count Release would report, read without changing it.
template <class T>
ULONG ref_count(T* object) {
    object->AddRef();
    return object->Release();
}

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(window.hwnd(), nullptr);
        d3d = Direct3DCreate8(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        params = windowed_params(window.hwnd());
        ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                    &params, &device),
                  D3D_OK);
    }

    void TearDown() override {
        release(device);
        release(d3d);
        EXPECT_EQ(d3d8::live_objects(), 0u);
    }

public:
    testsupport::HeadlessWindow window;
    IDirect3D8* d3d = nullptr;
    IDirect3DDevice8* device = nullptr;
    D3DPRESENT_PARAMETERS params{};
};

}  // namespace d3d8test
