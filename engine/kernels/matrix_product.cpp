#include "engine/kernels/matrix_product.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include "engine/kernels/vector_support.h"

namespace kvx {
namespace {

using Index = std::ptrdiff_t;

#define KVX_ALWAYS_INLINE inline __attribute__((always_inline))
#define KVX_ALWAYS_INLINE_LAMBDA __attribute__((always_inline))

// Vectors of 2, 4 or 8 doubles; loads and stores are unaligned.
typedef double V2 __attribute__((vector_size(16)));
typedef double V4 __attribute__((vector_size(32)));
typedef double V8 __attribute__((vector_size(64)));

// Blocking keeps a k-range of B (kKc x kNc) in the second-level cache; the
// k-blocks of one element are visited in ascending order and C carries the
// partial sums between them, which preserves every element's summation order.
constexpr Index kKc = 256;
constexpr Index kNc = 192;

// A real product of more than one group of tile rows reads each k-block of
// B from a copy laid out strip by strip (PackPanel): a tile then reads its B
// values in one run, instead of kKc rows a whole row of B apart, each on a
// page of its own (1000 x 1000 on an AVX2 processor: 98-103 ms read in
// place, 52-55 ms packed). A block of B within the first-level cache
// (kMinPanel doubles, 32 KiB) is read in place: there the copy costs more
// than it saves (bench_matrix_product; 64 x 64 about breaks even).
constexpr Index kMinPanel = 4096;

template <typename V>
KVX_ALWAYS_INLINE void Load(V& v, const double* p) {
  std::memcpy(&v, p, sizeof v);
}
template <typename V>
KVX_ALWAYS_INLINE void Store(double* p, const V& v) {
  std::memcpy(p, &v, sizeof v);
}

// Strides and block pointers of one product call.
struct Operands {
  const double* a;
  const double* b;
  double* c;
  Index lda, ldb, ldc;
};

// An R x (W·NV) tile of C over kn values of k; B's rows lie ldb apart.
template <typename V, int W, int R, int NV>
KVX_ALWAYS_INLINE void RealTile(const double* a, const double* b, Index ldb, double* c,
                                const Operands& o, Index kn, bool first) {
  V acc[R][NV];
#pragma GCC unroll 8
  for (int r = 0; r < R; ++r)
#pragma GCC unroll 8
    for (int v = 0; v < NV; ++v) {
      acc[r][v] = V{};
      if (!first) Load(acc[r][v], c + r * o.ldc + v * W);
    }
  for (Index k = 0; k < kn; ++k) {
    V bv[NV];
#pragma GCC unroll 8
    for (int v = 0; v < NV; ++v) Load(bv[v], b + k * ldb + v * W);
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) {
      const double x = a[r * o.lda + k];
#pragma GCC unroll 8
      for (int v = 0; v < NV; ++v) acc[r][v] = acc[r][v] + x * bv[v];
    }
  }
#pragma GCC unroll 8
  for (int r = 0; r < R; ++r)
#pragma GCC unroll 8
    for (int v = 0; v < NV; ++v) Store(c + r * o.ldc + v * W, acc[r][v]);
}

// One column of an R-row tile, for the columns left over by the vectors.
template <int R>
KVX_ALWAYS_INLINE void RealColumn(const double* a, const double* b, Index ldb, double* c,
                                  const Operands& o, Index kn, bool first) {
  for (int r = 0; r < R; ++r) {
    double acc = first ? 0.0 : c[r * o.ldc];
    for (Index k = 0; k < kn; ++k) acc += a[r * o.lda + k] * b[k * ldb];
    c[r * o.ldc] = acc;
  }
}

// Where a tile finds its B values: in B itself (panel null), or in the
// packed panel of the k-block, whose strips follow one another in the
// order RealRows takes its tiles.
struct BStrips {
  const double* b;  // B's row k0, or the panel's next strip
  Index ldb;        // B's row stride; 0 for a panel (a strip's rows are its width)
  Index kn;

