#pragma once
// The vector instruction sets the pixel code may use, one rule for every
// file that has SIMD paths. SSE2 is part of x86-64 and always compiled in;
// AVX2 is compiled into functions marked PW_AVX2 and chosen at run time
// (__builtin_cpu_supports), so one binary runs on every x86-64 processor.

#if defined(__SSE2__)
#include <emmintrin.h>
#define PW_HAVE_SSE2 1
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define PW_HAVE_AVX2 1
#define PW_AVX2 __attribute__((target("avx2")))
#endif
