/*
 * Orders arrays in place with one gap-insertion loop, ShellFrame, that knows nothing about the
 * data. An adapter struct per data layout supplies the steps: Hold saves the element at i,
 * MovesPast compares an earlier one with it, Move shifts that one up by the gap, and Put drops the
 * saved element into the hole. The public functions pick the adapter and return the frame's count.
 * Once a Move has run, the adapter's fields hold the only copy of the element, so carried arrays
 * must be saved and written together with their keys.
 */
#include "engine/kernels/shell_sort.h"

#include <cmath>

namespace kvx {

// The result may exceed n because ShellFrame divides by 3 before its first pass: n = 14 gives 40,
// and the passes use 13, 4 and 1.
int64_t ShellStartGap(int64_t n) {
  int64_t h = 1;
  while (h < n) h = 3 * h + 1;
  return h;
}

namespace {

// Runs the common frame: for each gap, insertion of every element t at i;
// `moves(a_pos, t)` tells whether the element at a_pos moves past the held t.
// Hold/Put/Move keep the sort's data and its carried arrays together.
template <typename Ops>
int64_t ShellFrame(int64_t n, Ops& ops) {
  int64_t h = ShellStartGap(n);
  int64_t steps = 0;
  while (h > 1) {
    // Integer division steps back through the sequence exactly, so the last pass has gap 1 and
    // completes the order. With n <= 1 the start gap is 1 and no pass runs.
    h /= 3;
    for (int64_t i = h; i < n; ++i) {
      ops.Hold(i);
      int64_t j = i;
      while (j >= h && ops.MovesPast(j - h)) {
        ops.Move(j - h, j);
        j -= h;
        ++steps;
      }
      ops.Put(j);
      ++steps;
    }
  }
  return steps;
}

// a moves past t by the rule of ShellSortDoubles.
inline bool AfterDouble(double a, double t, bool descending) {
  // A NaN moves behind numbers but not behind another NaN. A held NaN makes both comparisons below
  // false, so it stays where it is.
  if (std::isnan(a)) return !std::isnan(t);
  return descending ? a < t : a > t;
}
inline bool Equivalent(double a, double t) {
  return a == t || (std::isnan(a) && std::isnan(t));
}

struct DoublesOps {
  double* x;
  int64_t s;
  bool desc;
  double t;
  void Hold(int64_t i) { t = x[i * s]; }
  bool MovesPast(int64_t j) const { return AfterDouble(x[j * s], t, desc); }
  void Move(int64_t from, int64_t to) { x[to * s] = x[from * s]; }
  void Put(int64_t j) { x[j * s] = t; }
};

template <typename T>
struct IntPairOps {
  T* k;
  T* c;
  T tk, tc;
  void Hold(int64_t i) { tk = k[i]; if (c) tc = c[i]; }
  bool MovesPast(int64_t j) const { return k[j] > tk; }
  void Move(int64_t from, int64_t to) { k[to] = k[from]; if (c) c[to] = c[from]; }
  void Put(int64_t j) { k[j] = tk; if (c) c[j] = tc; }
};

struct DoublePairOps {
  double *k, *t;
  int64_t s;
  bool desc;
  double hk, ht;
  void Hold(int64_t i) { hk = k[i * s]; ht = t[i * s]; }
  bool MovesPast(int64_t j) const {
    const double a = k[j * s];
    // Ties go by t ascending even when desc is set: (2, 5) and (2, 3) end as (2, 3), (2, 5) in
    // both directions.
    return AfterDouble(a, hk, desc) || (Equivalent(a, hk) && t[j * s] > ht);
  }
  void Move(int64_t from, int64_t to) { k[to * s] = k[from * s]; t[to * s] = t[from * s]; }
  void Put(int64_t j) { k[j * s] = hk; t[j * s] = ht; }
};

// Full complex order: NaN (either part) last, then squared modulus, |re|,
// im and re in the sort's direction; -1, 0 or 1 for "a before t" etc.
inline int CompareComplexKey(double ar, double ai, double tr, double ti, bool desc) {
  const bool an = std::isnan(ar) || std::isnan(ai), tn = std::isnan(tr) || std::isnan(ti);
  if (an || tn) return an == tn ? 0 : (an ? 1 : -1);
  const double qa = ar * ar + ai * ai, qt = tr * tr + ti * ti;
  // For 3+4i and 5+0i the squared moduli are both 25, so |re| decides: 3 < 5 puts 3+4i first
  // ascending and last descending.
  const double keys[4][2] = {{qa, qt}, {std::fabs(ar), std::fabs(tr)}, {ai, ti}, {ar, tr}};
  for (const auto& k : keys) {
    if (k[0] != k[1]) return (k[0] < k[1]) != desc ? -1 : 1;
  }
  return 0;
}

struct ComplexOps {
  double *re, *im, *idx;
  int64_t s;
  bool desc;
  double hr, hi;
  int32_t hx;
  void Hold(int64_t i) {
    hr = re[i * s]; hi = im[i * s];
    if (idx) hx = static_cast<int32_t>(idx[i * s]);
  }
  bool MovesPast(int64_t j) const {
    const int c = CompareComplexKey(re[j * s], im[j * s], hr, hi, desc);
    // The index tie-break ignores desc: the smaller index goes first.
    return c > 0 || (c == 0 && idx && static_cast<int32_t>(idx[j * s]) > hx);
  }
  void Move(int64_t from, int64_t to) {
    re[to * s] = re[from * s]; im[to * s] = im[from * s];
    if (idx) idx[to * s] = idx[from * s];
  }
  void Put(int64_t j) { re[j * s] = hr; im[j * s] = hi; if (idx) idx[j * s] = hx; }
};

struct CallbackOps {
  int32_t* idx;
  ShellCompare compare;
  const void* context;
  bool desc;
  int32_t t;
  void Hold(int64_t i) { t = idx[i]; }
  bool MovesPast(int64_t j) const {
    const int32_t a = idx[j];
    // The held index is passed first, so a negative result means it belongs before a. Only the
    // callback's answer is negated for desc. The index tie-break gives equal elements a fixed
    // order, although gap passes can jump over equals.
    int c = compare(t, a, context);
    if (desc) c = -c;
    return c < 0 || (c == 0 && t < a);
  }
  void Move(int64_t from, int64_t to) { idx[to] = idx[from]; }
  void Put(int64_t j) { idx[j] = t; }
};

struct DoublesWithIntsOps {
  double* x;
  int32_t* p;
  int64_t s;
  double t;
  int32_t tp;
  void Hold(int64_t i) { t = x[i * s]; tp = p[i * s]; }
  bool MovesPast(int64_t j) const { return x[j * s] > t; }
  void Move(int64_t from, int64_t to) { x[to * s] = x[from * s]; p[to * s] = p[from * s]; }
  void Put(int64_t j) { x[j * s] = t; p[j * s] = tp; }
};

struct KeysRowsOps {
  double *k, *a, *b, *t;
  int64_t s;
  bool desc;
  double hk, ha, hb, ht;
  // Keys are contiguous, so k is indexed without s, while a, b and t use it.
  void Hold(int64_t i) { hk = k[i]; ha = a[i * s]; hb = b[i * s]; if (t) ht = t[i * s]; }
  bool MovesPast(int64_t j) const {
    return AfterDouble(k[j], hk, desc) || (t && Equivalent(k[j], hk) && t[j * s] > ht);
  }
  void Move(int64_t from, int64_t to) {
    k[to] = k[from]; a[to * s] = a[from * s]; b[to * s] = b[from * s];
    if (t) t[to * s] = t[from * s];
  }
  void Put(int64_t j) { k[j] = hk; a[j * s] = ha; b[j * s] = hb; if (t) t[j * s] = ht; }
};

}  // namespace

int64_t ShellSortDoubles(double* x, int64_t n, int64_t s, bool descending) {
  // With stride 0 all positions name the same element, so there is nothing to order.
  if (s == 0) return 0;
  DoublesOps ops{x, s, descending, 0};
  return ShellFrame(n, ops);
}

int64_t ShellSortInts(int32_t* x, int64_t n) {
  IntPairOps<int32_t> ops{x, nullptr, 0, 0};
  return ShellFrame(n, ops);
}

int64_t ShellSortIntPairs(int32_t* k, int32_t* c, int64_t n) {
  IntPairOps<int32_t> ops{k, c, 0, 0};
  return ShellFrame(n, ops);
}

int64_t ShellSortDoublePairs(double* k, double* t, int64_t n, int64_t s, bool descending) {
  if (s == 0) return 0;
  DoublePairOps ops{k, t, s, descending, 0, 0};
  return ShellFrame(n, ops);
}

int64_t ShellSortComplex(double* re, double* im, double* idx, int64_t n, int64_t s,
                         bool descending) {
  if (s <= 0) return 0;
  ComplexOps ops{re, im, idx, s, descending, 0, 0, 0};
  return ShellFrame(n, ops);
}

int64_t ShellSortIndicesByCallback(int64_t n, ShellCompare compare, int32_t* idx,
                                   const void* context, bool descending) {
  for (int64_t i = 0; i < n; ++i) idx[i] = static_cast<int32_t>(i);
  CallbackOps ops{idx, compare, context, descending, 0};
  return ShellFrame(n, ops);
}

int64_t ShellSortDoublesWithInts(double* x, int32_t* p, int64_t n, int64_t s) {
  if (s == 0) return 0;
  DoublesWithIntsOps ops{x, p, s, 0, 0};
  return ShellFrame(n, ops);
}

int64_t ShellSortKeysCarryingRows(double* k, double* a, double* b, double* t, int64_t n,
                                  int64_t s, bool descending) {
  KeysRowsOps ops{k, a, b, t, s, descending, 0, 0, 0, 0};
  return ShellFrame(n, ops);
}

}  // namespace kvx
