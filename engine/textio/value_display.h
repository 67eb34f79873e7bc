// Display of values as text: the result display of statements without a
// semicolon, disp, and one printer per element class. Every element has a
// fixed width that depends only on the context's digit count; the text is
// built in the free part of the data stack and written out at the end of
// each row, or in pieces when a row does not fit.
#pragma once

#include <cstdint>

namespace kvx {

struct EngineContext;

// A line is written out once it comes within this many bytes of the end of
// the line buffer (and whenever the next element might not fit).
inline constexpr int kDisplayFlushMargin = 30;
// Below this much free data space a container shows only its kind.
inline constexpr int kDisplayContainerMinFree = 100;
// ValueSummary writes nothing with less room than this.
inline constexpr int kSummaryMinRoom = 20;
// Longest char row shown in quotes inside a container.
inline constexpr int kOneLineMaxChars = 20;

// Displays the top value on fd in the context's number format; with pop the
// value is removed afterwards (the void marker too). 46 for values that have
// no display, 501 when the host asks to stop, CheckWritableFd's errors.
[[nodiscard]] int ValuePrint(EngineContext* ctx, int32_t fd, bool pop);
[[nodiscard]] int ValuePrintAndPop(EngineContext* ctx, int32_t fd);

// "name =" on fd 1 (or "??? =" for a slot without name), then the top value.
// Unless objects are allowed, an object is refused with 46.
[[nodiscard]] int DisplayNamedResult(EngineContext* ctx, int32_t slot, bool objects_allowed,
                                     bool pop);

// disp(x) or disp(x, fd=n).
[[nodiscard]] int BuiltinDisp(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);

// ---- Printers ----------------------------------------------------------------
// Each writes a rows x columns page (elements row by row) on fd, using the
// `free` bytes at `buffer` as its line buffer.

// re and im (null when real) hold rows * columns doubles each.
[[nodiscard]] int DisplayDoubleMatrix(EngineContext* ctx, int32_t fd, int32_t rows,
                                      int32_t columns, const double* re, const double* im,
                                      int free, char* buffer);
// With `scalar` the one-line form of a 1 x 1 value ("3single"), no end of line.
[[nodiscard]] int DisplaySingleMatrix(EngineContext* ctx, int32_t fd, int32_t rows,
                                      int32_t columns, const float* re, const float* im,
                                      bool scalar, int free, char* buffer);
// Elements of element_size bytes. `tag` appends "int8", "uint16", ... after
// the number; `matrix_form` writes fields and one line per row; `plus_format`
// writes one sign character per element.
[[nodiscard]] int DisplayIntMatrix(EngineContext* ctx, int32_t fd, int element_size,
                                   bool is_unsigned, int32_t rows, int32_t columns,
                                   const uint8_t* data, bool tag, bool matrix_form,
                                   bool plus_format, int free, char* buffer);
[[nodiscard]] int DisplayCharMatrix(EngineContext* ctx, int32_t fd, int32_t rows,
                                    int32_t columns, const char16_t* data, int free,
                                    char* buffer);
[[nodiscard]] int DisplayLogicalMatrix(EngineContext* ctx, int32_t fd, int32_t rows,
                                       int32_t columns, const uint8_t* data, int free,
                                       char* buffer);

// Element kinds of ValueSummary: 1, 2, 4, 8 are integers of that many bytes.
enum SummaryKind : int {
  kSummaryDouble = 0,
  kSummarySingle = 16,
  kSummaryCell = 32,
  kSummaryStructArray = 33,
};

// Appends a one-line description such as "1x2 int8 array" or "1x3 struct
// array (2 fields)"; fields -1 means none. Nothing with less than
// kSummaryMinRoom bytes left.
void ValueSummary(char* buffer, int capacity, int* position, int kind, bool is_unsigned,
                  bool complex, bool logical, bool is_char, int ndims, const uint32_t* dims,
                  int fields);

}  // namespace kvx
