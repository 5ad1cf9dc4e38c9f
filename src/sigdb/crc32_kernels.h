// The implementations behind crc32_update, for the dispatcher and for tests
// that must run each one whatever the CPU would choose.
//
// Every kernel computes the same register update as crc32_update (reflected
// polynomial 0xEDB88320, no inversion) and accepts any length, alignment and
// start value, so each is a drop-in replacement for the others.
#pragma once

#include <cstdint>

namespace zurin::sigdb {

using Crc32Kernel = uint32_t (*)(uint32_t value, const void* bytes, uint32_t length);

enum class Crc32KernelId {
  kTable,     // slicing-by-8 tables: portable, the fallback everywhere
  kClmul128,  // x86-64 PCLMULQDQ folding on 128-bit registers
  kClmul256,  // x86-64 VPCLMULQDQ folding on 256-bit registers (AVX2)
  kClmul512,  // x86-64 VPCLMULQDQ folding on 512-bit registers (AVX-512)
  // Tests only: the clmul256 and clmul512 schedules computed on pairs and
  // quadruples of 128-bit registers, which checks them on AVX2 CPUs without
  // the wide instructions.
  kClmul256OnPairs,
  kClmul512OnQuads,
};

inline constexpr Crc32KernelId kCrc32KernelIds[] = {
    Crc32KernelId::kTable,    Crc32KernelId::kClmul128,        Crc32KernelId::kClmul256,
    Crc32KernelId::kClmul512, Crc32KernelId::kClmul256OnPairs, Crc32KernelId::kClmul512OnQuads};

// The order in which the dispatcher tries them.
inline constexpr Crc32KernelId kCrc32Preference[] = {
    Crc32KernelId::kClmul512, Crc32KernelId::kClmul256, Crc32KernelId::kClmul128,
    Crc32KernelId::kTable};

const char* crc32_kernel_name(Crc32KernelId id);

// Whether this build has the kernel and this CPU can run it.
bool crc32_kernel_available(Crc32KernelId id);

// The kernel itself; only call it when crc32_kernel_available(id).
Crc32Kernel crc32_kernel(Crc32KernelId id);

// The kernel crc32_update uses: the fastest available, chosen once.
Crc32KernelId crc32_selected_kernel();

// The kernels' own entry points.
uint32_t crc32_update_table(uint32_t value, const void* bytes, uint32_t length);
#if defined(__x86_64__)
uint32_t crc32_update_clmul128(uint32_t value, const void* bytes, uint32_t length);
uint32_t crc32_update_clmul256(uint32_t value, const void* bytes, uint32_t length);
uint32_t crc32_update_clmul512(uint32_t value, const void* bytes, uint32_t length);
uint32_t crc32_update_clmul256_on_pairs(uint32_t value, const void* bytes, uint32_t length);
uint32_t crc32_update_clmul512_on_quads(uint32_t value, const void* bytes, uint32_t length);
#endif

}  // namespace zurin::sigdb
