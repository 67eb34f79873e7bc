/*
 * Implements the built-ins for line reads, scans, closing and positioning, and for binary transfer
 * through streams or to and from text and byte arrays. Arguments lie on the engine's stack with
 * the last one on top, so the first of nargin is at depth nargin - 1; results are pushed above the
 * inputs, which are then dropped from beneath. Line input and scanning share one reader, which
 * leaves its partial state on the stack when a stream must wait so that the repeated call
 * continues it. Binary reads and writes share the precision table and use the free data stack as
 * their byte buffer.
 */
#include "engine/textio/file_builtins.h"

#include "engine/core/call_frame.h"
#include "engine/core/context.h"
#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/textio/scan_engine.h"
#include "engine/core/stream.h"

namespace kvx {
namespace {

// The descriptor at depth: an integer real scalar.
int GetFd(EngineContext* ctx, int depth, int32_t* fd) {
  const int e = GetIntScalar(ctx, depth, false, fd);
  // Only the wrong-type code is replaced; other codes pass through unchanged. BuiltinFseek reads
  // its offset through here too, so the offset obeys the same integer rule as a descriptor.
  return e == kErrWrongType ? kErrWrongType46 : e;
}

// Reads one line onto the stack above the inputs (fd at fd_depth, or fd 0
// when -1; the maximum length at n_depth, or none when -1). On 502 the
// buffer stays with a marker of the characters read above it, and the
// resumed call appends to them.
int ReadLineOnTop(EngineContext* ctx, int fd_depth, int n_depth, bool strip_lf) {
  uint32_t already = 0;
  // A marker on top means that this call repeats one that had to wait. The stack is first checked
  // to hold at least one descriptor, since otherwise there is no top value to look at.
  const bool resumed = ctx->descriptor_top >= kDescriptorWords && GetPayloadMarker(ctx, 0, &already);
  int extra = 0;
  if (resumed) {
    PopValue(ctx);
    // With the marker popped, the unfinished buffer still lies above the inputs, so each input is
    // one place deeper than the caller counted.
    extra = 1;
  }
  int32_t fd = kFdStdin;
  if (fd_depth >= 0) {
    if (int e = GetFd(ctx, fd_depth + extra, &fd)) return e;
  }
  double limit = -1;
  if (n_depth >= 0) {
    const int e = GetRealScalar(ctx, n_depth + extra, &limit);
    if (e != kOk) return e == kErrWrongType ? kErrWrongType46 : e;
  }
  char16_t* buffer = nullptr;
  int capacity = kReserveHalfFree;
  if (!resumed) {
    if (int e = ReserveWideTextBuffer(ctx, &capacity, &buffer)) return e;
  } else {
    // The resumed call takes up the block reserved by the first one; its element count is the full
    // capacity, not the number of characters read so far.
    ArrayBlockView v;
    if (!ReadArrayBlock(ctx, 0, &v) || v.kind != kBlockCharArray) return kErrBadArg;
    buffer = reinterpret_cast<char16_t*>(v.elements);
    capacity = static_cast<int>(v.count);
  }
  // The limit covers the whole line, not one pass: with a limit of 10 and 4 characters already
  // read, ReadLineText has room for 6 more. Comparing as doubles before the cast keeps Inf or a
  // huge limit from ever being converted to int.
  if (limit >= 0 && limit < capacity) capacity = static_cast<int>(limit);
  int32_t count = 0;
  const int r = ReadLineText(ctx, fd, strip_lf, buffer, static_cast<int32_t>(already), capacity, &count);
  if (r == kErrWait) {
    // The count includes the characters of earlier passes, so the new marker fully replaces the
    // one popped at the start.
    if (int e = PushPayloadMarker(ctx, static_cast<uint32_t>(count))) return e;
    return kErrWait;
  }
  if (r != kOk) {
    PopValue(ctx);
    return r;
  }
  return FinishWideTextBuffer(ctx, count);
}

// An I/O-control request on the descriptor on top, which is then removed.
int ControlTop(EngineContext* ctx, int32_t request, int32_t argument, int32_t* word,
               uint8_t* flag) {
  int32_t fd = 0;
  if (int e = GetFd(ctx, 0, &fd)) return e;
  const int r = StreamIoControl(ctx, fd, request, argument, word, flag);
  // An I/O error still removes the descriptor, which lets BuiltinFtell put -1 in its place. After
  // other failures the descriptor stays on the stack.
  if (r != kOk && r != kErrIoErr) return r;
  PopValue(ctx);
  return r;
}

}  // namespace

int ReadLineText(EngineContext* ctx, int32_t fd, bool strip_lf, char16_t* buffer,
                 int32_t already, int32_t capacity, int32_t* count) {
  *count = already;
  // Room is a number of characters but also serves as the byte limit of the read, because a byte
  // never yields more than one unit below.
  const int32_t room = capacity - already;
  if (room <= 0) return kOk;
  const TextDecoder decoder = ctx->codec_decode;
  // Without a decoder the bytes land at the first free unit and are widened
  // from the last one down; with one they land far enough up that no
  // decoded unit overtakes a byte not yet decoded.
  uint8_t* bytes = decoder != nullptr
                       ? reinterpret_cast<uint8_t*>(buffer) + capacity + already
                       : reinterpret_cast<uint8_t*>(buffer + already);
  // With a decoder, capacity 10 and already 4, the bytes fill offsets 14 to 19, up to the buffer's
  // end, while units are written from offset 8. After k bytes at most k units are out, ending at 8
  // + 2k, which does not pass 14 + k for k up to 6.
  int32_t got = 0;
  int r = StreamRead(ctx, fd, reinterpret_cast<char*>(bytes), room, 1, &got);
  if (r == kErrEof) {
    r = kOk;
    got = 0;
  }
  // A wait goes on to the conversion below, because bytes that arrived before it must be in the
  // count that the caller saves in its marker.
  if (r != kOk && r != kErrWait) return r;
  int32_t n = already;
  if (decoder == nullptr) {
    for (int32_t i = got - 1; i >= 0; --i) buffer[already + i] = bytes[i];
    n += got;
  } else {
    for (int32_t pos = 0; pos < got;) {
      const int32_t before = pos;
      char16_t u = 0;
      const bool ok = decoder(bytes, &u, &pos, got);
      // A decoder that does not advance would keep the loop here forever, so at least one byte is
      // skipped. A sequence it rejects adds no character.
      if (pos <= before) pos = before + 1;
      if (ok) buffer[n++] = u;
    }
  }
  // The newline is removed only from a completed read, and the test of n keeps an empty line from
  // reading before the buffer.
  if (r == kOk && strip_lf && n > 0 && buffer[n - 1] == u'\n') --n;
  *count = n;
  return r;
}

int BuiltinFgetl(EngineContext* ctx, int nargin, bool strip_lf) {
  if (int e = CheckNotSandboxed(ctx)) return e;
  if (nargin < 1 || nargin > 2) return kErrTooManyArgin;
  // With two inputs the length is on top and the descriptor below it. On a wait the early return
  // leaves inputs, buffer and marker in place, which the repeated call relies on.
  if (int e = ReadLineOnTop(ctx, nargin - 1, nargin == 2 ? 0 : -1, strip_lf)) return e;
  DropValues(ctx, 1, nargin);
  return kOk;
}

int BuiltinFscanf(EngineContext* ctx, int nargin, int nargout) {
  if (int e = CheckNotSandboxed(ctx)) return e;
  if (nargin < 1 || nargin > 2) return kErrTooManyArgin;
  // A first call must have the format text on top. A repeated call has the line reader's marker
  // there instead and is let through, so that ReadLineOnTop can resume.
  if (!IsChar(ctx, 0)) {
    uint32_t w = 0;
    if (!(ctx->descriptor_top >= kDescriptorWords && GetPayloadMarker(ctx, 0, &w)))
      return kErrBadArg;
  }
  if (int e = ReadLineOnTop(ctx, nargin == 2 ? 1 : -1, -1, true)) return e;
  ArrayBlockView line;
  const char16_t* text = nullptr;
  int32_t length = 0;
  if (ReadArrayBlock(ctx, 0, &line) && line.kind == kBlockCharArray) {
    text = reinterpret_cast<const char16_t*>(line.elements);
    length = static_cast<int32_t>(line.count);
  }
  if (int e = CopyValues(ctx, 1, 1)) return e;  // the format, on top of the line
  const int results = nargout < 1 ? 1 : nargout;
  if (int e = ScanEngine(ctx, text, length, results)) return e;
  // From the top the stack now holds the results, the format copy, the line and the inputs, hence
  // nargin + 2 values go from beneath the results. A call with no outputs still keeps one result.
  DropValues(ctx, results, nargin + 2);
  return kOk;
}

int BuiltinFclose(EngineContext* ctx) {
  if (int e = CheckNotSandboxed(ctx)) return e;
  int32_t fd = 0;
  if (IsChar(ctx, 0)) {
    ArrayBlockView v;
    if (!ReadArrayBlock(ctx, 0, &v)) return kErrWrongType46;
    const char16_t* u = reinterpret_cast<const char16_t*>(v.elements);
    // The text must be exactly these three lower-case letters; the length is tested first so that
    // shorter text is not read past its end.
    if (!(v.count == 3 && u[0] == u'a' && u[1] == u'l' && u[2] == u'l')) return kErrUnknownOpt;
    fd = kFdAll;
  } else if (int e = GetFd(ctx, 0, &fd)) {
    return e;
  }
  if (int e = StreamClose(ctx, fd)) return e;
  PopValue(ctx);
  return kOk;
}

int BuiltinFseek(EngineContext* ctx, int nargin, int nargout) {
  if (int e = CheckNotSandboxed(ctx)) return e;
  if (nargin < 1 || nargin > 3) return kErrTooManyArgin;
  int32_t request = kIocSeekSet;
  if (nargin == 3) {
    ArrayBlockView v;
    // Only the first letter decides the origin, so 'b' and 'bof' are the same. Empty text has no
    // first letter and is refused.
    if (!IsChar(ctx, 0) || !ReadArrayBlock(ctx, 0, &v) || v.count == 0) return kErrUnknownOpt;
    const char16_t first = reinterpret_cast<const char16_t*>(v.elements)[0];
    if (first == u'b') request = kIocSeekSet;
    else if (first == u'c') request = kIocSeekCur;
    else if (first == u'e') request = kIocSeekEnd;
    else return kErrUnknownOpt;
  }
  int32_t offset = 0;
  if (nargin >= 2) {
    // With three inputs the origin is at depth 0, the offset at 1 and the descriptor at 2. With
    // one input, as from BuiltinFrewind, the offset stays 0 and the request is a seek from the
    // start.
    if (int e = GetFd(ctx, nargin - 2, &offset)) return e;
  }
  int32_t fd = 0;
  if (int e = GetFd(ctx, nargin - 1, &fd)) return e;
  const int r = StreamIoControl(ctx, fd, request, offset, nullptr, nullptr);
  // An I/O error is turned into the result -1 rather than a failed call; other errors return with
  // the inputs still in place.
  if (r != kOk && r != kErrIoErr) return r;
  DropValues(ctx, 0, nargin);
  if (nargout == 1) return PushReal(ctx, r == kOk ? 0 : -1);
  if (nargout == -1) return PushVoid(ctx);
  return kOk;
}

int BuiltinFrewind(EngineContext* ctx) { return BuiltinFseek(ctx, 1, 0); }

int BuiltinFtell(EngineContext* ctx) {
  if (int e = CheckNotSandboxed(ctx)) return e;
  int32_t word = 0;
  const int r = ControlTop(ctx, kIocTell, 0, &word, nullptr);
  if (r != kOk && r != kErrIoErr) return r;
  return PushReal(ctx, r == kOk ? word : -1);
}

int BuiltinFeof(EngineContext* ctx) {
  if (int e = CheckNotSandboxed(ctx)) return e;
  uint8_t flag = 0;
  const int r = ControlTop(ctx, kIocEof, 0, nullptr, &flag);
  if (r != kOk) return r;
  return PushLogical(ctx, flag);
}

int BuiltinFflush(EngineContext* ctx) {
  if (int e = CheckNotSandboxed(ctx)) return e;
  return ControlTop(ctx, kIocFlush, 0, nullptr, nullptr);
}

int BuiltinClc(EngineContext* ctx, int nargin) {
  // Without an input there is no descriptor for ControlTop to read and pop, so standard output is
  // addressed directly.
  if (nargin == 0) return StreamIoControl(ctx, kFdStdout, kIocClear, 0, nullptr, nullptr);
  return ControlTop(ctx, kIocClear, 0, nullptr, nullptr);
}

}  // namespace kvx

