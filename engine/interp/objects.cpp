/*
 * Implements the built-ins that name, build and test objects, working directly on value
 * descriptors and the data stack. An object is a container whose aux holds the name id of its
 * class, so a struct becomes one by a change to its descriptor, and parents are copied in as
 * leading elements named by their own class ids. Arguments are addressed by depth, the last one at
 * depth 0, and are consumed on success. Precedence declarations go to the definition table, with
 * their class lists in the code area.
 */
#include "engine/interp/objects.h"

#include <cstring>
#include <string_view>

#include "engine/compiler/function_table.h"
#include "engine/core/registry.h"
#include "engine/core/arg_signature.h"
#include "engine/core/call_frame.h"
#include "engine/core/containers.h"
#include "engine/core/errors.h"
#include "engine/core/name_table.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/interp/field_selection.h"
#include "engine/core/stream.h"

namespace kvx {

namespace {

// Longest text read as a class name or isa family; longer text names no
// class (class names are at most 32 characters).
constexpr int kClassTextBytes = 128;

// Complex arrays report the same name as real ones. The null for an unknown class code makes
// SetName return false, which GetValueClassName passes on.
const char* IntegerClassName(uint32_t cls) {
  switch (cls) {
    case kClassInt8: return "int8";
    case kClassInt16: return "int16";
    case kClassInt32: return "int32";
    case kClassInt64: return "int64";
    case kClassUint8: return "uint8";
    case kClassUint16: return "uint16";
    case kClassUint32: return "uint32";
    case kClassUint64: return "uint64";
    case kClassDouble:
    case kClassDoubleComplex: return "double";
    case kClassSingle:
    case kClassSingleComplex: return "single";
    default: return nullptr;
  }
}

bool SetName(const char* name, const char** out_text, int32_t* out_length) {
  if (name == nullptr) return false;
  *out_text = name;
  *out_length = static_cast<int32_t>(std::strlen(name));
  return true;
}

// Block kind of the value at depth, -1 when it is no block.
int64_t BlockKindOf(EngineContext* ctx, int32_t depth) {
  // The aux is widened to 64 bits so that -1 cannot collide with a real unsigned kind.
  const ValueDescriptor d = ReadDescriptor(ctx, depth);
  return IsBlockValue(d) ? static_cast<int64_t>(d.aux) : -1;
}

// Reads the text at depth into buf; *too_long when it does not fit.
int ReadClassText(EngineContext* ctx, int32_t depth, char* buf, int* length, bool* too_long) {
  *too_long = false;
  const int e = CopyTextToBuffer(ctx, depth, buf, kClassTextBytes, length);
  // Text that does not fit counts as a successful read of length 0, so callers must test too_long
  // as well: isa then answers false, while class and superiorto raise kErrNameTooLong.
  if (e == kErrObjTooLarge) {
    *too_long = true;
    *length = 0;
    return kOk;
  }
  return e;
}

// True when the container data at `body` (size words) has a top-level
// element whose field name id is name_id.
bool HasElementNamed(const uint64_t* body, uint32_t size, int32_t name_id) {
  uint32_t at = 0;
  // Stepping over header and payload together keeps the search at the top level, so fields inside
  // an embedded parent are not seen.
  while (at + kElementHeaderWords <= size) {
    const ElementHeader h = ReadElementHeader(reinterpret_cast<const uint8_t*>(body + at));
    if (h.name_id == name_id) return true;
    at += kElementHeaderWords + h.size;
  }
  return false;
}

// Inserts the object at depth `parent` at the front of the container on
// top, named by its class id.
int EmbedParent(EngineContext* ctx, int32_t parent) {
  const ValueDescriptor p = ReadDescriptor(ctx, parent);
  if (!IsContainerValue(p) || !IsObjectAux(p.aux)) return kErrNonObjectArg;
  ValueDescriptor s = ReadDescriptor(ctx, 0);
  // An element already named by this class id, such as the same parent given twice, is refused
  // before anything has been changed.
  if (HasElementNamed(ValueData(ctx, 0), s.size, static_cast<int32_t>(p.aux)))
    return kErrUndefField;
  // A parent of 5 data words needs 5 + kElementHeaderWords more: its descriptor becomes the
  // element header in front of its data.
  const int64_t grow = int64_t{p.size} + kElementHeaderWords;
  if (int e = CheckDataRoom(ctx, grow, false)) return e;
  uint64_t* body = ValueData(ctx, 0);
  const uint64_t* source = ValueData(ctx, parent);
  // The container's data ends at data_top, so it can grow in place. Old and new positions may
  // overlap, which is why this is memmove and not memcpy.
  std::memmove(body + grow, body, 8 * static_cast<size_t>(s.size));
  // The class id serves twice, as the element's aux, which keeps it an object, and as its field
  // name, by which HasElementNamed finds it.
  const ElementHeader h{p.flags, p.size, p.aux, static_cast<int32_t>(p.aux)};
  std::memcpy(body, &h, sizeof h);
  std::memcpy(body + kElementHeaderWords, source, 8 * static_cast<size_t>(p.size));
  s.size += static_cast<uint32_t>(grow);
  WriteDescriptor(ctx, 0, s);
  ctx->data_top += static_cast<int32_t>(grow);
  return kOk;
}

// Writes text and an end of line on channel 1.
void WriteLine(EngineContext* ctx, const char* text, int32_t length) {
  (void)StreamWrite(ctx, 1, text, length);
  (void)StreamWriteEol(ctx, 1);
}

// The class list at code word `offset` holds the n ids.
bool ListEquals(EngineContext* ctx, int32_t offset, const int16_t* ids, int n) {
  // The offset counts 16-bit words. A list is its count followed by the ids, and order matters:
  // (a, b) does not equal (b, a).
  const int16_t* list = reinterpret_cast<const int16_t*>(CodeBase(ctx)) + offset;
  if (list[0] != n) return false;
  return std::memcmp(list + 1, ids, 2 * static_cast<size_t>(n)) == 0;
}

}  // namespace

bool GetValueClassName(EngineContext* ctx, const char** out_text, int32_t* out_length) {
  const ValueDescriptor d = ReadDescriptor(ctx, 0);
  if (IsPlainValue(d)) return SetName("double", out_text, out_length);
  if (IsBlockValue(d)) {
    switch (d.aux) {
      case kBlockNumericArray: {
        ArrayBlockView v{};
        if (!ReadArrayBlock(ctx, 0, &v)) return false;
        return SetName(IntegerClassName(v.cls), out_text, out_length);
      }
      case kBlockCharArray: return SetName("char", out_text, out_length);
      case kBlockLogicalArray: return SetName("logical", out_text, out_length);
      case kBlockInlineFunction: return SetName("inline", out_text, out_length);
      case kBlockFunctionRef: return SetName("funref", out_text, out_length);
      default: break;
    }
    // Kinds from kBlockFirstLibraryType upward belong to libraries; one without a registered name
    // falls back to "binary".
    if (d.aux >= kBlockFirstLibraryType) {
      const char* name = GetLibraryTypeName(ctx, static_cast<int32_t>(d.aux));
      return SetName(name != nullptr ? name : "binary", out_text, out_length);
    }
    return SetName("binary", out_text, out_length);
  }
  if (IsContainerValue(d)) {
    switch (d.aux) {
      case kContainerList: return SetName("list", out_text, out_length);
      case kContainerStruct: return SetName("struct", out_text, out_length);
      case kContainerCell: return SetName("cell", out_text, out_length);
      case kContainerStructArray: return SetName("structarray", out_text, out_length);
      case kContainerFreeList: return SetName("binary", out_text, out_length);
      default: break;
    }
    // A container aux that is none of the built-in kinds is taken as a class name id, and the text
    // comes from the name table instead of a literal.
    const char* text = nullptr;
    int32_t length = 0;
    if (NameText(ctx, static_cast<int32_t>(d.aux), &text, &length) != kOk) return false;
    *out_text = text;
    *out_length = length;
    return true;
  }
  return SetName("binary", out_text, out_length);
}

int BuiltinClass(EngineContext* ctx, int nargin) {
  if (nargin == 1) {
    // GetValueClassName leaves its outputs alone when it fails, so these initial values are what
    // an unknown class reports.
    const char* text = "???";
    int32_t length = 3;
    (void)GetValueClassName(ctx, &text, &length);
    // The name may lie in the name table, so it is copied before the stack is changed.
    char name[kClassTextBytes];
    if (length > kClassTextBytes) length = kClassTextBytes;
    std::memcpy(name, text, static_cast<size_t>(length));
    PopValue(ctx);
    return PushText(ctx, length, name);
  }
  // The first argument lies deepest: in class(s, name, p1, p2) nargin is 4, s is at depth 3, name
  // at 2, p1 at 1 and p2 at 0.
  const ValueDescriptor s = ReadDescriptor(ctx, nargin - 1);
  if (!IsContainerValue(s)) return kErrWrongType46;
  char name[kClassTextBytes];
  int length = 0;
  bool tooLong = false;
  if (int e = ReadClassText(ctx, nargin - 2, name, &length, &tooLong)) return e;
  if (tooLong) return kErrNameTooLong;
  // An empty name leaves the container's kind as it was, though any parents are still embedded.
  if (length > 0) {
    int32_t id = 0;
    if (int e = InternName(ctx, name, length, kMaxIdentifierLength, &id)) return e;
    ValueDescriptor t = ReadDescriptor(ctx, nargin - 1);
    t.aux = static_cast<uint32_t>(id);
    WriteDescriptor(ctx, nargin - 1, t);
  }
  const int parents = nargin - 2;
  if (parents >= 1) {
    // EmbedParent can extend just the top value, so s has to come up first. Each parent goes to
    // the front, hence the walk from last to first: p2 at depth 1 gives (p2, fields), then p1 at
    // depth 2 gives (p1, p2, fields).
    RotateValues(ctx, nargin, 1);  // s on top, then pk ... p1, name
    for (int d = 1; d <= parents; ++d)
      if (int e = EmbedParent(ctx, d)) return e;
  }
  if (parents >= 1) {
    // The finished object stays on top while the parents and the name are removed from beneath it.
    DropValues(ctx, 1, parents + 1);
  } else {
    PopValue(ctx);  // the name
  }
  return kOk;
}

int BuiltinIsObject(EngineContext* ctx) {
  const ValueDescriptor d = ReadDescriptor(ctx, 0);
  const bool object = IsContainerValue(d) && IsObjectAux(d.aux);
  PopValue(ctx);
  return PushLogical(ctx, object ? 1 : 0);
}

int BuiltinIsA(EngineContext* ctx) {
  char name[kClassTextBytes];
  int length = 0;
  bool tooLong = false;
  if (int e = ReadClassText(ctx, 0, name, &length, &tooLong)) return e;
  bool result = false;
  // With the name gone x is at depth 0, where the tests below and GetValueClassName look for it.
  PopValue(ctx);
  // An empty name skips the tests and gives false. A too-long one also has length 0, so it is
  // checked separately.
  if (length > 0 || tooLong) {
    const ValueDescriptor d = ReadDescriptor(ctx, 0);
    const std::string_view wanted(name, static_cast<size_t>(length));
    if (tooLong) {
      result = false;
    } else if (IsContainerValue(d) && IsObjectAux(d.aux)) {
      // FindName does not intern: a name not in the table gives 0 and cannot be a class. Objects
      // are settled here and do not reach the family tests below.
      const int32_t id = FindName(ctx, name, length);
      if (id != 0) {
        uint32_t offset = 0, size = 0;
        const int e = FindParentObject(ctx, ValueData(ctx, 0), d.size, d.aux,
                                       static_cast<uint32_t>(id), &offset, &size);
        // Not finding the class is the ordinary negative answer; other errors are passed on.
        if (e != kOk && e != kErrUndefField) return e;
        result = e == kOk;
      }
    } else if (wanted == "numeric") {
      // A plain value has no block but is a double, so it counts as numeric and as float.
      result = IsPlainValue(d) || BlockKindOf(ctx, 0) == kBlockNumericArray;
    } else if (wanted == "integer") {
      ArrayBlockView v{};
      result = ReadArrayBlock(ctx, 0, &v) && IsIntegerClass(v.cls);
    } else if (wanted == "float") {
      ArrayBlockView v{};
      result = IsPlainValue(d) || (ReadArrayBlock(ctx, 0, &v) && v.kind == kBlockNumericArray &&
                                    (IsDoubleClass(v.cls) || IsSingleClass(v.cls)));
    } else if (wanted == "cell") {
      // A list also passes as a cell, although class(x) reports "list"; isa(x, "list") is true
      // too, through the comparison below.
      result = IsContainerValue(d) && (d.aux == kContainerList || d.aux == kContainerCell);
    } else {
      const char* text = nullptr;
      int32_t n = 0;
      result = GetValueClassName(ctx, &text, &n) && std::string_view(text, static_cast<size_t>(n)) == wanted;
    }
  }
  PopValue(ctx);
  return PushLogical(ctx, result ? 1 : 0);
}

int BuiltinMethods(EngineContext* ctx, int nargout) {
  char name[kClassTextBytes];
  int length = 0;
  bool tooLong = false;
  if (int e = ReadClassText(ctx, 0, name, &length, &tooLong)) return e;
  PopValue(ctx);
  // Zero stands for every name that cannot have methods: too long, empty or unknown to the name
  // table.
  const int32_t id = tooLong || length == 0 ? 0 : FindName(ctx, name, length);
  if (id == 0) {
    if (nargout == 1) return PushEmptyList(ctx);
    (void)StreamWrite(ctx, 1, "No method for class ", 20);
    WriteLine(ctx, name, length);
    // A negative nargout means a statement call, which gets a void value; with zero outputs
    // nothing is pushed.
    return nargout < 0 ? PushVoid(ctx) : kOk;
  }
  // Buffering spans the printed listing. The early return on a failed push belongs to the list
  // form, so it cannot leave buffering on.
  if (nargout < 1) (void)StreamSetBuffering(ctx, 1, 1);
  int count = 0;
  for (int32_t i = 0; i < ctx->definition_count; ++i) {
    const DefinitionEntry e = DefinitionTable(ctx)[i];
    // A method is a function entry whose extra field holds the class id.
    if (!IsFunctionEntry(e) || e.extra != id) continue;
    if (EntryHasFlag(e, kDefPrivate) && !ctx->show_hidden_code) continue;
    const char* text = nullptr;
    int32_t n = 0;
    if (NameText(ctx, e.head, &text, &n) != kOk) continue;
    if (nargout == 1) {
      if (int err = PushText(ctx, n, text)) return err;
      // Counts the names pushed, not the entries seen, because PackList takes exactly this many
      // values off the stack.
      ++count;
    } else {
      WriteLine(ctx, text, n);
    }
  }
  if (nargout < 1) {
    (void)StreamSetBuffering(ctx, 1, 0);
    return nargout < 0 ? PushVoid(ctx) : kOk;
  }
  return PackList(ctx, count, false, nullptr, 0);
}

int BuiltinSuperiorTo(EngineContext* ctx, bool superior, int nargin) {
  const int32_t* frame = CurrentFrame(ctx);
  // Class 0 means that no method is running, so there is no class to declare a precedence for.
  const int32_t cls = frame != nullptr ? frame[kFrameClass] : 0;
  if (cls == 0) return kErrNotInMethod;
  if (nargin == 0) return kOk;
  if (int e = CheckArgs(ctx, nargin, nullptr)) return e;
  if (ctx->definition_count >= ctx->definition_capacity) GrowDefinitionTable(ctx);
  // The capacity is tested again because GrowDefinitionTable returns no status here.
  if (ctx->definition_count >= ctx->definition_capacity) return kErrTooManyUserFun;
  // One word is for the count and one for each id: two classes take three words.
  if (FreeCodeWords(ctx) < nargin + 1) return kErrCodeOverflow;
  // The list is written past the used code and committed only when new;
  // each name is interned before its word is written, so that the names,
  // which grow towards the code, never meet the list.
  const int32_t offset = ctx->code_used;
  int16_t* list = reinterpret_cast<int16_t*>(CodeBase(ctx)) + offset;
  list[0] = static_cast<int16_t>(nargin);
  for (int i = 0; i < nargin; ++i) {
    char name[kClassTextBytes];
    int length = 0;
    bool tooLong = false;
    // Starting at the deepest argument stores the ids in the order they were written.
    if (int e = ReadClassText(ctx, nargin - 1 - i, name, &length, &tooLong)) return e;
    if (tooLong) return kErrNameTooLong;
    int32_t id = 0;
    if (int e = InternName(ctx, name, length, kMaxIdentifierLength, &id)) return e;
    // Interning may have used up the room measured before the loop.
    if (FreeCodeWords(ctx) < nargin + 1) return kErrCodeOverflow;
    list = reinterpret_cast<int16_t*>(CodeBase(ctx)) + offset;
    list[1 + i] = static_cast<int16_t>(id);
  }
  // The arguments go before the duplicate search so that both successful exits leave the stack
  // alike.
  DropValues(ctx, 0, nargin);
  const int32_t flag = superior ? 1 : 0;
  for (int32_t i = 0; i < ctx->definition_count; ++i) {
    const DefinitionEntry& e = DefinitionTable(ctx)[i];
    if (e.head == kDefHeadClassPrecedence && e.info == cls && ListEquals(ctx, e.code, list + 1, nargin))
      return kOk;
  }
  // Until this advance the list lies in free space, so an earlier error return leaves no
  // declaration behind.
  ctx->code_used += nargin + 1;
  // The higher definition_count also makes RememberedUserFunction reject its cached answers.
  DefinitionTable(ctx)[ctx->definition_count++] =
      DefinitionEntry{kDefHeadClassPrecedence, cls, offset, flag};
  return kOk;
}

}  // namespace kvx
