// The callback table handed to old-style extension modules
// (extension_callbacks.h): their arguments read as matrices, texts, scalars,
// arrays and value handles, results pushed, text written, errors raised,
// deferred calls packed, typed blocks and option fields; and the call of an
// extension function whose status becomes the engine's result. Entry points:
// FillExtensionCallbacks and CallExtensionFunction, called by the extension
// loader and its handles (host/extension_loader.cpp, extension_handles.cpp).
#include "host/extension_callbacks.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/core/blocks.h"
#include "engine/core/containers.h"
#include "engine/core/engine_services.h"
#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/interruption.h"
#include "engine/core/name_table.h"
#include "engine/core/stack_ops.h"
#include "engine/core/stream.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/value_format.h"
#include "engine/core/values.h"

namespace kvx {
namespace {

constexpr int32_t kChannelOut = 1;
constexpr int32_t kChannelIn = 0;
constexpr size_t kFieldNameBytes = 32;  // a field name given to an extension, its NUL included

EngineContext* Engine(const ExtensionCallbacks* t) {
  return static_cast<EngineContext*>(t->engine);
}

// A failing callback: the code goes into the status word.
int32_t Fail(ExtensionCallbacks* t, int code) {
  t->status = code;
  return 0;
}
int32_t Result(ExtensionCallbacks* t, int code) { return code == kOk ? 1 : Fail(t, code); }
// The same for checks that answer true or false.
bool Refuse(ExtensionCallbacks* t, int code) {
  t->status = code;
  return false;
}

// Depth of argument i (from 1) below the outputs pushed so far.
bool ArgDepth(ExtensionCallbacks* t, int32_t i, int32_t* depth) {
  if (i < 1 || i > t->nargin) return Refuse(t, kErrTooFewArgin);
  *depth = t->nargin + t->pushed - i;
  return true;
}

// The scratch area is the free data space when a call starts.
void ResetScratch(ExtensionCallbacks* t) {
  int64_t bytes = 0;
  uint64_t* top = nullptr;
  GetFreeDataSpace(Engine(t), &bytes, &top);
  t->scratch = reinterpret_cast<uint8_t*>(top);
  t->scratch_left = static_cast<int32_t>(std::clamp<int64_t>(bytes, 0, INT32_MAX));
}

// A value was just pushed: its data moves the scratch area's start behind
// it, or, reaching into bytes already handed out, the push is undone (3).
int PushedValue(ExtensionCallbacks* t, int rc) {
  if (rc != kOk) return rc;
  uint64_t* top = nullptr;
  GetFreeDataSpace(Engine(t), nullptr, &top);
  const auto* end = reinterpret_cast<uint8_t*>(top);
  if (end > t->scratch + t->scratch_left) {
    DropValues(Engine(t), 0, 1);
    return kErrDataOverflow;
  }
  if (end > t->scratch) {
    t->scratch_left -= static_cast<int32_t>(end - t->scratch);
    t->scratch = const_cast<uint8_t*>(end);
  }
  ++t->pushed;
  return kOk;
}

// Pushes are refused while a text buffer is open.
bool MayPush(ExtensionCallbacks* t) { return t->text_length < 0 || Refuse(t, kErrIllegal); }

int32_t GetArgMatrix(ExtensionCallbacks* t, int32_t i, int32_t* rows, int32_t* cols, double** re,
                     double** im) {
  int32_t depth = 0;
  if (!ArgDepth(t, i, &depth)) return 0;
  if (!IsPlainMatrix(Engine(t), depth)) return Fail(t, kErrWrongType);
  return Result(t, GetMatrix(Engine(t), depth, rows, cols, re, im));
}

int32_t GetArgText(ExtensionCallbacks* t, int32_t i, char** text, int32_t* length) {
  int32_t depth = 0;
  if (!ArgDepth(t, i, &depth)) return 0;
  int n = 0;
  const int rc = GetText(Engine(t), depth, text, &n);
  if (rc == kOk && length != nullptr) *length = n;
  return Result(t, rc);
}

// An element of type T at p as a double.
template <typename T>
double LoadAs(const uint8_t* p) {
  T x;
  std::memcpy(&x, p, sizeof x);
  return static_cast<double>(x);
}

// A 1 x 1 value of any numeric class as doubles.
int32_t GetArgScalar(ExtensionCallbacks* t, int32_t i, double* re, double* im) {
  int32_t depth = 0;
  if (!ArgDepth(t, i, &depth)) return 0;
  EngineContext* ctx = Engine(t);
  double r = 0, m = 0;
  if (IsPlainMatrix(ctx, depth)) {
    const int rc = GetComplexScalar(ctx, depth, &r, &m);
    if (rc != kOk) return Fail(t, rc == kErrWrongType ? kErrWrongType46 : rc);
  } else {
    ArrayBlockView v;
    if (!ReadArrayBlock(ctx, depth, &v) || v.kind != kBlockNumericArray)
      return Fail(t, kErrWrongType46);
    if (v.count != 1) return Fail(t, kErrNonScalarArg);
    const uint8_t* p = v.elements;
    switch (v.cls) {
      case kClassDoubleComplex:
        m = LoadAs<double>(p + 8);
        [[fallthrough]];
      case kClassDouble:
        r = LoadAs<double>(p);
        break;
      case kClassSingleComplex:
        m = LoadAs<float>(p + 4);
        [[fallthrough]];
      case kClassSingle:
        r = LoadAs<float>(p);
        break;
      case kClassInt8:
        r = LoadAs<int8_t>(p);
        break;
      case kClassInt16:
        r = LoadAs<int16_t>(p);
        break;
      case kClassInt32:
        r = LoadAs<int32_t>(p);
        break;
      case kClassInt64:
        r = LoadAs<int64_t>(p);
        break;
      case kClassUint8:
        r = LoadAs<uint8_t>(p);
        break;
      case kClassUint16:
        r = LoadAs<uint16_t>(p);
        break;
      case kClassUint32:
        r = LoadAs<uint32_t>(p);
        break;
      case kClassUint64:
        r = LoadAs<uint64_t>(p);
        break;
      default:
        return Fail(t, kErrWrongType46);
    }
  }
  if (re != nullptr) *re = r;
  if (im != nullptr) *im = m;
  return 1;
}

int32_t PushMatrixCb(ExtensionCallbacks* t, int32_t rows, int32_t cols, double** re, double** im) {
  if (!MayPush(t)) return 0;
  double* r = nullptr;
  double* m = nullptr;
  const int rc =
      PushedValue(t, PushMatrix(Engine(t), rows, cols, &r, im != nullptr ? &m : nullptr));
  if (rc != kOk) return Fail(t, rc);
  if (re != nullptr) *re = r;
  if (im != nullptr) *im = m;
  return 1;
}

int32_t PushComplexCb(ExtensionCallbacks* t, double re, double im) {
  if (!MayPush(t)) return 0;
  return Result(t, PushedValue(t, PushComplex(Engine(t), re, im)));
}

int32_t PushLogicalCb(ExtensionCallbacks* t, int32_t flag) {
  if (!MayPush(t)) return 0;
  return Result(t, PushedValue(t, PushLogical(Engine(t), flag != 0 ? 1 : 0)));
}

int32_t BeginText(ExtensionCallbacks* t, int32_t length, char** data) {
  if (!MayPush(t)) return 0;
  int capacity = length;
  char* buffer = nullptr;
  const int rc = PushedValue(t, ReserveTextBuffer(Engine(t), &capacity, &buffer));
  if (rc != kOk) return Fail(t, rc);
  t->text_length = capacity;
  t->text_capacity = capacity;
  if (data != nullptr) *data = buffer;
  return 1;
}

// The extension may lower the length; it never grows past the reservation.
int32_t EndText(ExtensionCallbacks* t) {
  if (t->text_length < 0) return Fail(t, kErrIllegal);
  const int length = std::min(t->text_length, t->text_capacity);
  t->text_length = -1;
  return Result(t, FinishTextBuffer(Engine(t), length));
}

void* AllocScratch(ExtensionCallbacks* t, int32_t n) {
  if (n < 0 || n > t->scratch_left) {
    t->status = kErrDataOverflow;
    return nullptr;
  }
  t->scratch_left -= n;
  t->status = kOk;
  return t->scratch + t->scratch_left;
}

int32_t PrintLine(ExtensionCallbacks* t, const char* text) {
  EngineContext* ctx = Engine(t);
  if (text != nullptr) {
    if (int rc = StreamWrite(ctx, kChannelOut, text, static_cast<int32_t>(std::strlen(text))))
      return rc;
  }
  return StreamWriteEol(ctx, kChannelOut);
}

// Line mode (not on channels 4 and 5) writes each LF as the channel's end
// of line.
int32_t WriteText(ExtensionCallbacks* t, int32_t channel, const char* text, int32_t length,
                  int32_t line_mode) {
  EngineContext* ctx = Engine(t);
  if (text == nullptr)
    length = 0;
  else if (length < 0)
    length = static_cast<int32_t>(std::strlen(text));
  if (line_mode == 0 || channel == 4 || channel == 5)
    return Result(t, StreamWrite(ctx, channel, text, length));
  int32_t start = 0;
  while (start < length) {
    const void* lf = std::memchr(text + start, '\n', static_cast<size_t>(length - start));
    const int32_t end =
        lf != nullptr ? static_cast<int32_t>(static_cast<const char*>(lf) - text) : length;
    if (int rc = StreamWrite(ctx, channel, text + start, end - start)) return Fail(t, rc);
    if (lf == nullptr) break;
    if (int rc = StreamWriteEol(ctx, channel)) return Fail(t, rc);
    start = end + 1;
  }
  return 1;
}

int32_t RaiseError(ExtensionCallbacks* t, const char* id, const char* message) {
  const int rc = RaiseErrorById(Engine(t), id != nullptr ? id : "",
                                id != nullptr ? static_cast<int>(std::strlen(id)) : 0,
                                message != nullptr ? message : "",
                                message != nullptr ? static_cast<int>(std::strlen(message)) : 0);
  return Fail(t, rc);
}

int32_t CheckAbort(ExtensionCallbacks* t) {
  return PollInterrupt(Engine(t)) ? Fail(t, kErrHalted) : 1;
}

int32_t PushEmptyListCb(ExtensionCallbacks* t) {
  if (!MayPush(t)) return 0;
  return Result(t, PushedValue(t, PushEmptyList(Engine(t))));
}

int32_t PushEmptyStructCb(ExtensionCallbacks* t) {
  if (!MayPush(t)) return 0;
  return Result(t, PushedValue(t, PushEmptyStruct(Engine(t))));
}

// Moves the top output into the output below it; the container must be one
// of the extension's own outputs, never an input.
int32_t MoveTopInto(ExtensionCallbacks* t, const char* name) {
  if (!MayPush(t)) return 0;
  if (t->pushed < 2) return Fail(t, kErrIllegal);
  const int rc = name == nullptr
                     ? AppendListElement(Engine(t), 0)
                     : PackList(Engine(t), 1, true, name, static_cast<int>(std::strlen(name)));
  --t->pushed;  // the top value is gone either way
  return Result(t, rc);
}
int32_t AppendListElementCb(ExtensionCallbacks* t) { return MoveTopInto(t, nullptr); }
int32_t AddStructField(ExtensionCallbacks* t, const char* name) {
  return MoveTopInto(t, name != nullptr ? name : "");
}

// A list of structs on top becomes one struct array; with dims, the
// container on top takes them.
int32_t ReshapeTopCb(ExtensionCallbacks* t, int32_t ndims, const int32_t* dims) {
  if (!MayPush(t)) return 0;
  if (t->pushed < 1) return Fail(t, kErrIllegal);
  EngineContext* ctx = Engine(t);
  if (IsList(ctx, 0)) {
    int32_t count = 0;
    ElementHeader* first = nullptr;
    if (int rc = GetContainerDims(ctx, 0, 'c', nullptr, nullptr, &count, nullptr, &first))
      return Fail(t, rc);
    bool structs = count > 0;
    const auto* p = reinterpret_cast<const uint64_t*>(first);
    for (int32_t k = 0; k < count && structs; ++k, p = NextElement(p)) {
      const ElementHeader e = ReadHeader(p);
      structs = IsContainerValue(e) &&
                (e.aux == kContainerStruct || e.aux == kContainerStructArray);
    }
    if (structs) {
      if (int rc = ListToStructArray(ctx)) return Fail(t, rc);
    }
  }
  if (ndims <= 0 || dims == nullptr) return 1;
  if (ndims > kMaxContainerDims) return Fail(t, kErrOutOfRangeArg);
  return Result(t, ReshapeList(ctx, ndims, dims));
}

int32_t FinishOutputsCb(ExtensionCallbacks* t) {
  ReverseValues(Engine(t), t->pushed);
  t->outputs_turned = !t->outputs_turned;
  return 1;
}

// ---- Value handles: a descriptor (a stack descriptor or the same three
// words at the start of an element header) and the value's data.

ValueDescriptor HandleDescriptor(const ExtensionValueHandle* h) {
  ValueDescriptor d;
  std::memcpy(&d, h->descriptor, sizeof d);
  return d;
}

void MakeHandle(const void* descriptor, void* data, ExtensionValueHandle* h) {
  h->descriptor = const_cast<void*>(descriptor);
  h->data = data;
  const ValueDescriptor d = HandleDescriptor(h);
  h->kind = 0;
  if (IsPlainValue(d) ||
      (IsBlockValue(d) && d.aux >= kBlockNumericArray && d.aux <= kBlockLogicalArray)) {
    h->kind = 1;
  } else if (IsContainerValue(d)) {
    h->kind = d.aux == kContainerList || d.aux == kContainerCell ? 2
              : d.aux == kContainerStruct                        ? 3
              : d.aux == kContainerStructArray                   ? 4
                                                                 : 0;
  }
}

// A handle of the element whose header is at p.
void ElementHandle(const uint64_t* p, ExtensionValueHandle* h) {
  MakeHandle(p, const_cast<uint64_t*>(p) + kElementHeaderWords, h);
}

int32_t GetArgHandle(ExtensionCallbacks* t, int32_t i, ExtensionValueHandle* out) {
  int32_t depth = 0;
  if (!ArgDepth(t, i, &depth)) return 0;
  if (out == nullptr) return Fail(t, kErrIllegal);
  MakeHandle(DescriptorWordsAt(Engine(t), depth), ValueData(Engine(t), depth), out);
  return 1;
}

// An array's shape, element size and type; a plain matrix's two dims are
// written into scratch.
int32_t GetHandleArray(ExtensionCallbacks* t, const ExtensionValueHandle* h, int32_t* ndims,
                       int32_t** dims, int32_t* element_size, int32_t* type, void** data) {
  if (h == nullptr || h->kind != 1) return Fail(t, kErrWrongType);
  const ValueDescriptor d = HandleDescriptor(h);
  int32_t n = 2, size = 8, code = KVX_EXT_REAL;
  int32_t* dim_words = nullptr;
  void* elements = h->data;
  ArrayBlockView v;
  if (ReadArrayBlockAt(d, static_cast<uint8_t*>(h->data), &v)) {
    n = static_cast<int32_t>(v.ndims);
    dim_words = reinterpret_cast<int32_t*>(v.header + 8);
    elements = v.elements;
    size = v.kind == kBlockCharArray      ? 2
           : v.kind == kBlockLogicalArray ? 1
                                          : ClassElementBytes(v.cls);
    code = v.kind == kBlockCharArray                                      ? KVX_EXT_CHAR
           : v.kind == kBlockLogicalArray                                 ? KVX_EXT_LOGICAL
           : v.cls == kClassDoubleComplex || v.cls == kClassSingleComplex ? KVX_EXT_COMPLEX
           : IsDoubleClass(v.cls) || IsSingleClass(v.cls)                 ? KVX_EXT_REAL
           : (v.cls & kClassUnsignedBit) != 0                             ? KVX_EXT_UNSIGNED
                                                                          : KVX_EXT_SIGNED;
  } else {
    dim_words = static_cast<int32_t*>(AllocScratch(t, 2 * sizeof(int32_t)));
    if (dim_words == nullptr) return 0;
    uint32_t two[2] = {0, 0};
    PlainDims(d, two);
    std::memcpy(dim_words, two, sizeof two);
    if (IsComplexValue(d)) code = KVX_EXT_COMPLEX;
  }
  if (ndims != nullptr) *ndims = n;
  if (dims != nullptr) *dims = dim_words;
  if (element_size != nullptr) *element_size = size;
  if (type != nullptr) *type = code;
  if (data != nullptr) *data = elements;
  return 1;
}

// The same for argument i.
int32_t GetArgArray(ExtensionCallbacks* t, int32_t i, int32_t* ndims, int32_t** dims,
                    int32_t* element_size, int32_t* type, void** data) {
  ExtensionValueHandle h;
  return GetArgHandle(t, i, &h) && GetHandleArray(t, &h, ndims, dims, element_size, type, data);
}

// The shape of a container handle of one of the kinds given; its first
// element (after any dims element).
bool ContainerShape(ExtensionCallbacks* t, const ExtensionValueHandle* h, int kind_a, int kind_b,
                    int32_t* count, int32_t* fields, const uint64_t** first) {
  if (h == nullptr || (h->kind != kind_a && h->kind != kind_b)) return Refuse(t, kErrWrongType);
  const ValueDescriptor d = HandleDescriptor(h);
  ElementHeader* e = nullptr;
  if (int rc = GetContainerShape(Engine(t), &d, h->data, 0, nullptr, nullptr, count, fields, &e))
    return Refuse(t, rc);
  *first = reinterpret_cast<const uint64_t*>(e);
  return true;
}

// The element k (from 0) after the first.
const uint64_t* ElementAt(const uint64_t* first, int32_t k) {
  while (k-- > 0) first = NextElement(first);
  return first;
}

int32_t GetHandleLength(ExtensionCallbacks* t, const ExtensionValueHandle* h, int32_t* out) {
  int32_t count = 0, fields = 0;
  const uint64_t* first = nullptr;
  if (h != nullptr && h->kind == 4) {
    if (!ContainerShape(t, h, 4, 4, &count, &fields, &first)) return 0;
  } else if (!ContainerShape(t, h, 2, 3, &count, &fields, &first)) {
    return 0;
  }
  if (out != nullptr) *out = h->kind == 3 ? fields : count;
  return 1;
}

int32_t GetListElementCb(ExtensionCallbacks* t, const ExtensionValueHandle* h, int32_t i,
                         ExtensionValueHandle* out) {
  int32_t count = 0, fields = 0;
  const uint64_t* first = nullptr;
  if (!ContainerShape(t, h, 2, 2, &count, &fields, &first)) return 0;
  if (i < 1 || i > count) return Fail(t, kErrIndexOutOfRange);
  if (out != nullptr) ElementHandle(ElementAt(first, i - 1), out);
  return 1;
}

// The name of the field whose header is at p ("" for an unnamed one).
std::string_view FieldName(EngineContext* ctx, const uint64_t* p) {
  const int32_t id = ReadHeader(p).name_id;
  const char* text = nullptr;
  int32_t length = 0;
  if (id == 0 || NameText(ctx, id, &text, &length) != kOk) return {};
  return {text, static_cast<size_t>(length)};
}

int32_t GetFieldNameCb(ExtensionCallbacks* t, const ExtensionValueHandle* h, int32_t i,
                       char* name) {
  int32_t count = 0, fields = 0;
  const uint64_t* first = nullptr;
  if (!ContainerShape(t, h, 3, 3, &count, &fields, &first)) return 0;
  if (i < 1 || i > fields) return Fail(t, kErrIndexOutOfRange);
  const std::string_view text = FieldName(Engine(t), ElementAt(first, i - 1));
  const size_t n = std::min<size_t>(text.size(), kFieldNameBytes - 1);
  if (name != nullptr) {
    std::memcpy(name, text.data(), n);
    name[n] = 0;
  }
  return 1;
}

// The field of that name among n elements from p; null when absent.
const uint64_t* FindField(EngineContext* ctx, const uint64_t* p, int32_t n, const char* name) {
  const std::string_view wanted = name != nullptr ? name : "";
  for (int32_t k = 0; k < n; ++k, p = NextElement(p))
    if (FieldName(ctx, p) == wanted) return p;
  return nullptr;
}

int32_t GetFieldCb(ExtensionCallbacks* t, const ExtensionValueHandle* h, const char* name,
                   ExtensionValueHandle* out) {
  int32_t count = 0, fields = 0;
  const uint64_t* first = nullptr;
  if (!ContainerShape(t, h, 3, 3, &count, &fields, &first)) return 0;
  const uint64_t* p = FindField(Engine(t), first, fields, name);
  if (p == nullptr) return Fail(t, kErrUndefField);
  if (out != nullptr) ElementHandle(p, out);
  return 1;
}

// Field of record i (from 1) of a struct array; records follow one another.
int32_t GetArrayFieldCb(ExtensionCallbacks* t, const ExtensionValueHandle* h, int32_t i,
                        const char* name, ExtensionValueHandle* out) {
  int32_t count = 0, fields = 0;
  const uint64_t* first = nullptr;
  if (!ContainerShape(t, h, 4, 4, &count, &fields, &first)) return 0;
  if (i < 1 || i > count) return Fail(t, kErrIndexOutOfRange);
  const uint64_t* p = FindField(Engine(t), ElementAt(first, (i - 1) * fields), fields, name);
  if (p == nullptr) return Fail(t, kErrUndefField);
  if (out != nullptr) ElementHandle(p, out);
  return 1;
}

// Pushes an uninitialised array of the element type; 12 for a combination
// of type and size the engine has no class for.
int PushTypedArray(EngineContext* ctx, int32_t ndims, const int32_t* dims, int32_t size,
                   int32_t type, void** data) {
  void* p = nullptr;
  int rc = kErrIllegal;
  if ((type == KVX_EXT_SIGNED || type == KVX_EXT_UNSIGNED) &&
      (size == 1 || size == 2 || size == 4)) {
    uint8_t* q = nullptr;
    rc = PushIntArray(ctx, ndims, dims, size, type == KVX_EXT_UNSIGNED, &q);
    p = q;
  } else if ((type == KVX_EXT_REAL || type == KVX_EXT_COMPLEX) && size == 8) {
    double *re = nullptr, *im = nullptr;
    rc = PushNDArray(ctx, ndims, dims, &re, type == KVX_EXT_COMPLEX ? &im : nullptr);
    p = re;
  } else if ((type == KVX_EXT_REAL || type == KVX_EXT_COMPLEX) && size == 4) {
    float *re = nullptr, *im = nullptr;
    rc = PushSingleArray(ctx, ndims, dims, &re, type == KVX_EXT_COMPLEX ? &im : nullptr);
    p = re;
  } else if (type == KVX_EXT_CHAR && size == 2) {
    char16_t* q = nullptr;
    rc = PushCharArray(ctx, ndims, dims, &q);
    p = q;
  } else if (type == KVX_EXT_LOGICAL && size == 1) {
    uint8_t* q = nullptr;
    rc = PushLogicalArray(ctx, ndims, dims, &q);
    p = q;
  }
  if (rc == kOk && data != nullptr) *data = p;
  return rc;
}

// One dimension given as -1 asks how many fit: it becomes the count that
// fits between the free top and the scratch bytes handed out, and nothing
// stays on the stack.
int32_t PushArray(ExtensionCallbacks* t, int32_t ndims, int32_t* dims, int32_t size, int32_t type,
                  void** data) {
  if (!MayPush(t)) return 0;
  if (ndims < 0 || (ndims > 0 && dims == nullptr)) return Fail(t, kErrBadSize);
  int32_t free_dim = -1;
  for (int32_t k = 0; k < ndims; ++k) {
    if (dims[k] >= 0) continue;
    if (free_dim >= 0) return Fail(t, kErrBadSize);
    free_dim = k;
  }
  EngineContext* ctx = Engine(t);
  if (free_dim < 0)
    return Result(t, PushedValue(t, PushTypedArray(ctx, ndims, dims, size, type, data)));

  std::vector<int32_t> probe(dims, dims + ndims);
  probe[static_cast<size_t>(free_dim)] = 1;
  int64_t unit = type == KVX_EXT_COMPLEX ? 2 * int64_t{size} : size;
  for (int32_t d : probe) unit *= d;
  uint64_t* before = nullptr;
  int64_t free_bytes = 0;
  GetFreeDataSpace(ctx, &free_bytes, &before);
  if (int rc = PushTypedArray(ctx, ndims, probe.data(), size, type, nullptr)) return Fail(t, rc);
  uint64_t* after = nullptr;
  GetFreeDataSpace(ctx, nullptr, &after);
  DropValues(ctx, 0, 1);
  const int64_t header = (after - before) * 8 - unit;  // at least the header's bytes
  // A push leaves at least one word of the data stack free.
  const int64_t room =
      std::min<int64_t>(t->scratch + t->scratch_left - reinterpret_cast<uint8_t*>(before),
                        free_bytes - 8) /
      8 * 8;
  int64_t count = unit > 0 ? (room - header) / unit : 0;
  dims[free_dim] = static_cast<int32_t>(std::clamp<int64_t>(count, 0, INT32_MAX));
  return 1;
}

// A deferred call of the function value in argument i with the inputs
// after position k: they must still be the top values (nothing pushed).
bool DeferredCall(ExtensionCallbacks* t, int32_t i, int32_t k, int32_t* fn_depth, int32_t* argc) {
  if (!ArgDepth(t, i, fn_depth)) return false;
  if (k < 1) return Refuse(t, kErrTooFewArgin);
  if (t->pushed != 0) return Refuse(t, kErrIllegal);
  *argc = k >= t->nargin ? 0 : t->nargin - k;
  return true;
}

// Bytes of the record PackExtensionDeferredCall writes, its head included.
int32_t GetDeferredCallSizeCb(ExtensionCallbacks* t, int32_t i, int32_t k, int32_t* size) {
  int32_t fn_depth = 0, argc = 0;
  if (!DeferredCall(t, i, k, &fn_depth, &argc)) return 0;
  int64_t bytes = 0;
  if (int rc = GetDeferredCallSize(Engine(t), fn_depth, argc, &bytes)) return Fail(t, rc);
  if (size != nullptr)
    *size = static_cast<int32_t>(
        std::min<int64_t>(bytes + static_cast<int64_t>(sizeof(DeferredCallRecord)), INT32_MAX));
  return 1;
}

// The buffer must be aligned for the record's words.
int32_t PackDeferredCallCb(ExtensionCallbacks* t, int32_t i, int32_t k, void* buffer) {
  int32_t fn_depth = 0, argc = 0;
  if (!DeferredCall(t, i, k, &fn_depth, &argc)) return 0;
  if (buffer == nullptr || reinterpret_cast<uintptr_t>(buffer) % alignof(DeferredCallRecord) != 0)
    return Fail(t, kErrIllegal);
  return Result(t, PackDeferredCall(Engine(t), fn_depth, argc,
                                    static_cast<DeferredCallRecord*>(buffer), nullptr));
}

// The table of a running extension function together with the value-type
// id of the module it belongs to; only tables that sit in such a call get
// the typed-block callbacks that read the id.
struct ExtensionCall {
  ExtensionCallbacks table;
  int32_t type_id;
};
static_assert(std::is_standard_layout_v<ExtensionCall>);

int32_t TypeIdOf(const ExtensionCallbacks* t) {
  return reinterpret_cast<const ExtensionCall*>(t)->type_id;
}

// A value of the running module's own type: a 4-byte count n, then n
// data bytes; the block's kind is the module's type id.
int32_t PushTypedBlockCb(ExtensionCallbacks* t, int32_t n, void** data) {
  if (!MayPush(t)) return 0;
  if (n < 0) return Fail(t, kErrIllegal);
  uint8_t* block = nullptr;
  const int rc = PushBlock(Engine(t), static_cast<uint32_t>(TypeIdOf(t)), int64_t{n} + 4, &block);
  if (rc != kOk) return Fail(t, rc);
  const uint32_t count = static_cast<uint32_t>(n);
  std::memcpy(block, &count, sizeof count);
  if (const int pushed = PushedValue(t, kOk); pushed != kOk) return Fail(t, pushed);
  if (data != nullptr) *data = block + 4;
  return 1;
}

int32_t GetArgTypedBlockCb(ExtensionCallbacks* t, int32_t i, int32_t* size, void** data) {
  int32_t depth = 0;
  if (!ArgDepth(t, i, &depth)) return 0;
  uint32_t kind = 0;
  int64_t length = 0;
  uint8_t* block = nullptr;
  // A block of another module's type is refused like any other value.
  if (GetBlock(Engine(t), depth, &kind, &length, &block) != kOk ||
      kind != static_cast<uint32_t>(TypeIdOf(t)) || length < 4)
    return Fail(t, kErrWrongType);
  uint32_t count = 0;
  std::memcpy(&count, block, sizeof count);
  // A count beyond the block's bytes is not one this type wrote.
  if (count > static_cast<uint64_t>(length - 4)) return Fail(t, kErrWrongType);
  if (size != nullptr) *size = static_cast<int32_t>(count);
  if (data != nullptr) *data = block + 4;
  return 1;
}

// A table outside a function call (install, shut-down) has no running
// module, so it makes and reads no typed blocks.
int32_t NoTypedBlockCb(ExtensionCallbacks* t, int32_t, void**) { return Fail(t, kErrIllegal); }
int32_t NoArgTypedBlockCb(ExtensionCallbacks* t, int32_t, int32_t*, void**) {
  return Fail(t, kErrIllegal);
}

// Fills the table of a call of the module with that type id.
void FillCall(EngineContext* ctx, ExtensionCall* call, int32_t type_id) {
  FillExtensionCallbacks(ctx, &call->table);
  call->table.PushExtensionTypedBlock = &PushTypedBlockCb;
  call->table.GetExtensionArgTypedBlock = &GetArgTypedBlockCb;
  call->type_id = type_id;
}

// The name id of the text at depth (0 when no name has that text); false
// for a value that is not text.
bool OptionNameId(EngineContext* ctx, int32_t depth, int32_t* out_id) {
  if (!IsChar(ctx, depth)) return false;
  std::string name;
  if (ArrayBlockView v; ReadArrayBlock(ctx, depth, &v)) {
    for (int64_t k = 0; k < v.count; ++k) {
      char16_t unit;
      std::memcpy(&unit, v.elements + 2 * k, sizeof unit);
      if (unit == 0 || unit > 127) {
        *out_id = 0;
        return true;
      }
      name += static_cast<char>(unit);
    }
  }
  *out_id = name.empty() ? 0 : FindName(ctx, name.data(), static_cast<int32_t>(name.size()));
  return true;
}

// Merges the last n arguments into a copy of the defaults struct on top:
// with n odd the first of them is a struct whose fields come first, then
// name/value pairs, a later one winning; every name must be a field of the
// defaults. The merged struct takes the defaults' place.
int32_t SetOptionFieldsCb(ExtensionCallbacks* t, int32_t n) {
  if (!MayPush(t)) return 0;
  EngineContext* ctx = Engine(t);
  if (n < 0 || n > t->nargin) return Fail(t, kErrTooFewArgin);
  if (t->pushed < 1 || !IsStruct(ctx, 0)) return Fail(t, kErrWrongType);
  std::vector<int32_t> ids;
  for (int i = 1;; ++i) {
    int32_t id = 0;
    if (GetFieldNameId(ctx, 0, i, &id) != kOk) break;
    ids.push_back(id);
  }
  // Where each field's value comes from: 0 the defaults, else the argument
  // number, with the flag when it is a field of that argument.
  std::vector<int32_t> from(ids.size(), 0);
  std::vector<bool> field_of(ids.size(), false);
  auto index_of = [&](int32_t id) {
    const auto at = std::find(ids.begin(), ids.end(), id);
    return id != 0 && at != ids.end() ? static_cast<int32_t>(at - ids.begin()) : -1;
  };
  int32_t arg = t->nargin - n + 1;
  int32_t depth = 0;
  if (n % 2 == 1) {
    if (!ArgDepth(t, arg, &depth)) return 0;
    if (!IsStruct(ctx, depth)) return Fail(t, kErrWrongType);
    for (int i = 1;; ++i) {
      int32_t id = 0;
      if (GetFieldNameId(ctx, depth, i, &id) != kOk) break;
      const int32_t k = index_of(id);
      if (k < 0) return Fail(t, kErrUnknownOpt);
      from[size_t(k)] = arg;
      field_of[size_t(k)] = true;
    }
    ++arg;
  }
  for (; arg + 1 <= t->nargin; arg += 2) {
    if (!ArgDepth(t, arg, &depth)) return 0;
    int32_t id = 0;
    if (!OptionNameId(ctx, depth, &id)) return Fail(t, kErrWrongType);
    const int32_t k = index_of(id);
    if (k < 0) return Fail(t, kErrUnknownOpt);
    from[size_t(k)] = arg + 1;
    field_of[size_t(k)] = false;
  }
  // The merged struct is built above the defaults, then takes their place.
  int rc = PushEmptyStruct(ctx);
  const bool built = rc == kOk;
  for (size_t k = 0; rc == kOk && k < ids.size(); ++k) {
    // One value more (the new struct) lies above the arguments and defaults.
    const int32_t source = from[k] == 0 ? 1 : t->nargin + t->pushed - from[k] + 1;
    rc = from[k] != 0 && !field_of[k] ? CopyValues(ctx, source, 1)
                                      : PushStructField(ctx, source, ids[k]);
    if (rc == kOk) rc = AppendListElement(ctx, ids[k]);
  }
  if (rc == kOk) {
    uint64_t* top = nullptr;
    GetFreeDataSpace(ctx, nullptr, &top);
    if (reinterpret_cast<uint8_t*>(top) > t->scratch + t->scratch_left) rc = kErrDataOverflow;
  }
  if (rc != kOk) {
    if (built) DropValues(ctx, 0, 1);
    return Fail(t, rc == kErrStackOverflow ? kErrDataOverflow : rc);
  }
  DropValues(ctx, 1, 1);
  uint64_t* top = nullptr;
  GetFreeDataSpace(ctx, nullptr, &top);
  if (const auto* end = reinterpret_cast<uint8_t*>(top); end > t->scratch) {
    t->scratch_left -= static_cast<int32_t>(end - t->scratch);
    t->scratch = const_cast<uint8_t*>(end);
  }
  return 1;
}

// Leaves max(nargout, 1) of the outputs (at most those pushed) in place of
// the inputs; 126 when fewer were pushed than requested. The extra outputs
// are the last ones pushed: on top, or deepest once the outputs were turned
// so that the first is on top.
int FinishCall(ExtensionCallbacks* t, int32_t inputs) {
  EngineContext* ctx = Engine(t);
  if (t->text_length >= 0 && EndText(t) == 0) return t->status;
  if (t->nargout > t->pushed) return kErrTooManyArgout;
  if (t->nargout < 0 && t->pushed == 0) {
    if (int rc = PushVoid(ctx)) return rc;
    t->pushed = 1;
  }
  const int32_t keep = std::min(std::max(t->nargout, 1), t->pushed);
  DropValues(ctx, t->outputs_turned ? keep : 0, t->pushed - keep);
  DropValues(ctx, keep, inputs);
  return kOk;
}

int FailedCall(const ExtensionCallbacks& t) { return t.status != kOk ? t.status : kErrUnknown; }

}  // namespace

void FillExtensionCallbacks(EngineContext* ctx, ExtensionCallbacks* t) {
  std::memset(t, 0, sizeof *t);
  t->version[0] = t->version[1] = KVX_EXTENSION_CALLBACKS_VERSION;
  t->GetExtensionArgMatrix = &GetArgMatrix;
  t->GetExtensionArgText = &GetArgText;
  t->PushExtensionMatrix = &PushMatrixCb;
  t->BeginExtensionText = &BeginText;
  t->EndExtensionText = &EndText;
  t->AllocExtensionScratch = &AllocScratch;
  t->PrintExtensionLine = &PrintLine;
  t->GetExtensionArgArray = &GetArgArray;
  t->PushExtensionArray = &PushArray;
  t->GetExtensionArgHandle = &GetArgHandle;
  t->GetExtensionHandleArray = &GetHandleArray;
  t->GetExtensionHandleLength = &GetHandleLength;
  t->GetExtensionListElement = &GetListElementCb;
  t->GetExtensionFieldName = &GetFieldNameCb;
  t->GetExtensionField = &GetFieldCb;
  t->GetExtensionArrayField = &GetArrayFieldCb;
  t->PushExtensionEmptyList = &PushEmptyListCb;
  t->AppendExtensionListElement = &AppendListElementCb;
  t->PushExtensionEmptyStruct = &PushEmptyStructCb;
  t->AddExtensionStructField = &AddStructField;
  t->ReshapeExtensionTop = &ReshapeTopCb;
  t->WriteExtensionText = &WriteText;
  t->RaiseExtensionError = &RaiseError;
  t->GetExtensionArgScalar = &GetArgScalar;
  t->PushExtensionTypedBlock = &NoTypedBlockCb;
  t->GetExtensionArgTypedBlock = &NoArgTypedBlockCb;
  t->SetExtensionOptionFields = &SetOptionFieldsCb;
  t->PushExtensionComplex = &PushComplexCb;
  t->PushExtensionLogical = &PushLogicalCb;
  t->CheckExtensionAbort = &CheckAbort;
  t->GetExtensionDeferredCallSize = &GetDeferredCallSizeCb;
  t->PackExtensionDeferredCall = &PackDeferredCallCb;
  t->FinishExtensionOutputs = &FinishOutputsCb;
  t->engine = ctx;
  t->text_length = -1;
}

int CallExtensionFunction(EngineContext* ctx, KvxExtensionFunction function, int nargin,
                          int nargout) {
  return CallExtensionFunction(ctx, function, nargin, nargout, ctx->running_library_type);
}

int CallExtensionFunction(EngineContext* ctx, KvxExtensionFunction function, int nargin,
                          int nargout, int32_t type_id) {
  ExtensionCall call;
  ExtensionCallbacks& t = call.table;
  FillCall(ctx, &call, type_id);
  t.nargin = nargin;
  t.nargout = nargout;
  ResetScratch(&t);
  uint32_t marker = 0;
  const bool resumed = ctx->descriptor_top >= kDescriptorWords &&
                       GetPayloadMarker(ctx, 0, &marker) && marker == kExtensionResumeMarker;
  if (resumed) {
    DropValues(ctx, 0, 1);
  } else {
    const int32_t status = function(&t, nargin, nargout);
    if (status == 0) return FailedCall(t);
    if (status != 2) return FinishCall(&t, nargin);
    DropValues(ctx, 0, t.pushed);
  }
  // The function asked for a line of input: it is called again with the
  // line read from channel 0 as one more input.
  for (;;) {
    int capacity = kReserveHalfFree;
    char* buffer = nullptr;
    if (int rc = ReserveTextBuffer(ctx, &capacity, &buffer)) return rc;
    int32_t count = 0;
    const int rc = StreamRead(ctx, kChannelIn, buffer, capacity, 1, &count);
    if (rc != kOk) {
      DropValues(ctx, 0, 1);
      if (rc != kErrWait && rc != kErrRunAgain) return rc;
      if (int e = PushPayloadMarker(ctx, kExtensionResumeMarker)) return e;
      return rc;
    }
    if (int e = FinishTextBuffer(ctx, count)) return e;
    FillCall(ctx, &call, type_id);
    t.nargin = nargin + 1;
    t.nargout = nargout;
    ResetScratch(&t);
    const int32_t status = function(&t, nargin + 1, nargout);
    if (status == 0) return FailedCall(t);
    if (status != 2) return FinishCall(&t, nargin + 1);
    DropValues(ctx, 0, t.pushed + 1);
  }
}

}  // namespace kvx
