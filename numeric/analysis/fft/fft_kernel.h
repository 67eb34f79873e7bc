// The transform kernels of the FFT built-ins: a mixed-radix
// decimation-in-time transform of any length over several interleaved
// sequences (odd factors up to 50 combined directly, larger ones through
// chirp convolutions, powers of two handed to the radix-2 kernel), with two
// real sequences packed into one complex one, and a real sequence alone
// transformed through a complex one of half its length.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// Results of FftKernel.
inline constexpr int kFftDone = 0;
inline constexpr int kFftInterrupted = 1;
inline constexpr int kFftNoWorkspace = 2;

// Workspace words FftKernel needs for length n: the twiddles (n cosines and
// n sines) and the stage records (24 bytes per factor of 3).
int64_t FftWorkspaceWords(int64_t n);

// Transforms `count` sequences of length n: sequence t starts at
// t * transform_stride, its elements stride apart, in and out alike. The
// inputs are overwritten, except where n is a power of two (or 1): then they
// are only read, unless they are the output. Without im_in (real input),
// neighbouring sequences are packed in pairs (the second of a pair read as
// the imaginary part), and a last one of an odd count, whose n must then be
// even, goes through the transform of n / 2 points of its even and odd
// elements as real and imaginary parts, and a split of its result: re_in
// is then only read, and re_out may be re_in when the count is 1. Polls ctx (when given) after
// every combine, and within a long one. A combine of a factor above 50 takes
// its buffers from the workspace past FftWorkspaceWords(n) when it has room,
// else from memory of its own (kFftNoWorkspace when there is none).
// Forward X(k) = sum x(j) exp(-2 pi i jk/n); the inverse has the opposite
// sign and the factor 1/n. Where n is a power of two and im_in
// is given, the output may be the input (re_out == re_in, im_out == im_in):
// the transform is then done in place, with the same results; from 2^16 to
// 2^20 points it runs faster with 2 n words of workspace past
// FftWorkspaceWords(n), which it takes for the data between its passes.
[[nodiscard]] int FftKernel(double* re_in, double* im_in, int64_t n, int64_t stride,
                            int64_t count, int64_t transform_stride, double* re_out,
                            double* im_out, bool inverse, uint64_t* workspace,
                            int64_t workspace_words, EngineContext* ctx);

// Radix-2 transform of length n (a power of two) of the first m inputs (the
// rest zeros), from stride in_stride to stride out_stride; the inverse is
// scaled by 1/n.
void Radix2Fft(const double* re_in, const double* im_in, int64_t m, int64_t in_stride,
               double* re_out, double* im_out, int64_t n, int64_t out_stride, bool inverse);

// The power-of-two kernel of unit output stride runs on vectors of two
// lanes on every x86-64 processor, and of four (AVX2) or eight (AVX-512)
// where the processor has them, the widest by default; every width gives
// the same bits. For tests: runs it on `lanes` lanes from now on (0: the
// default again); false, and no change, when this processor cannot.
bool SetFftLanesForTesting(int lanes);

// The sines and cosines of a power-of-two length from 2^6 to 2^22 points
// are kept after its transform, for it and every shorter power of two, with
// the bits they would have if computed again. For tests: forgets them.
void ClearFftTwiddlesForTesting();

}  // namespace kvx