  // The strip of `width` columns from column j, and its row stride.
  KVX_ALWAYS_INLINE const double* Next(Index j, Index width, Index* ld) {
    if (ldb != 0) {
      *ld = ldb;
      return b + j;
    }
    const double* strip = b;
    b += kn * width;
    *ld = width;
    return strip;
  }
};

// Copies the k-block k0 .. k0+kn-1 of B's columns j0 .. j1-1 into `panel`
// strip by strip, each strip of a tile's width (W·NV columns, then W, then
// single ones) holding its kn rows one after another.
template <int W, int NV>
KVX_ALWAYS_INLINE void PackPanel(const Operands& o, Index j0, Index j1, Index k0, Index kn,
                                 double* panel) {
  const double* b = o.b + k0 * o.ldb;
  Index j = j0;
  auto strips = [&](Index width) KVX_ALWAYS_INLINE_LAMBDA {
    for (; j + width <= j1; j += width) {
      for (Index k = 0; k < kn; ++k, panel += width)
        std::memcpy(panel, b + k * o.ldb + j, sizeof(double) * width);
    }
  };
  strips(W * NV);
  strips(W);
  strips(1);
}

// R rows of C, columns j0 .. j1-1, over the k-block k0 .. k0+kn-1.
template <typename V, int W, int R, int NV>
KVX_ALWAYS_INLINE void RealRows(const Operands& o, BStrips strips, Index i, Index j0,
                                Index j1, Index k0, Index kn, bool first) {
  const double* a = o.a + i * o.lda + k0;
  double* c = o.c + i * o.ldc;
  Index j = j0, ld = 0;
  for (; j + W * NV <= j1; j += W * NV) {
    const double* b = strips.Next(j, W * NV, &ld);
    RealTile<V, W, R, NV>(a, b, ld, c + j, o, kn, first);
  }
  for (; j + W <= j1; j += W) {
    const double* b = strips.Next(j, W, &ld);
    RealTile<V, W, R, 1>(a, b, ld, c + j, o, kn, first);
  }
  for (; j < j1; ++j) {
    const double* b = strips.Next(j, 1, &ld);
    RealColumn<R>(a, b, ld, c + j, o, kn, first);
  }
}

template <typename V, int W, int R, int NV>
KVX_ALWAYS_INLINE void RealRowsDispatch(int rows, const Operands& o, const BStrips& strips,
                                        Index i, Index j0, Index j1, Index k0, Index kn,
                                        bool first) {
  if (rows == R) {
    RealRows<V, W, R, NV>(o, strips, i, j0, j1, k0, kn, first);
  } else if constexpr (R > 1) {
    RealRowsDispatch<V, W, R - 1, NV>(rows, o, strips, i, j0, j1, k0, kn, first);
  }
}

// With `panel` (room for min(kKc, n) x min(kNc, p) doubles) each k-block of
// B is packed there first; without it the tiles read B where it lies.
template <typename V, int W, int MR, int NV>
KVX_ALWAYS_INLINE void RealProduct(Index m, Index n, Index p, const double* a, const double* b,
                                   double* c, double* panel) {
  if (n == 0) {
    std::fill(c, c + m * p, 0.0);
    return;
  }
  const Operands o{a, b, c, n, p, p};
  for (Index jc = 0; jc < p; jc += kNc) {
    const Index j1 = std::min(p, jc + kNc);
    for (Index k0 = 0; k0 < n; k0 += kKc) {
      const Index kn = std::min(kKc, n - k0);
      BStrips strips{b + k0 * p, p, kn};
      if (panel != nullptr) {
        PackPanel<W, NV>(o, jc, j1, k0, kn, panel);
        strips = BStrips{panel, 0, kn};
      }
      for (Index i = 0; i < m; i += MR) {
        const int rows = static_cast<int>(std::min<Index>(MR, m - i));
        RealRowsDispatch<V, W, MR, NV>(rows, o, strips, i, jc, j1, k0, kn, k0 == 0);
      }
    }
  }
}

// Complex operands: each pointer names the real block; the imaginary block
// lies `im` doubles further on.
struct ComplexOperands {
  Operands o;
  Index a_im, b_im, c_im;
};

template <typename V, int W, int R, int NV>
KVX_ALWAYS_INLINE void ComplexTile(const double* a, const double* b, double* c,
                                   const ComplexOperands& q, Index kn, bool first) {
  const Operands& o = q.o;
  V re[R][NV], im[R][NV];
#pragma GCC unroll 8
  for (int r = 0; r < R; ++r)
#pragma GCC unroll 8
    for (int v = 0; v < NV; ++v) {
      re[r][v] = V{};
      im[r][v] = V{};
      if (!first) {
        Load(re[r][v], c + r * o.ldc + v * W);
        Load(im[r][v], c + q.c_im + r * o.ldc + v * W);
      }
    }
  for (Index k = 0; k < kn; ++k) {
    V br[NV], bi[NV];
#pragma GCC unroll 8
    for (int v = 0; v < NV; ++v) {
      Load(br[v], b + k * o.ldb + v * W);
      Load(bi[v], b + q.b_im + k * o.ldb + v * W);
    }
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) {
      const double xr = a[r * o.lda + k];
      const double xi = a[q.a_im + r * o.lda + k];
#pragma GCC unroll 8
      for (int v = 0; v < NV; ++v) {
        re[r][v] = re[r][v] + (xr * br[v] - xi * bi[v]);
        im[r][v] = im[r][v] + (xi * br[v] + xr * bi[v]);
      }
    }
  }
#pragma GCC unroll 8
  for (int r = 0; r < R; ++r)
#pragma GCC unroll 8
    for (int v = 0; v < NV; ++v) {
      Store(c + r * o.ldc + v * W, re[r][v]);
      Store(c + q.c_im + r * o.ldc + v * W, im[r][v]);
    }
}

