// VELMORA_ROW_KERNEL marks a hot whole-row pixel kernel. On x86-64 it is
// built twice, for processors with AVX2 and for any other, and the one the
// processor can run is chosen when the program starts: its loops then take
// twice the pixels a step, with the same results (the kernels use no fused
// multiply-add, which AVX2 alone does not bring). Elsewhere it is built once.
#pragma once

#if defined(__x86_64__) && defined(__ELF__) && (defined(__GNUC__) || defined(__clang__))
#define VELMORA_ROW_KERNEL __attribute__((target_clones("avx2", "default")))
#else
#define VELMORA_ROW_KERNEL
#endif
