// WATER_CLONED: a function built for AVX2 as well as for the baseline, the loader picking one.
#pragma once

// Not under ThreadSanitizer, which instruments the clones' resolver, and the loader runs that before the
// sanitizer's runtime is up. clang clones no templates: what is cloned is a plain function.
#if defined(__SANITIZE_THREAD__)
#define WATER_CLONED
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define WATER_CLONED
#endif
#endif
#ifndef WATER_CLONED
#define WATER_CLONED __attribute__((target_clones("avx2", "default")))
#endif