#include <cstring>

#include "engine/core/value_convert.h"

namespace kvx {
namespace {

struct PrecisionEntry {
  const char* name;
  uint32_t size;
  bool is_unsigned;
  bool is_char;
  bool is_float;
};
constexpr PrecisionEntry kPrecisions[] = {
    {"int8", 1, false, false, false},   {"int16", 2, false, false, false},
    {"int32", 4, false, false, false},  {"int64", 8, false, false, false},
    {"uint8", 1, true, false, false},   {"uint16", 2, true, false, false},
    {"uint32", 4, true, false, false},  {"uint64", 8, true, false, false},
    {"char", 1, false, true, false},    {"uchar", 1, true, true, false},
    {"single", 4, false, false, true},  {"double", 8, false, false, true},
};

}  // namespace

int LookupPrecision(EngineContext* ctx, PrecisionInfo* out) {
  ArrayBlockView v;
  if (!IsChar(ctx, 0) || !ReadArrayBlock(ctx, 0, &v)) return kErrWrongType46;
  const char16_t* u = reinterpret_cast<const char16_t*>(v.elements);
  char name[16] = {};
  // At most 15 characters pass, so the zero-filled array keeps a terminator for strlen.
  if (v.count >= static_cast<int64_t>(sizeof name)) return kErrUnknownOpt;
  for (int64_t i = 0; i < v.count; ++i) {
    // A zero unit would end the name early and a non-ASCII one would change when narrowed, so both
    // are refused.
    if (u[i] == 0 || u[i] > 127) return kErrUnknownOpt;
    name[i] = static_cast<char>(u[i]);
  }
  PrecisionInfo p;
  const char* base = name;
  if (*base == '*') {
    p.star = true;
    ++base;
  }
  size_t len = std::strlen(base);
  bool big = false;
  // The suffix gives the byte order: for "*int32;b" the star is already skipped, big becomes true
  // and len drops from 7 to 5, leaving "int32". Without a suffix the order is little-endian.
  if (len >= 2 && base[len - 2] == ';' && (base[len - 1] == 'l' || base[len - 1] == 'b')) {
    big = base[len - 1] == 'b';
    len -= 2;
  }
  for (const PrecisionEntry& e : kPrecisions) {
    // The lengths must agree because base still carries any suffix beyond len, and because a mere
    // prefix such as "int" must not match "int8".
    if (std::strlen(e.name) != len || std::strncmp(e.name, base, len) != 0) continue;
    p.size = e.size;
    p.is_unsigned = e.is_unsigned;
    p.is_char = e.is_char;
    p.is_float = e.is_float;
    // A single byte has no order, so the suffix is accepted but has no effect on one-byte
    // precisions.
    p.big_endian = big && e.size > 1;
    *out = p;
    return kOk;
  }
  return kErrUnknownOpt;
}

int BuiltinFwrite(EngineContext* ctx, int kind, int nargin) {
  // Kind 'f' takes a descriptor and the data, the other kinds the data alone. One further input,
  // on top, is the precision.
  const int data_inputs = kind == 'f' ? 2 : 1;
  if (kind == 'f') {
    if (int e = CheckNotSandboxed(ctx)) return e;
  }
  if (nargin < data_inputs || nargin > data_inputs + 1) return kErrTooManyArgin;
  // Every check that can fail on the inputs comes before the data is
  // converted in place: a failed call leaves its inputs as they were, so
  // that the wrong-type retry does not convert them back and run it again.
  int32_t fd = 0;
  if (kind == 'f') {
    if (int e = GetFd(ctx, nargin - 1, &fd)) return e;
  }
  PrecisionInfo p;
  if (nargin > data_inputs) {
    if (int e = LookupPrecision(ctx, &p)) return e;
    PopValue(ctx);
  }
  // The data on top, converted in place to the precision's class.
  int e = p.is_float ? ConvertToDoubleOrSingle(ctx, 0, p.size == 4, nullptr)
                     : ConvertToIntClass(ctx, 0, static_cast<int32_t>(p.size), p.is_unsigned, false);
  if (e != kOk) return e == kErrWrongType ? kErrWrongType46 : e;
  int64_t count = 0;
  DimsOut dims;
  dims.count = &count;
  const uint8_t* elements = nullptr;
  if (p.is_float && p.size == 8) {
    double* re = nullptr;
    double* im = nullptr;
    if ((e = GetRealArray(ctx, 0, dims, &re, &im))) return e;
    elements = reinterpret_cast<const uint8_t*>(re);
  } else if (p.is_float) {
    float* re = nullptr;
    float* im = nullptr;
    if ((e = GetSingleArray(ctx, 0, dims, &re, &im))) return e;
    elements = reinterpret_cast<const uint8_t*>(re);
  } else {
    int32_t size = 0;
    bool is_unsigned = false;
    uint8_t* data = nullptr;
    if ((e = GetIntArray(ctx, 0, dims, &size, &is_unsigned, &data))) return e;
    elements = data;
  }
  const int64_t n = count * p.size;
  if (n > kMaxIntArrayElements) return kErrDataOverflow;
  // The bytes in the free data stack (or in the result row), element by
  // element in the precision's byte order.
  uint8_t* out = nullptr;
  char16_t* chars = nullptr;
  if (kind == 'f') {
    int64_t free_bytes = 0;
    uint64_t* top = nullptr;
    GetFreeDataSpace(ctx, &free_bytes, &top);
    if (n > free_bytes) return kErrDataOverflow;
    out = reinterpret_cast<uint8_t*>(top);
  } else if (kind == 's') {
    if ((e = PushCharRow(ctx, static_cast<int32_t>(n), &chars))) return e;
  } else {
    const int32_t d[2] = {n == 0 ? 0 : 1, static_cast<int32_t>(n)};
    // Empty data gives an empty value and leaves out null; the copy loop then makes no passes.
    if (n == 0) {
      if ((e = PushEmpty(ctx))) return e;
    } else if ((e = PushIntArray(ctx, 2, d, 1, true, &out))) {
      return e;
    }
  }
  // i counts output bytes. For a 4-byte big-endian precision, output bytes 4 to 7 belong to
  // element 1 and are taken from source bytes 7, 6, 5 and 4.
  for (int64_t i = 0; i < n; ++i) {
    const int64_t el = i / p.size, b = i % p.size;
    const uint8_t byte = elements[el * p.size + (p.big_endian ? p.size - 1 - b : b)];
    // Text output stores one byte per 16-bit character, so a double becomes eight characters.
    if (chars != nullptr) chars[i] = byte;
    else if (out != nullptr) out[i] = byte;
  }
  if (kind == 'f') {
    // The bytes lie in free stack space that no value owns, so they must be written out before
    // anything is pushed over them.
    if ((e = StreamWrite(ctx, fd, reinterpret_cast<const char*>(out), static_cast<int32_t>(n))))
      return e;
    DropValues(ctx, 0, 2);
    // The result counts elements, not bytes: three doubles send 24 bytes and return 3.
    return PushReal(ctx, static_cast<double>(count));
  }
  DropValues(ctx, 1, 1);
  return kOk;
}

}  // namespace kvx

