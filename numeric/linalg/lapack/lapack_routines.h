// The LAPACK and BLAS routines the library calls, with the standard Fortran
// calling convention of an LP64 build: every argument by reference, 32-bit
// integers, complex numbers as pairs of doubles, and one hidden length per
// character argument after the others (the gfortran convention: size_t).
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

}  // namespace kvx

extern "C" {
using kvx::FortranLength;
using kvx::LapackComplex;
using kvx::LapackInt;

void dgemm_(const char* ta, const char* tb, const LapackInt* m, const LapackInt* n,
            const LapackInt* k, const double* alpha, const double* a, const LapackInt* lda,
            const double* b, const LapackInt* ldb, const double* beta, double* c,
            const LapackInt* ldc, FortranLength, FortranLength);
void zgemm_(const char* ta, const char* tb, const LapackInt* m, const LapackInt* n,
            const LapackInt* k, const LapackComplex* alpha, const LapackComplex* a,
            const LapackInt* lda, const LapackComplex* b, const LapackInt* ldb,
            const LapackComplex* beta, LapackComplex* c, const LapackInt* ldc, FortranLength,
            FortranLength);

void dgesv_(const LapackInt* n, const LapackInt* nrhs, double* a, const LapackInt* lda,
            LapackInt* ipiv, double* b, const LapackInt* ldb, LapackInt* info);
void zgesv_(const LapackInt* n, const LapackInt* nrhs, LapackComplex* a, const LapackInt* lda,
            LapackInt* ipiv, LapackComplex* b, const LapackInt* ldb, LapackInt* info);
void dgelss_(const LapackInt* m, const LapackInt* n, const LapackInt* nrhs, double* a,
             const LapackInt* lda, double* b, const LapackInt* ldb, double* s,
             const double* rcond, LapackInt* rank, double* work, const LapackInt* lwork,
             LapackInt* info);
void zgelss_(const LapackInt* m, const LapackInt* n, const LapackInt* nrhs, LapackComplex* a,
             const LapackInt* lda, LapackComplex* b, const LapackInt* ldb, double* s,
             const double* rcond, LapackInt* rank, LapackComplex* work, const LapackInt* lwork,
             double* rwork, LapackInt* info);
void dgetrf_(const LapackInt* m, const LapackInt* n, double* a, const LapackInt* lda,
             LapackInt* ipiv, LapackInt* info);
void zgetrf_(const LapackInt* m, const LapackInt* n, LapackComplex* a, const LapackInt* lda,
             LapackInt* ipiv, LapackInt* info);
double dlange_(const char* norm, const LapackInt* m, const LapackInt* n, const double* a,
               const LapackInt* lda, double* work, FortranLength);
double zlange_(const char* norm, const LapackInt* m, const LapackInt* n, const LapackComplex* a,
               const LapackInt* lda, double* work, FortranLength);
void dgecon_(const char* norm, const LapackInt* n, const double* a, const LapackInt* lda,
             const double* anorm, double* rcond, double* work, LapackInt* iwork, LapackInt* info,
             FortranLength);
void zgecon_(const char* norm, const LapackInt* n, const LapackComplex* a, const LapackInt* lda,
             const double* anorm, double* rcond, LapackComplex* work, double* rwork,
             LapackInt* info, FortranLength);

void dpotrf_(const char* uplo, const LapackInt* n, double* a, const LapackInt* lda,
             LapackInt* info, FortranLength);
void zpotrf_(const char* uplo, const LapackInt* n, LapackComplex* a, const LapackInt* lda,
             LapackInt* info, FortranLength);
void dgeqrf_(const LapackInt* m, const LapackInt* n, double* a, const LapackInt* lda, double* tau,
             double* work, const LapackInt* lwork, LapackInt* info);
void zgeqrf_(const LapackInt* m, const LapackInt* n, LapackComplex* a, const LapackInt* lda,
             LapackComplex* tau, LapackComplex* work, const LapackInt* lwork, LapackInt* info);
void dgeqp3_(const LapackInt* m, const LapackInt* n, double* a, const LapackInt* lda,
             LapackInt* jpvt, double* tau, double* work, const LapackInt* lwork, LapackInt* info);
void zgeqp3_(const LapackInt* m, const LapackInt* n, LapackComplex* a, const LapackInt* lda,
             LapackInt* jpvt, LapackComplex* tau, LapackComplex* work, const LapackInt* lwork,
             double* rwork, LapackInt* info);
void dgeqpf_(const LapackInt* m, const LapackInt* n, double* a, const LapackInt* lda,
             LapackInt* jpvt, double* tau, double* work, LapackInt* info);
void zgeqpf_(const LapackInt* m, const LapackInt* n, LapackComplex* a, const LapackInt* lda,
             LapackInt* jpvt, LapackComplex* tau, LapackComplex* work, double* rwork,
             LapackInt* info);
void dorgqr_(const LapackInt* m, const LapackInt* n, const LapackInt* k, double* a,
             const LapackInt* lda, const double* tau, double* work, const LapackInt* lwork,
             LapackInt* info);
void zung2r_(const LapackInt* m, const LapackInt* n, const LapackInt* k, LapackComplex* a,
             const LapackInt* lda, const LapackComplex* tau, LapackComplex* work,
             LapackInt* info);
void dgehrd_(const LapackInt* n, const LapackInt* ilo, const LapackInt* ihi, double* a,
             const LapackInt* lda, double* tau, double* work, const LapackInt* lwork,
             LapackInt* info);
void zgehrd_(const LapackInt* n, const LapackInt* ilo, const LapackInt* ihi, LapackComplex* a,
             const LapackInt* lda, LapackComplex* tau, LapackComplex* work,
             const LapackInt* lwork, LapackInt* info);
void dorghr_(const LapackInt* n, const LapackInt* ilo, const LapackInt* ihi, double* a,
             const LapackInt* lda, const double* tau, double* work, const LapackInt* lwork,
             LapackInt* info);
void zunghr_(const LapackInt* n, const LapackInt* ilo, const LapackInt* ihi, LapackComplex* a,
             const LapackInt* lda, const LapackComplex* tau, LapackComplex* work,
             const LapackInt* lwork, LapackInt* info);
void dgebal_(const char* job, const LapackInt* n, double* a, const LapackInt* lda, LapackInt* ilo,
             LapackInt* ihi, double* scale, LapackInt* info, FortranLength);
void zgebal_(const char* job, const LapackInt* n, LapackComplex* a, const LapackInt* lda,
             LapackInt* ilo, LapackInt* ihi, double* scale, LapackInt* info, FortranLength);
void dgees_(const char* jobvs, const char* sort, kvx::LapackSelect2 select, const LapackInt* n,
            double* a, const LapackInt* lda, LapackInt* sdim, double* wr, double* wi, double* vs,
            const LapackInt* ldvs, double* work, const LapackInt* lwork, LapackInt* bwork,
            LapackInt* info, FortranLength, FortranLength);
void zgees_(const char* jobvs, const char* sort, kvx::LapackSelect2 select, const LapackInt* n,
            LapackComplex* a, const LapackInt* lda, LapackInt* sdim, LapackComplex* w,
            LapackComplex* vs, const LapackInt* ldvs, LapackComplex* work, const LapackInt* lwork,
            double* rwork, LapackInt* bwork, LapackInt* info, FortranLength, FortranLength);
void dgges_(const char* jobvsl, const char* jobvsr, const char* sort, kvx::LapackSelect3 selctg,
            const LapackInt* n, double* a, const LapackInt* lda, double* b, const LapackInt* ldb,
            LapackInt* sdim, double* alphar, double* alphai, double* beta, double* vsl,
            const LapackInt* ldvsl, double* vsr, const LapackInt* ldvsr, double* work,
            const LapackInt* lwork, LapackInt* bwork, LapackInt* info, FortranLength,
            FortranLength, FortranLength);
void zgges_(const char* jobvsl, const char* jobvsr, const char* sort, kvx::LapackSelect2 selctg,
            const LapackInt* n, LapackComplex* a, const LapackInt* lda, LapackComplex* b,
            const LapackInt* ldb, LapackInt* sdim, LapackComplex* alpha, LapackComplex* beta,
            LapackComplex* vsl, const LapackInt* ldvsl, LapackComplex* vsr,
            const LapackInt* ldvsr, LapackComplex* work, const LapackInt* lwork, double* rwork,
            LapackInt* bwork, LapackInt* info, FortranLength, FortranLength, FortranLength);

void dgesvd_(const char* jobu, const char* jobvt, const LapackInt* m, const LapackInt* n,
             double* a, const LapackInt* lda, double* s, double* u, const LapackInt* ldu,
             double* vt, const LapackInt* ldvt, double* work, const LapackInt* lwork,
             LapackInt* info, FortranLength, FortranLength);
void zgesvd_(const char* jobu, const char* jobvt, const LapackInt* m, const LapackInt* n,
             LapackComplex* a, const LapackInt* lda, double* s, LapackComplex* u,
             const LapackInt* ldu, LapackComplex* vt, const LapackInt* ldvt, LapackComplex* work,
             const LapackInt* lwork, double* rwork, LapackInt* info, FortranLength,
             FortranLength);
void dgeev_(const char* jobvl, const char* jobvr, const LapackInt* n, double* a,
            const LapackInt* lda, double* wr, double* wi, double* vl, const LapackInt* ldvl,
            double* vr, const LapackInt* ldvr, double* work, const LapackInt* lwork,
            LapackInt* info, FortranLength, FortranLength);
void zgeev_(const char* jobvl, const char* jobvr, const LapackInt* n, LapackComplex* a,
            const LapackInt* lda, LapackComplex* w, LapackComplex* vl, const LapackInt* ldvl,
            LapackComplex* vr, const LapackInt* ldvr, LapackComplex* work, const LapackInt* lwork,
            double* rwork, LapackInt* info, FortranLength, FortranLength);
void dgegv_(const char* jobvl, const char* jobvr, const LapackInt* n, double* a,
            const LapackInt* lda, double* b, const LapackInt* ldb, double* alphar,
            double* alphai, double* beta, double* vl, const LapackInt* ldvl, double* vr,
            const LapackInt* ldvr, double* work, const LapackInt* lwork, LapackInt* info,
            FortranLength, FortranLength);
void zgegv_(const char* jobvl, const char* jobvr, const LapackInt* n, LapackComplex* a,
            const LapackInt* lda, LapackComplex* b, const LapackInt* ldb, LapackComplex* alpha,
            LapackComplex* beta, LapackComplex* vl, const LapackInt* ldvl, LapackComplex* vr,
            const LapackInt* ldvr, LapackComplex* work, const LapackInt* lwork, double* rwork,
            LapackInt* info, FortranLength, FortranLength);
void dggev_(const char* jobvl, const char* jobvr, const LapackInt* n, double* a,
            const LapackInt* lda, double* b, const LapackInt* ldb, double* alphar,
            double* alphai, double* beta, double* vl, const LapackInt* ldvl, double* vr,
            const LapackInt* ldvr, double* work, const LapackInt* lwork, LapackInt* info,
            FortranLength, FortranLength);
void zggev_(const char* jobvl, const char* jobvr, const LapackInt* n, LapackComplex* a,
            const LapackInt* lda, LapackComplex* b, const LapackInt* ldb, LapackComplex* alpha,
            LapackComplex* beta, LapackComplex* vl, const LapackInt* ldvl, LapackComplex* vr,
            const LapackInt* ldvr, LapackComplex* work, const LapackInt* lwork, double* rwork,
            LapackInt* info, FortranLength, FortranLength);
}