template <int R>
KVX_ALWAYS_INLINE void ComplexColumn(const double* a, const double* b, double* c,
                                     const ComplexOperands& q, Index kn, bool first) {
  const Operands& o = q.o;
  for (int r = 0; r < R; ++r) {
    double re = first ? 0.0 : c[r * o.ldc];
    double im = first ? 0.0 : c[q.c_im + r * o.ldc];
    for (Index k = 0; k < kn; ++k) {
      const double ar = a[r * o.lda + k], ai = a[q.a_im + r * o.lda + k];
      const double br = b[k * o.ldb], bi = b[q.b_im + k * o.ldb];
      re += ar * br - ai * bi;
      im += ai * br + ar * bi;
    }
    c[r * o.ldc] = re;
    c[q.c_im + r * o.ldc] = im;
  }
}

template <typename V, int W, int R, int NV>
KVX_ALWAYS_INLINE void ComplexRows(const ComplexOperands& q, Index i, Index j0, Index j1,
                                   Index k0, Index kn, bool first) {
  const Operands& o = q.o;
  const double* a = o.a + i * o.lda + k0;
  const double* b = o.b + k0 * o.ldb;
  double* c = o.c + i * o.ldc;
  Index j = j0;
  for (; j + W * NV <= j1; j += W * NV)
    ComplexTile<V, W, R, NV>(a, b + j, c + j, q, kn, first);
  for (; j + W <= j1; j += W) ComplexTile<V, W, R, 1>(a, b + j, c + j, q, kn, first);
  for (; j < j1; ++j) ComplexColumn<R>(a, b + j, c + j, q, kn, first);
}

template <typename V, int W, int R, int NV>
KVX_ALWAYS_INLINE void ComplexRowsDispatch(int rows, const ComplexOperands& q, Index i,
                                           Index j0, Index j1, Index k0, Index kn, bool first) {
  if (rows == R) {
    ComplexRows<V, W, R, NV>(q, i, j0, j1, k0, kn, first);
  } else if constexpr (R > 1) {
    ComplexRowsDispatch<V, W, R - 1, NV>(rows, q, i, j0, j1, k0, kn, first);
  }
}

