// Writes the seed corpus for the texture loader's fuzz target: one file per test image variant.
#include "platform/d3dx8/texture/fixtures.h"

#include <cstdio>
#include <filesystem>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: texture_seed_corpus DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    int count = 0;
    for (const auto& fixture : texture_test::all_fixtures()) {
        texture_test::write_file(dir / fixture.name, fixture.bytes);
        ++count;
    }
    std::printf("%d seeds in %s\n", count, dir.c_str());
    return 0;
}
