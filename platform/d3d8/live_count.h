// Bookkeeping shared by every object of the Direct3D 8 layer: the live count and the forced failures.
#pragma once

namespace d3d8::detail {

void object_created();
void object_destroyed();

bool direct3d_create_fails();
bool create_device_fails();

// A member that counts its owner as live for as long as the owner exists.
class LiveToken {
public:
    LiveToken() { object_created(); }
    ~LiveToken() { object_destroyed(); }
    LiveToken(const LiveToken&) = delete;
    LiveToken& operator=(const LiveToken&) = delete;
};

}  // namespace d3d8::detail
