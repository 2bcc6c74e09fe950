// Writing an X8R8G8B8 picture as an 8-bit RGB PNG file.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace capture {

// False with a reason in error when the file cannot be written.
bool write_png(const std::string& path, std::span<const std::uint32_t> pixels, int width, int height,
               std::string& error);

}  // namespace capture
