// Dense vector and matrix routines. Vectors are contiguous runs of doubles;
// a matrix is an array of row pointers, each row a contiguous run. Sizes are
// passed with every call (r rows, c columns, n for square matrices and
// vectors) and the caller owns all storage; only MatrixInvert allocates, and
// only for its own working copy. No shared state.
#ifndef WIQ_MATRIX_MATH_H
#define WIQ_MATRIX_MATH_H

#include <cstdint>

double VectorDot(const double* u, const double* v, int n);
// out[i] = sum over j of M[i][j] v[j].
void MatrixTimesVector(double* const* M, const double* v, double* out, int r, int c);
// Inverts the n x n matrix M in place by Gauss-Jordan elimination. Returns 1
// on success; 2 when a column has no non-zero element at or below the
// diagonal ("No unique solution exists" on stdout); 0 for a zero pivot
// ("No inverse" on stdout). M is changed only on success.
int32_t MatrixInvert(double* const* M, int n);

void OuterProduct(const double* u, const double* v, int r, int c, double* const* M);
void TransposeMatrix(double* const* A, double* const* B, int r, int c);  // B[j][i] = A[i][j]
void ZeroMatrix(double* const* A, int r, int c);
void CopyMatrix(double* const* A, double* const* B, int r, int c);  // B := A
void FillMatrix(double* const* A, int r, int c, double value);
void FillIntMatrix(int32_t* const* A, int r, int c, int32_t value);
void IdentityMatrix(double* const* A, int n);
void ScaleMatrix(double* const* A, int r, int c, double x);
void AddMatrices(double* const* A, double* const* B, double* const* C, int r, int c);  // C = A + B
void SubtractMatrices(double* const* A, double* const* B, double* const* C, int r,
                      int c);  // C = A - B
// A[i][0..c-2] = B[i][0..c-2], A[i][c-1] = v[i].
void AppendColumn(double* const* A, double* const* B, const double* v, int r, int c);
// A[i][0..c-1] = B[i][0..c-1], A[i][c..2c-1] = I[i][0..c-1].
void AugmentWithMatrix(double* const* A, double* const* B, double* const* I, int r, int c);
void SwapRows(double* const* A, int i, int j, int c);
void ZeroVector(double* v, int n);
void NegateVector(double* v, int n);
void CopyVector(const double* src, double* dst, int n);
void CopyVectorTo(double* dst, const double* src, int n);
void AddVectors(const double* u, const double* v, double* w, int n);       // w = u + v
void SubtractVectors(const double* u, const double* v, double* w, int n);  // w = u - v
void ScaleVector(const double* src, double* dst, int n, double x);         // dst = x src
// In place: v[i] = v[i+1] - v[i] for i < n-1, then v[n-1] = 0.
void VectorDifferences(double* v, int n);
double VectorSum(const double* v, int n);
double VectorSumOfSquares(const double* v, int n);
double MatrixTrace(double* const* A, int n);
// The largest element, starting from 0.0 (so never below 0.0).
double VectorMax(const double* v, int n);
void SortAscending(double* v, int n);
// A[i][i] := 1/A[i][i] in order; stops and returns 0 at the first zero
// element (earlier ones stay inverted), else 1.
int32_t InvertDiagonal(double* const* A, int n);
// 1 * 2 * ... * k for the largest integer k <= x (1.0 when x < 2).
double Factorial(double x);
int32_t Sign(double x);  // 1 when x >= 0, else -1
double AbsoluteValue(double x);
double Tolerance();  // 5e-06

#endif
