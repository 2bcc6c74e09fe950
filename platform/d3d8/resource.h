// Reference counting shared by buffers and textures, and the device's hold on what is bound to it.
#pragma once

#include "d3d8/live_count.h"

#include <d3d8.h>

#include <utility>

namespace d3d8 {

// Two counts make up the reference count Release reports: the references handed out (creation,
// AddRef, the Get methods) and the bindings the device holds (SetTexture, SetStreamSource, SetIndices).
// Only the first kind keeps the device alive; otherwise a resource bound when the program drops it
// and the device it holds would keep each other alive for ever. The device drops its bindings when it
// goes, which deletes a resource nobody else holds.
// The reference a resource holds on its device, dropped early when only bindings keep the resource, and
// otherwise when the resource goes, also when its construction fails part way.
class DeviceHold {
public:
    explicit DeviceHold(IDirect3DDevice8& device) : m_device(&device) { m_device->AddRef(); }
    ~DeviceHold() { drop(); }
    DeviceHold(const DeviceHold&) = delete;
    DeviceHold& operator=(const DeviceHold&) = delete;

    void take(IDirect3DDevice8& device) {
        if (!m_device) (m_device = &device)->AddRef();
    }
    // Touches nothing of its owner after the release, which may delete the owner through the device.
    void drop() {
        if (IDirect3DDevice8* device = std::exchange(m_device, nullptr)) device->Release();
    }

private:
    IDirect3DDevice8* m_device;
};

template <class Interface>
class Resource : public Interface {
public:
    Resource(const Resource&) = delete;
    Resource& operator=(const Resource&) = delete;

    ULONG AddRef() override {
        if (m_handed_out++ == 0) m_hold.take(*m_device);
        return m_handed_out + m_bindings;
    }

    ULONG Release() override {
        // A release the caller does not own must not take the device's binding away.
        if (m_handed_out == 0) return m_bindings;
        const ULONG remaining = --m_handed_out + m_bindings;
        if (m_handed_out == 0) {
            if (m_bindings == 0) {
                delete this;
                return 0;
            }
            // Letting the device go can end it, and with it its bindings and so this resource.
            bool destroyed = false;
            m_destroyed = &destroyed;
            m_hold.drop();
            if (destroyed) return 0;
            m_destroyed = nullptr;
        }
        return remaining;
    }

    HRESULT GetDevice(IDirect3DDevice8** ppDevice) override {
        if (!ppDevice) return D3DERR_INVALIDCALL;
        *ppDevice = m_device;
        m_device->AddRef();
        return D3D_OK;
    }

    IDirect3DDevice8* owner() const { return m_device; }

    void bind() { ++m_bindings; }
    void unbind() {
        if (--m_bindings == 0 && m_handed_out == 0) delete this;
    }

protected:
    explicit Resource(IDirect3DDevice8& device) : m_device(&device), m_hold(device) {}
    virtual ~Resource() {
        if (m_destroyed) *m_destroyed = true;
    }

private:
    detail::LiveToken m_live;
    IDirect3DDevice8* m_device;
    DeviceHold m_hold;
    ULONG m_handed_out = 1;
    ULONG m_bindings = 0;
    bool* m_destroyed = nullptr;  // set while a Release waits to learn whether it ended this resource
};

// A device's binding of one resource: binds the new one before dropping the old, so rebinding the same
// resource never lets it go.
template <class T>
class Binding {
public:
    Binding() = default;
    ~Binding() { reset(); }
    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;

    void reset(T* resource = nullptr) {
        if (resource) resource->bind();
        if (T* old = std::exchange(m_resource, resource)) old->unbind();
    }
    T* get() const { return m_resource; }

private:
    T* m_resource = nullptr;
};

}  // namespace d3d8