template <typename V, int W, int MR, int NV>
KVX_ALWAYS_INLINE void ComplexProduct(Index m, Index n, Index p, const double* a,
                                      const double* b, double* c) {
  if (n == 0) {
    std::fill(c, c + 2 * m * p, 0.0);
    return;
  }
  const ComplexOperands q{{a, b, c, n, p, p}, m * n, n * p, m * p};
  for (Index jc = 0; jc < p; jc += kNc) {
    const Index j1 = std::min(p, jc + kNc);
    for (Index k0 = 0; k0 < n; k0 += kKc) {
      const Index kn = std::min(kKc, n - k0);
      for (Index i = 0; i < m; i += MR) {
        const int rows = static_cast<int>(std::min<Index>(MR, m - i));
        ComplexRowsDispatch<V, W, MR, NV>(rows, q, i, jc, j1, k0, kn, k0 == 0);
      }
    }
  }
}

// One instantiation per instruction set; tile sizes fill the vector
// registers (16 with SSE2 and AVX2, 32 with AVX-512).
__attribute__((target("avx512f"))) void RealProductAvx512(Index m, Index n, Index p,
                                                          const double* a, const double* b,
                                                          double* c, double* panel) {
  RealProduct<V8, 8, 8, 3>(m, n, p, a, b, c, panel);
}
__attribute__((target("avx2"))) void RealProductAvx2(Index m, Index n, Index p,
                                                     const double* a, const double* b,
                                                     double* c, double* panel) {
  RealProduct<V4, 4, 4, 3>(m, n, p, a, b, c, panel);
}
void RealProductSse2(Index m, Index n, Index p, const double* a, const double* b, double* c,
                     double* panel) {
  RealProduct<V2, 2, 4, 3>(m, n, p, a, b, c, panel);
}
__attribute__((target("avx512f"))) void ComplexProductAvx512(Index m, Index n, Index p,
                                                             const double* a, const double* b,
                                                             double* c) {
  ComplexProduct<V8, 8, 4, 2>(m, n, p, a, b, c);
}
__attribute__((target("avx2"))) void ComplexProductAvx2(Index m, Index n, Index p,
                                                        const double* a, const double* b,
                                                        double* c) {
  ComplexProduct<V4, 4, 2, 2>(m, n, p, a, b, c);
}
void ComplexProductSse2(Index m, Index n, Index p, const double* a, const double* b,
                        double* c) {
  ComplexProduct<V2, 2, 2, 2>(m, n, p, a, b, c);
}

}  // namespace

void RealMatrixProduct(int32_t m, int32_t n, int32_t p, const double* a, const double* b,
                       double* c) {
  if (m <= 0 || p <= 0) return;
  const bool avx512 = Vectors().avx512f, avx2 = Vectors().avx2;
  // A panel serves the tiles of every row group of its k-block: with one
  // group only, the copy would be read once, as B is.
  const int32_t group_rows = avx512 ? 8 : 4;
  const Index panel_words = std::min<Index>(kKc, n) * std::min<Index>(kNc, p);
  std::unique_ptr<double[]> panel;
  if (m > group_rows && panel_words >= kMinPanel)
    panel.reset(new (std::nothrow) double[static_cast<size_t>(panel_words)]);
  // (Null without memory: B is then read where it lies.)
  if (avx512) {
    RealProductAvx512(m, n, p, a, b, c, panel.get());
  } else if (avx2) {
    RealProductAvx2(m, n, p, a, b, c, panel.get());
  } else {
    RealProductSse2(m, n, p, a, b, c, panel.get());
  }
}

void ComplexMatrixProduct(int32_t m, int32_t n, int32_t p, const double* a, const double* b,
                          double* c) {
  if (m <= 0 || p <= 0) return;
  if (Vectors().avx512f) {
    ComplexProductAvx512(m, n, p, a, b, c);
  } else if (Vectors().avx2) {
    ComplexProductAvx2(m, n, p, a, b, c);
  } else {
    ComplexProductSse2(m, n, p, a, b, c);
  }
}

}  // namespace kvx