#include <algorithm>
#include <cmath>

#include "engine/core/arg_signature.h"

namespace kvx {

int BuiltinFread(EngineContext* ctx, bool from_text, int nargin, int nargout) {
  if (!from_text) {
    if (int e = CheckNotSandboxed(ctx)) return e;
  }
  if (CheckArgs(ctx, nargin, nullptr) != kOk) return kErrWrongType46;
  if (nargin > 3) return kErrTooManyArgin;
  if (nargout > 2) return kErrTooManyArgout;
  if (nargin < 1) return kErrTooFewArgin;
  PrecisionInfo p;
  if (nargin == 3) {
    if (int e = LookupPrecision(ctx, &p)) return e;
  }
  // Size: everything, n elements (n x 1), or m x n with m possibly Inf.
  bool all = true;
  bool have_cols = false;
  int64_t rows = 0, cols = 1;
  if (nargin >= 2) {
    int32_t r = 0, c = 0;
    double* re = nullptr;
    if (int e = GetMatrix(ctx, nargin - 2, &r, &c, &re, nullptr)) return e;
    // Only the number of size elements matters, not their orientation. An empty size leaves the
    // request at everything.
    const int64_t k = int64_t{r} * c;
    if (k > 2) return kErrBadSize;
    // Counts past what the data stack could ever hold are kept at that
    // bound, so that the size's product cannot overflow: such a read is
    // refused as one that does not fit.
    constexpr double kMaxCount = INT32_MAX;
    // A first element of Inf or NaN keeps all set, so the row count is worked out from the bytes
    // received.
    if (k >= 1 && std::isfinite(re[0])) {
      if (re[0] < 0) return kErrOutOfRangeArg;
      rows = static_cast<int64_t>(std::min(re[0], kMaxCount));
      all = false;
    }
    if (k == 2) {
      if (!std::isfinite(re[1]) || re[1] < 0) return kErrOutOfRangeArg;
      cols = static_cast<int64_t>(std::min(re[1], kMaxCount));
      have_cols = true;
    }
  }
  int64_t got = 0;
  // The input bytes are placed where the result's elements will lie, so the later push with a null
  // data pointer can build the value around them. The double matrix needs no array header in
  // front; the other classes do.
  const int header = p.is_float && p.size == 8 ? 0 : static_cast<int>(ArrayHeaderBytes(2));
  if (nargout == 2) {
    // The place for the count is pushed before the free space is measured, since a later push
    // would land on the bytes read. Its value is filled in at the end.
    if (int e = PushReal(ctx, 0)) return e;
  }
  const int src = nargin - 1 + (nargout == 2 ? 1 : 0);
  int64_t free_bytes = 0;
  uint64_t* top = nullptr;
  GetFreeDataSpace(ctx, &free_bytes, &top);
  uint8_t* bytes = reinterpret_cast<uint8_t*>(top) + header;
  // The header and the descriptor of the result still have to fit after the read, so their space
  // is held back.
  const int64_t capacity = free_bytes - header - 8 * kDescriptorWords;
  // A request for no elements does not touch the source at all and ends in an empty result.
  if ((!all && rows == 0) || cols == 0) {
    rows = 0;
  } else {
    const int64_t asked = rows * cols;  // each below 2^31
    // A request of 100000 x 100000 is 10^10 elements, so want becomes one more than INT32_MAX and
    // the next test refuses it.
    const int64_t want = all ? capacity : asked > INT32_MAX ? int64_t{INT32_MAX} + 1 : asked * p.size;
    if (want > capacity || want > INT32_MAX) return kErrDataOverflow;
    if (from_text) {
      const uint8_t* in = nullptr;
      int64_t n = 0;
      DimsOut d;
      d.count = &n;
      int32_t size = 0;
      bool is_unsigned = false;
      uint8_t* data = nullptr;
      if (IsChar(ctx, src)) {
        ArrayBlockView v;
        if (!ReadArrayBlock(ctx, src, &v)) return kErrWrongType;
        // Text supplies one byte per character, the first of each 16-bit unit.
        for (int64_t i = 0; i < v.count && i < want; ++i) bytes[i] = v.elements[2 * i];
        got = std::min<int64_t>(v.count, want);
      } else if (GetIntArray(ctx, src, d, &size, &is_unsigned, &data) == kOk && size == 1 &&
                 is_unsigned && !IsLogical(ctx, src)) {
        in = data;
        got = std::min<int64_t>(n, want);
        std::memmove(bytes, in, static_cast<size_t>(got));
      } else {
        return kErrWrongType;
      }
    } else {
      int32_t fd = 0;
      if (int e = GetFd(ctx, src, &fd)) return e;
      (void)StreamIoControl(ctx, fd, kIocBeforeRead, 0, nullptr, nullptr);
      int32_t n = 0;
      int r = StreamRead(ctx, fd, reinterpret_cast<char*>(bytes), static_cast<int32_t>(want), 0, &n);
      // A wait counts as success with whatever has arrived, possibly nothing. The end of input is
      // an error only when no byte came before it.
      if (r == kErrWait || (r == kErrEof && n > 0)) r = kOk;
      if (r != kOk) return r;
      got = n;
      // When an unlimited read fills the whole space, there is no telling whether more data
      // follows, so it is refused rather than cut short.
      if (all && got == want) return kErrDataOverflow;
    }
    // The rows follow from what arrived, and a remainder is dropped: 10 bytes of uint8 with size
    // [Inf 3] give 3 rows, use 9 bytes and lose one.
    rows = got / (p.size * cols);
  }
  const int64_t elements = rows * cols;
  // Characters read without a column count form a row instead of a column, so 5 bytes give 1 x 5
  // text.
  if (!have_cols && p.is_char && p.star) {
    cols = elements;
    rows = elements > 0 ? 1 : 0;
  }
  if (p.big_endian) {
    for (int64_t el = 0; el < elements; ++el)
      for (uint32_t b = 0; b < p.size / 2; ++b)
        std::swap(bytes[el * p.size + b], bytes[el * p.size + p.size - 1 - b]);
  }
  const int32_t dims[2] = {static_cast<int32_t>(rows), static_cast<int32_t>(cols)};
  int e = kOk;
  if (elements == 0) {
    e = PushEmpty(ctx);
  } else if (p.is_char && p.star) {
    char16_t* units = nullptr;
    if ((e = PushCharArray(ctx, 2, dims, &units))) return e;
    uint8_t* raw = reinterpret_cast<uint8_t*>(units);
    // The bytes are widened within the same memory, from the last one down: unit 1 covers bytes 2
    // and 3, so going upward would destroy byte 2 before it was read.
    for (int64_t i = elements - 1; i >= 0; --i) {
      const char16_t u = raw[i];
      std::memcpy(raw + 2 * i, &u, sizeof u);
    }
  } else if (p.is_float && p.size == 8) {
    e = PushMatrix(ctx, dims[0], dims[1], nullptr, nullptr);
  } else if (p.is_float) {
    e = PushSingleArray(ctx, 2, dims, nullptr, nullptr);
  } else {
    e = PushIntArray(ctx, 2, dims, static_cast<int32_t>(p.size), p.is_unsigned, nullptr);
  }
  if (e != kOk) return e;
  // Without the star the result becomes double, whatever class was read. Doubles and empty results
  // need no conversion.
  if (!p.star && elements > 0 && !(p.is_float && p.size == 8)) {
    if ((e = ConvertToDoubleOrSingle(ctx, 0, false, nullptr))) return e;
  }
  if (nargout == 2) {
    const double c = static_cast<double>(elements);
    // The data lies on top and the count beneath it, so the placeholder is at depth 1.
    std::memcpy(ValueData(ctx, 1), &c, sizeof c);
  }
  DropValues(ctx, nargout == 2 ? 2 : 1, nargin);
  return kOk;
}

}  // namespace kvx

