// What the CPU can run, read once per process: the instruction sets the
// checksum kernels are chosen by.
//
// Each flag also requires that the operating system saves the registers the
// instructions use. On other architectures every flag is false.
#pragma once

namespace zurin {

struct CpuFeatures {
  bool clmul128 = false;  // PCLMULQDQ and SSE4.1
  bool avx2 = false;      // AVX2 and PCLMULQDQ, with YMM state saved
  bool clmul256 = false;  // and VPCLMULQDQ
  // and AVX-512 F and VL, with ZMM and opmask state saved
  bool clmul512 = false;
};

// Detected on the first call (a function-local static: concurrent first
// calls are safe and all see the same answer).
const CpuFeatures& cpu_features();

}  // namespace zurin
