// The LAPACK and BLAS routines the library calls, with the standard Fortran
// calling convention of an LP64 build: every argument by reference, 32-bit
// integers, complex numbers as pairs of doubles, and one hidden length per
// character argument after the others (the gfortran convention: size_t).
// The libraries are loaded at the first call, not with the program: loading
// them costs every start of every program about as much as the rest of the
// dynamic linking (thousands of symbol relocations, and a pool of threads
// some builds start at once), whether or not LAPACK is ever called.
#pragma once

#include <cstddef>
#include <cstdint>

// Which of the deprecated routines the installed LAPACK still has, decided
// when the build is configured; the successors take their place otherwise.
#ifndef KVX_LAPACK_HAS_DGEGV
#define KVX_LAPACK_HAS_DGEGV 0
#endif
#ifndef KVX_LAPACK_HAS_ZGEGV
#define KVX_LAPACK_HAS_ZGEGV 0
#endif
#ifndef KVX_LAPACK_HAS_DGEQPF
#define KVX_LAPACK_HAS_DGEQPF 0
#endif
#ifndef KVX_LAPACK_HAS_ZGEQPF
#define KVX_LAPACK_HAS_ZGEQPF 0
#endif

namespace kvx {

inline constexpr bool kLapackHasDgeqpf = KVX_LAPACK_HAS_DGEQPF != 0;

using LapackInt = int32_t;
using FortranLength = size_t;
// A complex element as LAPACK stores it.
struct LapackComplex {
  double re;
  double im;
};
static_assert(sizeof(LapackComplex) == 16);

// Selection function of the Schur routines (never passed: no sorting).
using LapackSelect2 = LapackInt (*)(const double*, const double*);
using LapackSelect3 = LapackInt (*)(const double*, const double*, const double*);

// The position of each routine in the table of loaded routines.
enum class LapackRoutineId : int {
#define KVX_LAPACK_ROUTINE(result, name, parameters) name,
#include "numeric/linalg/lapack/lapack_routines.def"
#undef KVX_LAPACK_ROUTINE
  kCount
};

// The address of a routine in the loaded libraries, which are loaded at the
// first call (in their link order, each routine taken from the first that
// has it). Ends the program with a message when a library cannot be loaded or
// none has the routine, as a missing library would have stopped its start.
void* LapackRoutineAddress(LapackRoutineId id);

// Each routine under its LAPACK name; the arguments convert as in a call of
// the routine itself.
#define KVX_LAPACK_ROUTINE(result, name, parameters)                         \
  template <typename... Args>                                                \
  inline result name(Args... args) {                                         \
    using Routine = result parameters;                                       \
    void* address = LapackRoutineAddress(LapackRoutineId::name);             \
    return reinterpret_cast<Routine*>(address)(args...);                     \
  }
#include "numeric/linalg/lapack/lapack_routines.def"
#undef KVX_LAPACK_ROUTINE

}  // namespace kvx