namespace kvx {

int BuiltinFionread(EngineContext* ctx, int nargin, int, uintptr_t) {
  if (int e = CheckNotSandboxed(ctx)) return e;
  if (nargin != 1) return kErrTooManyArgin;
  int32_t fd = 0;
  if (int e = GetFd(ctx, 0, &fd)) return e;
  int32_t available = 0;
  int r = StreamIoControl(ctx, fd, kIocBytesAvailable, 0, &available, nullptr);
  // The fallback moves the stream to its end and back: from position 10 in a stream of 25 bytes it
  // finds 15. The steps are chained, so the first failure stops the rest and its code is the one
  // judged below.
  if (r == kErrNotSupported) {
    int32_t here = 0, end = 0;
    r = StreamIoControl(ctx, fd, kIocTell, 0, &here, nullptr);
    if (r == kOk) r = StreamIoControl(ctx, fd, kIocSeekEnd, 0, nullptr, nullptr);
    if (r == kOk) r = StreamIoControl(ctx, fd, kIocTell, 0, &end, nullptr);
    if (r == kOk) r = StreamIoControl(ctx, fd, kIocSeekSet, here, nullptr, nullptr);
    available = end - here;
  }
  if (r != kOk && r != kErrIoErr) return r;
  PopValue(ctx);
  return PushReal(ctx, r == kOk ? available : -1);
}

}  // namespace kvx
