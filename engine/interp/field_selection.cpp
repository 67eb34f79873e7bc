// Field and element selection on values and variable references, stored
// container rebuilding for assignments, subsref and subsasgn. Entry points
// (field_selection.h): SelectField, SelectElement and their by-name forms,
// the container resizing of assignments, BuiltinSubsref and BuiltinSubsasgn;
// callers: core dispatch, indexed assignment, objects and the container
// built-ins (engine/interp). The loop's stored field chains:
// stored_element_paths.h.
#include "engine/interp/field_selection.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "engine/compiler/command_text.h"
#include "engine/compiler/opcodes.h"
#include "engine/core/index_kernels.h"
#include "engine/core/containers.h"
#include "engine/core/element_positions.h"
#include "engine/core/errors.h"
#include "engine/core/name_table.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/core/variable_heap.h"
#include "engine/core/variables.h"
#include "engine/interp/indexed_assignment.h"
#include "engine/interp/method_dispatch.h"

namespace kvx {

namespace {

// Shape of a stored or stacked container: a list is 1 x m, a struct 1 x 1.
struct Shape {
  int32_t nd = 2;
  int32_t dims[kMaxContainerDims + 1] = {};
  int32_t count = 0;
  int32_t fields = -1;
  const uint64_t* first = nullptr;
};
int ShapeOf(EngineContext* ctx, const ElementHeader& h, const uint64_t* data, Shape* s) {
  const ValueDescriptor d{h.flags, h.size, h.aux};
  ElementHeader* first = nullptr;
  int32_t nd = 0;
  if (int e = GetContainerShape(ctx, &d, const_cast<uint64_t*>(data), 0, &nd, s->dims,
                                &s->count, &s->fields, &first))
    return e;
  s->first = reinterpret_cast<const uint64_t*>(first);
  s->nd = std::max(nd, 2);
  if (h.aux == kContainerList) {
    s->dims[0] = 1;
    s->dims[1] = s->count;
  } else if (h.aux == kContainerStruct) {
    s->dims[0] = s->dims[1] = 1;
  }
  return kOk;
}

// Pushes a copy of the element whose header is at p.
int PushElementCopy(EngineContext* ctx, const uint64_t* p) {
  const ElementHeader h = ReadHeader(p);
  if (int e = CheckPushRoom(ctx, kDescriptorWords, h.size, false)) return e;
  uint64_t* dst = AppendValue(ctx, h.flags, h.size, h.aux);
  std::memcpy(dst, p + kElementHeaderWords, 8 * static_cast<size_t>(h.size));
  return kOk;
}

// Replaces the designated value of r by the container on top (removed).
int InstallOverRef(EngineContext* ctx, RefView* r) {
  if (int e = CheckPushRoom(ctx, kDescriptorWords, kVarRefDataWords, false)) return e;
  uint64_t* at = AppendValue(ctx, kFlagVarRef, kVarRefDataWords, 0);
  r->w[kRefBlock] = static_cast<uint32_t>(*r->slot);
  std::memcpy(at, r->w, sizeof r->w);
  if (int e = AssignThroughRef(ctx)) return e;
  r->block = *r->slot;
  r->at = HeapBase(ctx) + r->block + r->offset;
  r->h = ReadHeader(r->at);
  return kOk;
}

// Turns a cell array result into a list, adds the field of mode 1 and makes
// the result a value sequence.
int FinishSequence(EngineContext* ctx, int32_t field) {
  ValueDescriptor d = ReadDescriptor(ctx, 0);
  if (IsContainerValue(d) && d.aux == kContainerCell) {
    if (int e = ReshapeList(ctx, 0, nullptr)) return e;
  }
  d = ReadDescriptor(ctx, 0);
  if (field != 0 && IsContainerValue(d)) {
    const bool one = d.aux == kContainerStruct;
    if (int e = SelectField(ctx, field, 0)) return e;
    if (one)
      if (int e = PackList(ctx, 1, false, nullptr, 0)) return e;
  }
  d = ReadDescriptor(ctx, 0);
  if (IsContainerValue(d)) {
    d.aux = kContainerFreeList;
    WriteDescriptor(ctx, 0, d);
  }
  return kOk;
}

// Linear offset of scalar subscripts inside dims; -1 when out of range.
int64_t CheckedOffset(int32_t nd, const int32_t* dims, int32_t n, const int32_t* subs,
                      int32_t count) {
  if (n == 1) return subs[0] < count ? subs[0] : -1;
  for (int32_t j = 0; j < n; ++j) {
    const int32_t d = j < nd ? dims[j] : 1;
    if (subs[j] >= d) return -1;
  }
  return ComputeLinearOffset(nd, dims, n, subs);
}

int SelectFieldOnValue(EngineContext* ctx, int32_t name_id, int32_t class_context) {
  const ValueDescriptor d = ReadDescriptor(ctx, 0);
  if (!IsContainerValue(d)) return kErrWrongType46;
  if (IsObjectAux(d.aux) && class_context == 0) return kErrInvalidFieldAccess;
  const uint64_t* data = ValueData(ctx, 0);
  if (d.aux == kContainerStructArray) {
    Shape s;
    if (int e = ShapeOf(ctx, ElementHeader{d.flags, d.size, d.aux, 0}, data, &s)) return e;
    int32_t pushed = 0;
    const uint64_t* rec = s.first;
    for (int32_t i = 0; i < s.count; ++i) {
      const uint64_t* p = rec;
      for (int32_t f = 0; f < s.fields; ++f, p = NextElement(p)) {
        if (ReadHeader(p).name_id != name_id) continue;
        if (int e = PushElementCopy(ctx, p)) {
          DropValues(ctx, 0, pushed);
          return e;
        }
        ++pushed;
        break;
      }
      for (int32_t f = 0; f < s.fields; ++f) rec = NextElement(rec);
    }
    if (pushed == 0 && s.count > 0) return kErrUndefField;
    if (int e = PackList(ctx, pushed, false, nullptr, 0)) return e;
    ValueDescriptor top = ReadDescriptor(ctx, 0);
    top.aux = kContainerFreeList;
    WriteDescriptor(ctx, 0, top);
    DropValues(ctx, 1, 1);
    return kOk;
  }
  if (d.aux == kContainerStruct || IsObjectAux(d.aux)) {
    uint32_t off = 0;
    if (int e = FindField(ctx, data, d.size, name_id, d.aux, class_context, &off)) return e;
    if (int e = PushElementCopy(ctx, ValueData(ctx, 0) + off)) return e;
    DropValues(ctx, 1, 1);
    return kOk;
  }
  return kErrWrongType46;
}

int SelectFieldOnRef(EngineContext* ctx, int32_t name_id, int32_t class_context) {
  if (int e = OwnReferencedBlock(ctx, 0)) return e;
  RefView r;
  ReadRefAt(ctx, 0, &r);
  if (r.assign() && r.fresh() && r.h.size == 0) {
    r.h.flags = kFlagContainer;
    r.h.aux = kContainerStruct;
    NoteValueChanged(ctx, r.block, r.block, r.offset, 0, 0, false);
    std::memcpy(r.at, &r.h, 12);
    r.w[kRefFresh] = 0;
    WriteRefAt(ctx, 0, r);
  }
  if (!IsContainerValue(r.h) || r.h.aux == kContainerList || r.h.aux == kContainerCell ||
      r.h.aux == kContainerFreeList)
    return RaiseForRef(ctx, r, kErrWrongVarType37, name_id, 0);
  if (r.h.aux == kContainerStructArray) {
    if (int e = DereferenceTop(ctx)) return e;
    return SelectFieldOnValue(ctx, name_id, class_context);
  }
  uint32_t off = 0;
  int e = FindField(ctx, r.at + kElementHeaderWords, r.h.size, name_id, r.h.aux, class_context,
                    &off);
  if (e == kOk) {
    r.offset += kElementHeaderWords + off;
    r.w[kRefFresh] = 0;
    WriteRefAt(ctx, 0, r);
    return kOk;
  }
  if (e == kErrUndefField && r.assign()) {
    uint32_t field = 0;
    if (int e2 = AddFieldPlaceholder(ctx, &r, r.offset, name_id, &field)) return e2;
    r.offset = field;
    r.w[kRefFresh] = 1;
    WriteRefAt(ctx, 0, r);
    return kOk;
  }
  return RaiseForRef(ctx, r, e, name_id, 0);
}

// Interns the name string on top (which stays).
int InternTopName(EngineContext* ctx, int32_t* id) {
  if (int e = CopyValues(ctx, 0, 1)) return e;
  char* text = nullptr;
  int length = 0;
  int e = GetText(ctx, 0, &text, &length);
  if (e == kOk) e = InternName(ctx, text, length, kMaxIdentifierLength, id);
  DropValues(ctx, 0, 1);
  return e;
}

}  // namespace

int RaiseForRef(EngineContext* ctx, const RefView& r, int code, int32_t name_id, int number) {
  return RaiseErrorCode(ctx, code, static_cast<int32_t>(r.w[kRefSlotNumber]), name_id, number,
                        nullptr);
}

namespace {

// The word offset from body of the first element from `from` (before `size`)
// named name_id; false when there is none or name_id is 0.
inline bool FindNamedElement(const uint64_t* body, uint32_t from, uint32_t size, int32_t name_id,
                             uint32_t* out_offset) {
  if (name_id == 0) return false;
  for (uint32_t p = from; p < size;) {
    const ElementHeader h = ReadHeader(body + p);
    if (h.name_id == name_id) {
      *out_offset = p;
      return true;
    }
    p += kElementHeaderWords + h.size;
  }
  return false;
}

}  // namespace

// Each level of the cursor stack, in the free data stack, is (next element,
// end of range).
int FindParentObject(EngineContext* ctx, const uint64_t* body, uint32_t size,
                     uint32_t object_class, uint32_t wanted, uint32_t* out_offset,
                     uint32_t* out_size) {
  if (object_class == wanted) {
    *out_offset = 0;
    *out_size = size;
    return kOk;
  }
  if (object_class == 0) return kErrWrongType;
  int64_t free_bytes = 0;
  uint64_t* cursor = nullptr;
  GetFreeDataSpace(ctx, &free_bytes, &cursor);
  const int64_t capacity = free_bytes / 8;
  if (capacity < 2) return kErrDataOverflow;
  int64_t top = 0;
  cursor[top++] = 0;
  cursor[top++] = size;
  while (top > 0) {
    const uint64_t at = cursor[top - 2], end = cursor[top - 1];
    if (at + kElementHeaderWords > end) {
      top -= 2;
      continue;
    }
    const ElementHeader h = ReadHeader(body + at);
    const uint64_t inner = at + kElementHeaderWords;
    cursor[top - 2] = inner + h.size;
    if (!IsContainerValue(h) || !IsObjectAux(h.aux) ||
        static_cast<int32_t>(h.aux) != h.name_id)
      continue;
    if (h.aux == wanted) {
      *out_offset = static_cast<uint32_t>(inner);
      *out_size = h.size;
      return kOk;
    }
    if (top + 2 > capacity) return kErrDataOverflow;
    cursor[top++] = inner;
    cursor[top++] = inner + h.size;
  }
  return kErrUndefField;
}

int FindField(EngineContext* ctx, const uint64_t* body, uint32_t size, int32_t name_id,
              uint32_t container_kind, int32_t class_context, uint32_t* out_offset) {
  uint32_t base = 0;
  if (IsObjectAux(container_kind) && container_kind != static_cast<uint32_t>(class_context)) {
    uint32_t sub = 0;
    if (FindParentObject(ctx, body, size, container_kind, static_cast<uint32_t>(class_context),
                         &base, &sub) != kOk)
      return kErrInvalidFieldAccess;
    size = base + sub;
  }
  return FindNamedElement(body, base, size, name_id, out_offset) ? kOk : kErrUndefField;
}

int SelectField(EngineContext* ctx, int32_t name_id, int32_t class_context) {
  if (IsVarRefValue(ReadDescriptor(ctx, 0)))
    return SelectFieldOnRef(ctx, name_id, class_context);
  return SelectFieldOnValue(ctx, name_id, class_context);
}

int SelectFieldByName(EngineContext* ctx, int32_t class_context) {
  int32_t id = 0;
  if (int e = InternTopName(ctx, &id)) return e;
  RotateValues(ctx, 2, 1);
  if (int e = SelectField(ctx, id, class_context)) {
    RotateValues(ctx, 2, 1);
    return e;
  }
  DropValues(ctx, 1, 1);
  return kOk;
}

int PopIndexScalars(EngineContext* ctx, int32_t n, int32_t* subs) {
  if (n > kMaxIndices) return kErrBadDim;
  for (int32_t j = 0; j < n; ++j) {
    const int32_t depth = n - 1 - j;
    NumericArray a;
    if (!ReadNumericArrayAt(ctx, depth, &a)) return kErrBadListIndex;
    int32_t v = 0;
    if (int e = GetIntScalar(ctx, depth, false, &v)) return e;
    if (v < 1) return kErrIndexOutOfRange;
    subs[j] = v - 1;
  }
  DropValues(ctx, 0, n);
  return kOk;
}

int32_t CountListElements(const ElementHeader* header) {
  const auto* body = reinterpret_cast<const uint64_t*>(header) + kElementHeaderWords;
  int32_t count = 0;
  for (const uint64_t* p = body; p < body + header->size; p = NextElement(p)) ++count;
  return count;
}

namespace {
int GetStored(const ElementHeader* header, NumericArray* out, NumericArray::Kind kind) {
  auto* data = reinterpret_cast<uint8_t*>(const_cast<ElementHeader*>(header)) + 16;
  if (!ReadNumericArray(header->flags, header->size, header->aux, data, out) || out->kind != kind)
    return kErrWrongVarType;
  return kOk;
}
}  // namespace

int GetStoredRealArray(const ElementHeader* header, NumericArray* out) {
  return GetStored(header, out, NumericArray::kDouble);
}
int GetStoredSingleArray(const ElementHeader* header, NumericArray* out) {
  return GetStored(header, out, NumericArray::kSingle);
}
int GetStoredIntArray(const ElementHeader* header, NumericArray* out) {
  return GetStored(header, out, NumericArray::kInteger);
}

int BuildResizedContainer(EngineContext* ctx, int32_t old_ndims, const int32_t* old_dims,
                          int32_t fields, int32_t new_ndims, const int32_t* new_dims,
                          const uint64_t* first_old) {
  const bool cells = fields < 0;
  const int32_t per = cells ? 1 : fields;
  int32_t values[kMaxContainerDims + 1];
  for (int32_t j = 0; j < new_ndims; ++j) values[j] = new_dims[j];
  const int32_t q = new_ndims + (cells ? 0 : 1);
  if (!cells) values[new_ndims] = fields;
  const int64_t total = SaturatedProduct(new_ndims, new_dims);
  const int64_t old_total = SaturatedProduct(old_ndims, old_dims);
  if (total > INT32_MAX) return kErrObjTooLarge;
  auto inside = [&](const int32_t* subs) {
    if (old_total == 0) return false;
    for (int32_t j = 0; j < new_ndims; ++j)
      if (subs[j] >= (j < old_ndims ? old_dims[j] : 1)) return false;
    return true;
  };
  auto emit = [&](uint64_t* out) -> int64_t {
    ctx->work.built_elements += static_cast<uint32_t>(total);
    int64_t words = DimsElementWords(q);
    if (out) WriteDimsElement(out, q, values);
    const uint64_t* old = first_old;
    int32_t subs[kMaxContainerDims + 1];
    // Records without fields take no words: nothing to lay out.
    for (int64_t i = 0; per > 0 && i < total; ++i) {
      ComputeSubscripts(new_ndims, new_dims, i, subs);
      if (inside(subs)) {
        const uint64_t* e = old;
        for (int32_t f = 0; f < per; ++f) e = NextElement(e);
        if (out) std::memcpy(out + words, old, 8 * static_cast<size_t>(e - old));
        words += e - old;
        old = e;
      } else {
        const uint64_t* name = first_old;
        for (int32_t f = 0; f < per; ++f) {
          const int32_t id = !cells && old_total > 0 ? ReadHeader(name).name_id : 0;
          if (out) WriteHeader(out + words, 0, 0, 0, id);
          words += kElementHeaderWords;
          if (!cells && old_total > 0) name = NextElement(name);
        }
      }
    }
    return words;
  };
  // Each element takes its header at least: a container that cannot have
  // that much room is refused before its elements are counted.
  const int64_t least = DimsElementWords(q) + int64_t{kElementHeaderWords} * per * total;
  if (least > UINT32_MAX) return kErrDataOverflow;
  if (int e = CheckPushRoom(ctx, kDescriptorWords, least, false)) return e;
  const int64_t words = emit(nullptr);
  if (words > UINT32_MAX) return kErrDataOverflow;
  if (int e = CheckPushRoom(ctx, kDescriptorWords, words, false)) return e;
  emit(DataStackBase(ctx) + ctx->data_top);
  AppendValue(ctx, kFlagContainer, static_cast<uint32_t>(words),
              cells ? kContainerCell : kContainerStructArray);
  return kOk;
}

int ResizeVariableContainer(EngineContext* ctx, RefView* r, int32_t old_ndims,
                            const int32_t* old_dims, int32_t fields, int32_t new_ndims,
                            const int32_t* new_dims) {
  Shape s;
  if (int e = ShapeOf(ctx, r->h, r->at + kElementHeaderWords, &s)) return e;
  if (int e = BuildResizedContainer(ctx, old_ndims, old_dims, fields, new_ndims, new_dims,
                                    s.first))
    return e;
  return InstallOverRef(ctx, r);
}

namespace {

// StoredVectorLength of the container whose header h is at `at`, with the
// field count of a struct array's dims element in *per (1 for a cell
// array): inline, so that a record's field is found with one read of the
// header and the dims.
[[gnu::always_inline]] inline int32_t VectorLengthAt(const uint64_t* at, const ElementHeader& h,
                                                     int32_t* lng, uint32_t* per) {
  if (!IsContainerValue(h) || (h.aux != kContainerCell && h.aux != kContainerStructArray))
    return -1;
  const int q = h.aux == kContainerCell ? 2 : 3;
  const uint32_t words = DimsElementWords(q);
  if (h.size < words) return -1;
  const ElementHeader dh = ReadHeader(at + kElementHeaderWords);
  if (!IsBlockValue(dh) || dh.aux != kBlockNumericArray ||
      dh.size != words - kElementHeaderWords)
    return -1;
  // class, 2, 1, q, the q values and, for odd q, a zero word: as
  // WriteDimsElement leaves it.
  uint32_t v[8] = {};
  // Three words (q = 2) or four (q = 3): copies of a fixed length, inline.
  if (q == 2)
    std::memcpy(v, at + 2 * kElementHeaderWords, 24);
  else
    std::memcpy(v, at + 2 * kElementHeaderWords, 32);
  const auto rows = static_cast<int32_t>(v[4]);
  const auto cols = static_cast<int32_t>(v[5]);
  if (v[0] != kClassInt32 || v[1] != 2 || v[2] != 1 || v[3] != static_cast<uint32_t>(q) ||
      rows < 1 || cols < 1 || (rows != 1 && cols != 1) ||
      (q == 3 && (static_cast<int32_t>(v[6]) < 1 || v[7] != 0)))
    return -1;
  *lng = rows == 1 ? 1 : 0;
  *per = q == 3 ? v[6] : 1;
  return rows == 1 ? cols : rows;
}

}  // namespace

const uint64_t* FindStoredRecordField(EngineContext* ctx, int32_t block, uint32_t container,
                                      int32_t sub, int32_t field) {
  const uint64_t* base = HeapBase(ctx) + block;
  const uint64_t* at = base + container;
  const ElementHeader h = ReadHeader(at);
  if (h.aux != kContainerStructArray) return nullptr;
  int32_t lng = 0;
  uint32_t per = 0;
  const int32_t length = VectorLengthAt(at, h, &lng, &per);
  if (sub < 0 || sub >= length) return nullptr;
  const auto first = container + kElementHeaderWords + DimsElementWords(3);
  const uint64_t* p = FindStoredElement(ctx, block, container, first, int64_t{sub} * per,
                                        int64_t{length} * per);
  const uint64_t* end = at + kElementHeaderWords + h.size;
  for (uint32_t f = 0; f < per && p < end; ++f, p = NextElement(p))
    if (ReadHeader(p).name_id == field) return p;
  return nullptr;
}

int32_t StoredVectorLength(EngineContext* ctx, int32_t block, uint32_t container, int32_t* lng) {
  const uint64_t* at = HeapBase(ctx) + block + container;
  uint32_t per = 0;
  return VectorLengthAt(at, ReadHeader(at), lng, &per);
}

uint32_t GrowStoredVector(EngineContext* ctx, int32_t* slot, uint32_t container, int32_t lng,
                          int32_t n, uint32_t words) {
  if (n >= INT32_MAX) return 0;
  uint32_t gap = 0;
  if (GrowVariableBlock(ctx, slot, container, words, &gap) != kOk) return 0;
  // The elements kept their places, so only the length changes.
  uint64_t* dims = HeapBase(ctx) + *slot + container + 2 * kElementHeaderWords;
  const uint32_t length = static_cast<uint32_t>(n) + 1;
  std::memcpy(reinterpret_cast<uint32_t*>(dims) + 4 + lng, &length, sizeof length);
  return gap;
}

int AddFieldPlaceholder(EngineContext* ctx, RefView* r, uint32_t p, int32_t name_id,
                        uint32_t* out_field) {
  uint32_t gap = 0;
  if (int e = GrowVariableBlock(ctx, r->slot, p, kElementHeaderWords, &gap)) return e;
  r->block = *r->slot;
  uint64_t* b = HeapBase(ctx) + r->block;
  WriteHeader(b + gap, kFlagContainer, 0, kContainerList, name_id);
  r->at = b + r->offset;
  r->h = ReadHeader(r->at);
  *out_field = gap;
  return kOk;
}

int AddFieldToStructArray(EngineContext* ctx, RefView* r, int32_t ndims, const int32_t* dims,
                          int32_t fields, int32_t name_id) {
  if (!IsContainerValue(r->h) || r->h.aux != kContainerStructArray) return kErrIllegal;
  Shape s;
  if (int e = ShapeOf(ctx, r->h, r->at + kElementHeaderWords, &s)) return e;
  const int64_t words = int64_t{r->h.size} + 2 * int64_t{s.count} +
                        (DimsElementWords(ndims + 1) - (s.first - (r->at + kElementHeaderWords)));
  if (int e = CheckPushRoom(ctx, kDescriptorWords, words, false)) return e;
  uint64_t* out = DataStackBase(ctx) + ctx->data_top;
  int32_t values[kMaxContainerDims + 1];
  for (int32_t j = 0; j < ndims; ++j) values[j] = dims[j];
  values[ndims] = fields + 1;
  WriteDimsElement(out, ndims + 1, values);
  uint64_t* w = out + DimsElementWords(ndims + 1);
  const uint64_t* p = s.first;
  for (int32_t i = 0; i < s.count; ++i) {
    const uint64_t* e = p;
    for (int32_t f = 0; f < fields; ++f) e = NextElement(e);
    std::memcpy(w, p, 8 * static_cast<size_t>(e - p));
    w += e - p;
    WriteHeader(w, 0, 0, 0, name_id);
    w += kElementHeaderWords;
    p = e;
  }
  AppendValue(ctx, kFlagContainer, static_cast<uint32_t>(w - out), kContainerStructArray);
  return InstallOverRef(ctx, r);
}

namespace {

// ShapeOf for the container a reference designates; a list's elements are
// counted from the furthest one known.
int StoredShapeOf(EngineContext* ctx, const RefView& r, Shape* s) {
  if (IsContainerValue(r.h) && r.h.aux == kContainerList) {
    const int32_t count =
        CountStoredElements(ctx, r.block, r.offset, r.offset + kElementHeaderWords);
    if (count >= 0) {
      s->nd = 2;
      s->dims[0] = 1;
      s->dims[1] = count;
      s->count = count;
      s->fields = -1;
      s->first = r.at + kElementHeaderWords;
      return kOk;
    }
  }
  return ShapeOf(ctx, r.h, r.at + kElementHeaderWords, s);
}

// Whether the records of a struct or struct array of shape s, grown to
// dims, fit the data stack with a header for each of their fields and for
// the field `field` when they lack it (0: none): a struct without fields
// once grew to 2^31 - 1 empty records, walked one by one, before its new
// field was found not to fit. 3 when they cannot fit.
int CheckRecordsFit(EngineContext* ctx, const Shape& s, int32_t nd, const int32_t* dims,
                    int32_t field) {
  int64_t per = s.fields;
  bool found = false;
  const uint64_t* p = s.first;
  for (int32_t f = 0; f < s.fields && !found && s.count > 0; ++f, p = NextElement(p))
    found = ReadHeader(p).name_id == field;
  if (field != 0 && !found) ++per;
  const int64_t records = SaturatedProduct(nd, dims);
  if (records > INT32_MAX) return kErrObjTooLarge;
  const int64_t words = DimsElementWords(nd + 1) + int64_t{kElementHeaderWords} * per * records;
  if (words > UINT32_MAX) return kErrDataOverflow;
  return CheckPushRoom(ctx, kDescriptorWords, words, false);
}

bool ModeKind(int mode, const ElementHeader& h) {
  if (!IsContainerValue(h)) return false;
  return mode == 0 ? (h.aux == kContainerList || h.aux == kContainerCell)
                   : (h.aux == kContainerStruct || h.aux == kContainerStructArray);
}

// The zero-based subscript of a real double scalar on top that is a whole
// number in 1 .. 2^31 - 1, else -1.
int32_t ScalarIndexOnTop(EngineContext* ctx) {
  const ValueDescriptor d = ReadDescriptor(ctx, 0);
  if (!IsRealScalarValue(d)) return -1;
  double x;
  std::memcpy(&x, ValueData(ctx, 0), sizeof x);
  if (!(x >= 1.0 && x <= 2147483647.0) || x != static_cast<double>(static_cast<int32_t>(x)))
    return -1;
  return static_cast<int32_t>(x) - 1;
}

// The index on top taken as the zero-based subscript `given` when it is one
// (see ScalarIndexOnTop), else popped as index scalars; false leaves the
// indices to the general path.
bool TakeIndexScalars(EngineContext* ctx, int32_t n, int32_t given, int32_t* subs) {
  if (given < 0) return PopIndexScalars(ctx, n, subs) == kOk;
  subs[0] = given;
  PopValue(ctx);
  return true;
}

int SelectElementOnValue(EngineContext* ctx, int mode, int32_t n, uint32_t mask, int32_t field,
                         int32_t k, int32_t given) {
  const ValueDescriptor d = ReadDescriptor(ctx, k);
  if (!ModeKind(mode, ElementHeader{d.flags, d.size, d.aux, 0})) return kErrWrongType46;
  int32_t subs[kMaxIndices];
  if (mask == 0 && TakeIndexScalars(ctx, n, given, subs)) {
    int64_t e = 0;
    if (d.aux == kContainerStruct) {
      for (int32_t j = 0; j < n; ++j)
        if (subs[j] != 0) return kErrIndexOutOfRange;
    } else {
      Shape s;
      if (int rc = ShapeOf(ctx, ElementHeader{d.flags, d.size, d.aux, 0}, ValueData(ctx, 0), &s))
        return rc;
      if (n >= 2 && n < s.nd) return kErrWrongNumInd;
      e = CheckedOffset(s.nd, s.dims, n, subs, s.count);
      if (e < 0) return kErrIndexOutOfRange;
    }
    if (int rc = PushListElement(ctx, 0, static_cast<int>(e + 1))) return rc;
    DropValues(ctx, 1, 1);
    return field != 0 ? SelectField(ctx, field, 0) : kOk;
  }
  if (int rc = IndexValue(ctx, n, mask, false, 0, 1)) return rc;
  return FinishSequence(ctx, field);
}

// c{end+1} and s(end+1) (s(end+1).name) assigning to a stored row or
// column cell array or struct array one element past its end: the new
// element's empty headers (a struct array's named after the fields of its
// first record) added at the end in place, as the rebuild to the longer
// shape leaves them, and in *out the offset of the header the reference
// then designates (the element, the record's first field or the named
// field). False, nothing changed, for any other growth, a field the records
// lack or no room.
bool AppendStoredRecord(EngineContext* ctx, RefView* r, int32_t sub, int32_t field,
                        uint32_t* out) {
  int32_t lng = 0;
  const int32_t length = StoredVectorLength(ctx, r->block, r->offset, &lng);
  if (length < 1 || sub != length) return false;
  const uint64_t* dims = r->at + kElementHeaderWords;
  const auto first =
      static_cast<uint32_t>(NextElement(dims) - (HeapBase(ctx) + r->block));
  int32_t per = 1;
  int32_t at = 0;  // the designated header among the new ones
  if (r->h.aux == kContainerStructArray) {
    uint32_t fields = 0;
    std::memcpy(&fields, reinterpret_cast<const uint32_t*>(dims + kElementHeaderWords) + 6,
                sizeof fields);
    per = static_cast<int32_t>(fields);
    if (field != 0) {
      const uint64_t* p = HeapBase(ctx) + r->block + first;
      for (; at < per && ReadHeader(p).name_id != field; ++at) p = NextElement(p);
      if (at == per) return false;
    }
  }
  const uint32_t gap = GrowStoredVector(ctx, r->slot, r->offset, lng, length,
                                        static_cast<uint32_t>(kElementHeaderWords * per));
  if (gap == 0) return false;
  r->block = *r->slot;
  uint64_t* b = HeapBase(ctx) + r->block;
  if (r->h.aux == kContainerStructArray) {
    const uint64_t* name = b + first;
    for (int32_t f = 0; f < per; ++f, name = NextElement(name))
      WriteHeader(b + gap + kElementHeaderWords * f, 0, 0, 0, ReadHeader(name).name_id);
  }
  r->at = b + r->offset;
  r->h = ReadHeader(r->at);
  // The remembered positions hold the new element, so the value assigned
  // next grows the container from there without a walk.
  const int64_t step = int64_t{length} * per;
  NoteStoredElement(ctx, r->block, r->offset, first, step, step + per, gap);
  *out = gap + static_cast<uint32_t>(kElementHeaderWords * at);
  return true;
}

// c{:} of the stored list or cell array with elements that the reference on
// top designates: the elements, stored in linear order, are copied once as
// the value sequence that the general steps (copy, gather, list form) build.
// False, with nothing changed, otherwise.
bool PushStoredElementSequence(EngineContext* ctx, const RefView& r) {
  if (!IsContainerValue(r.h) || (r.h.aux != kContainerList && r.h.aux != kContainerCell))
    return false;
  Shape s;
  if (StoredShapeOf(ctx, r, &s) != kOk || s.count < 1) return false;
  const int64_t words = r.at + kElementHeaderWords + r.h.size - s.first;
  if (CheckPushRoom(ctx, kDescriptorWords, words, false) != kOk) return false;
  // The heap does not move while the reference is popped and the copy pushed.
  const uint64_t* first = s.first;
  PopValue(ctx);
  uint64_t* out =
      AppendValue(ctx, kFlagContainer, static_cast<uint32_t>(words), kContainerFreeList);
  std::memcpy(out, first, 8 * static_cast<size_t>(words));
  return true;
}

int SelectElementOnRef(EngineContext* ctx, int mode, int32_t n, uint32_t mask, int32_t field,
                       int32_t k, int32_t given) {
  // The reference's words, found once: popping the indices leaves them
  // where they are, and the selection writes them back there.
  auto* words = reinterpret_cast<uint32_t*>(ValueData(ctx, k));
  if (DescriptorWordsAt(ctx, k)[kSizeWord] == kVarRefDataWords && words[kRefAccess] == 1 &&
      words[kRefKind] == kRefKindReference) {
    if (int e = OwnReferencedBlockOf(ctx, words)) return e;
    words = reinterpret_cast<uint32_t*>(ValueData(ctx, k));
  }
  RefView r;
  ReadRefFrom(ctx, words, &r);
  if (!ModeKind(mode, r.h)) {
    if (r.assign() && r.fresh() && r.h.size == 0) {
      r.h.flags = kFlagContainer;
      r.h.aux = mode == 0 ? kContainerList : kContainerStruct;
      NoteValueChanged(ctx, r.block, r.block, r.offset, 0, 0, false);
      std::memcpy(r.at, &r.h, 12);
      r.w[kRefFresh] = 0;
      WriteRefAt(ctx, k, r);
    } else {
      int32_t number = -1;
      int32_t v = 0;
      if (k > 0 && GetIntScalar(ctx, 0, false, &v) == kOk) number = v;
      return RaiseForRef(ctx, r, kErrWrongVarType38, 0, number);
    }
  }
  if (n == 1 && mask == 1 && k == 0 && field == 0 && !r.assign() &&
      PushStoredElementSequence(ctx, r))
    return kOk;
  int32_t subs[kMaxIndices];
  if (mask != 0 || !TakeIndexScalars(ctx, n, given, subs)) {
    if (int e = IndexVariable(ctx, 0, n, mask, 1)) return e;
    return FinishSequence(ctx, field);
  }
  // All indices are scalars; the reference is on top.
  if (n == 1 && field == 0) {
    // An element that exists: the general steps below would find it the
    // same way and change nothing else. Other subscripts (beyond the end,
    // of an empty array) take those steps.
    if (const uint64_t* p = FindStoredCell(ctx, r.block, r.offset, subs[0])) {
      r.offset = static_cast<uint32_t>(p - (HeapBase(ctx) + r.block));
      r.w[kRefFresh] = 0;
      WriteRefTo(words, r);
      return kOk;
    }
  }
  if (n == 1 && mode == 1 && field != 0) {
    // s(k).name of a record and a field that exist, likewise: the
    // reference narrows to the field without the shape's measure.
    if (const uint64_t* p = FindStoredRecordField(ctx, r.block, r.offset, subs[0], field)) {
      r.offset = static_cast<uint32_t>(p - (HeapBase(ctx) + r.block));
      r.w[kRefFresh] = 0;
      WriteRefTo(words, r);
      return kOk;
    }
  }
  uint32_t appended = 0;
  if (n == 1 && r.assign() && AppendStoredRecord(ctx, &r, subs[0], field, &appended)) {
    r.offset = appended;
    r.w[kRefFresh] = 1;
    WriteRefAt(ctx, 0, r);
    return kOk;
  }
  Shape s;
  if (int e = StoredShapeOf(ctx, r, &s)) return e;
  const uint32_t kind = r.h.aux;
  const bool is_array = kind == kContainerCell || kind == kContainerStructArray;
  if (is_array && n >= 2 && n < s.nd) return RaiseForRef(ctx, r, kErrWrongNumInd, 0, n);
  int32_t nd = s.nd;
  int32_t dims[kMaxContainerDims + 1];
  std::copy(s.dims, s.dims + kMaxContainerDims + 1, dims);
  bool resize = false;
  int32_t append = 0;
  int32_t bad = 0;
  const bool assign = r.assign();
  if (is_array) {
    if (n == 1) {
      const int32_t sub = subs[0];
      if (s.count == 0) {
        nd = 2;
        dims[0] = 1;
        dims[1] = sub + 1;
        resize = true;
      } else if (s.nd == 2 && (s.dims[0] <= 1 || s.dims[1] <= 1)) {
        const int32_t lng = s.dims[0] <= 1 ? 1 : 0;
        if (sub >= s.dims[lng]) {
          dims[lng] = sub + 1;
          resize = true;
        }
      } else if (sub >= s.count) {
        return RaiseForRef(ctx, r, kErrIndexOutOfRange, 0, sub + 1);
      }
      if (resize) bad = sub + 1;
    } else {
      nd = std::max(s.nd, n);
      for (int32_t j = 0; j < nd; ++j) {
        const int32_t old = j < s.nd ? s.dims[j] : 1;
        dims[j] = j < n ? std::max(old, subs[j] + 1) : old;
        if (dims[j] != old) {
          resize = true;
          bad = subs[j] + 1;
        }
      }
    }
  } else if (kind == kContainerList) {
    if (n == 1) {
      if (subs[0] >= s.count) {
        append = subs[0] + 1 - s.count;
        bad = subs[0] + 1;
      }
    } else if (assign) {
      nd = std::max<int32_t>(2, n);
      for (int32_t j = 0; j < nd; ++j) {
        const int32_t old = j < 2 ? s.dims[j] : 1;
        dims[j] = j < n ? std::max(old, subs[j] + 1) : old;
      }
      resize = true;
    }
  } else {  // plain struct
    bool beyond = false;
    for (int32_t j = 0; j < n; ++j) beyond |= subs[j] != 0;
    if (beyond) {
      bad = 1;
      for (int32_t j = 0; j < n; ++j) bad = std::max(bad, subs[j] + 1);
      nd = std::max<int32_t>(2, n);
      for (int32_t j = 0; j < nd; ++j) dims[j] = 1;
      if (n == 1) dims[1] = subs[0] + 1;
      else
        for (int32_t j = 0; j < n; ++j) dims[j] = subs[j] + 1;
      resize = true;
    }
  }
  if ((resize || append > 0) && !assign) return RaiseForRef(ctx, r, kErrIndexOutOfRange, 0, bad);
  if (resize && s.fields >= 0)
    if (int e = CheckRecordsFit(ctx, s, nd, dims, mode == 1 ? field : 0))
      return RaiseForRef(ctx, r, e, 0, 0);
  if (append > 0) {
    // The added headers are counted in 64 bits: an index near the largest
    // int32 would overflow the count, and one whose headers alone exceed
    // what a variable can hold is out of range rather than short of memory.
    const int64_t added = int64_t{kElementHeaderWords} * append;
    if (added > int64_t{kMaxHeapBlockWords})
      return RaiseForRef(ctx, r, kErrIndexOutOfRange, 0, bad);
    uint32_t gap = 0;
    if (int e = GrowVariableBlock(ctx, r.slot, r.offset, static_cast<uint32_t>(added), &gap))
      return RaiseForRef(ctx, r, e, 0, 0);
    r.block = *r.slot;
    r.at = HeapBase(ctx) + r.block + r.offset;
    r.h = ReadHeader(r.at);
    if (append == 1 && mode == 0 && field == 0) {
      // c{end+1} of a list: the new element is the header that the growth
      // laid at its end, where the walk below would find it; the remembered
      // position holds it, so that the next count starts there.
      NoteStoredElement(ctx, r.block, r.offset, r.offset + kElementHeaderWords, s.count,
                        int64_t{s.count} + 1, gap);
      r.offset = gap;
      r.w[kRefFresh] = 1;
      WriteRefAt(ctx, 0, r);
      return kOk;
    }
  } else if (resize) {
    if (int e = ResizeVariableContainer(ctx, &r, s.nd, s.dims, s.fields, nd, dims))
      return RaiseForRef(ctx, r, e, 0, 0);
  }
  // The element was created when it lies beyond the old shape.
  bool created = append > 0;
  if (resize) {
    if (s.count == 0) created = true;
    for (int32_t j = 0; j < n && !created; ++j) {
      const int32_t old = n == 1 ? s.count : (j < s.nd ? s.dims[j] : 1);
      if (subs[j] >= old) created = true;
    }
  }
  // Unless it was grown, the container is the one measured above.
  Shape t = s;
  if (append > 0 || resize)
    if (int e = StoredShapeOf(ctx, r, &t)) return e;
  int32_t fields = t.fields;
  if (mode == 1 && field != 0 && fields >= 0) {
    const uint64_t* p = t.first;
    bool found = false;
    for (int32_t f = 0; f < fields && !found; ++f, p = NextElement(p)) found = ReadHeader(p).name_id == field;
    if (!found && t.count > 0) {
      if (!assign) return RaiseForRef(ctx, r, kErrUndefField, field, 0);
      if (r.h.aux == kContainerStruct) {
        uint32_t added = 0;
        if (int e = AddFieldPlaceholder(ctx, &r, r.offset, field, &added)) return e;
      } else if (int e = AddFieldToStructArray(ctx, &r, t.nd, t.dims, fields, field)) {
        return RaiseForRef(ctx, r, e, 0, 0);
      }
      created = true;
      if (int e = ShapeOf(ctx, r.h, r.at + kElementHeaderWords, &t)) return e;
      fields = t.fields;
    }
  }
  const uint64_t* base = HeapBase(ctx) + r.block;
  const uint64_t* end = r.at + kElementHeaderWords + r.h.size;
  const uint64_t* p = t.first;
  if (r.h.aux != kContainerStruct) {
    const int64_t e = CheckedOffset(t.nd, t.dims, n, subs, t.count);
    if (e < 0) return RaiseForRef(ctx, r, kErrIndexOutOfRange, 0, bad > 0 ? bad : subs[0] + 1);
    const int64_t per = fields >= 0 ? fields : 1;
    p = FindStoredElement(ctx, r.block, r.offset, static_cast<uint32_t>(t.first - base), e * per,
                          int64_t{t.count} * per);
    if (p >= end && !(mode == 1 && field == 0))
      return RaiseForRef(ctx, r, kErrIndexOutOfRange, 0, static_cast<int32_t>(e + 1));
  }
  uint32_t offset = static_cast<uint32_t>(p - base);
  if (r.h.aux == kContainerStruct && field == 0) offset = r.offset;
  if (mode == 1 && field != 0) {
    const uint64_t* q = p;
    int32_t f = 0;
    for (; f < fields && ReadHeader(q).name_id != field; ++f) q = NextElement(q);
    if (f >= fields) return RaiseForRef(ctx, r, kErrUndefField, field, 0);
    offset = static_cast<uint32_t>(q - base);
  }
  r.offset = offset;
  r.w[kRefFresh] = created ? 1 : 0;
  WriteRefAt(ctx, 0, r);
  return kOk;
}

}  // namespace

int SelectElement(EngineContext* ctx, int mode, int32_t n, uint32_t colon_mask, int32_t field) {
  if (n > kMaxIndices) return kErrBadDim;
  int32_t k = 0;
  // One real double index that is a whole number in 1 .. 2^31 - 1: the
  // int32 value its conversion would give is read from it directly.
  const int32_t given = n == 1 && colon_mask == 0 ? ScalarIndexOnTop(ctx) : -1;
  if (given >= 0)
    k = 1;
  else if (int e = ConvertIndicesToInt32(ctx, n, colon_mask, false, &k)) {
    // A variable's indices that do not convert name the variable.
    if ((e == kErrBadIndexType || e == kErrNonIntegerIndex || e == kErrIndexOutOfRange) &&
        IsVarRefValue(ReadDescriptor(ctx, k))) {
      RefView r;
      ReadRefAt(ctx, k, &r);
      return RaiseForRef(ctx, r, e, 0, -1);
    }
    return e;
  }
  if (IsVarRefValue(ReadDescriptor(ctx, k)))
    return SelectElementOnRef(ctx, mode, n, colon_mask, field, k, given);
  return SelectElementOnValue(ctx, mode, n, colon_mask, field, k, given);
}

int SelectElementFieldByName(EngineContext* ctx, int32_t n, uint32_t colon_mask) {
  int32_t id = 0;
  if (int e = InternTopName(ctx, &id)) return e;
  DropValues(ctx, 0, 1);
  return SelectElement(ctx, 1, n, colon_mask, id);
}

// ---- subsref and subsasgn ---------------------------------------------------------

namespace {

bool SubsKindAccepted(const ValueDescriptor& d) {
  if (IsPlainValue(d)) return true;
  if (IsBlockValue(d) && d.aux >= kBlockNumericArray && d.aux <= kBlockLogicalArray)
    return true;
  return IsContainerValue(d) && d.aux <= kContainerCell;
}

// With s on top: pushes s.type as text and s.subs above it, s removed.
// Gives 1 for "()", 2 for "{}", 3 for ".".
int ReadSubs(EngineContext* ctx, int* out_type) {
  const int32_t type_id = ctx->standard_name_ids[kStdNameType];
  const int32_t subs_id = ctx->standard_name_ids[kStdNameSubs];
  if (int e = PushStructField(ctx, 0, type_id)) return e;
  char type[8] = {};
  int length = 0;
  if (!IsChar(ctx, 0) || CopyTextToBuffer(ctx, 0, type, sizeof type, &length) != kOk) {
    DropValues(ctx, 0, 1);
    return kErrWrongType;
  }
  DropValues(ctx, 0, 1);
  const std::string_view t(type, static_cast<size_t>(length));
  *out_type = t == "()" ? 1 : t == "{}" ? 2 : t == "." ? 3 : 0;
  if (*out_type == 0) return kErrUnknownOpt;
  if (int e = PushStructField(ctx, 0, subs_id)) return e;
  DropValues(ctx, 1, 1);
  return kOk;
}

// Spreads the subs list on top into index values; text ":" becomes a colon.
int SpreadSubs(EngineContext* ctx, int32_t* n, uint32_t* mask) {
  if (!IsList(ctx, 0)) return kErrWrongType;
  int32_t count = 0;
  if (int e = UnpackList(ctx, &count)) return e;
  if (count > kMaxIndices) return kErrBadDim;
  *mask = 0;
  for (int32_t j = count - 1; j >= 0; --j) {
    const int32_t depth = count - 1 - j;
    if (!IsChar(ctx, depth)) continue;
    char text[4] = {};
    int length = 0;
    if (CopyTextToBuffer(ctx, depth, text, sizeof text, &length) != kOk || length != 1 ||
        text[0] != ':')
      return kErrBadIndexType;
    *mask |= 1u << j;
    DropValues(ctx, depth, 1);
  }
  *n = count;
  return kOk;
}

}  // namespace

int BuiltinSubsref(EngineContext* ctx) {
  if (!SubsKindAccepted(ReadDescriptor(ctx, 1))) return kErrWrongType46;
  int type = 0;
  if (int e = ReadSubs(ctx, &type)) return e;
  if (type == 3) return SelectFieldByName(ctx, 0);
  int32_t n = 0;
  uint32_t mask = 0;
  if (int e = SpreadSubs(ctx, &n, &mask)) return e;
  return type == 1 ? IndexValue(ctx, n, mask, false, 0, 1) : SelectElement(ctx, 0, n, mask, 0);
}

int BuiltinSubsasgn(EngineContext* ctx, int32_t library) {
  if (!SubsKindAccepted(ReadDescriptor(ctx, 2))) return kErrWrongType46;
  // a, s, v -> v, a, s
  RotateValues(ctx, 3, 2);
  int type = 0;
  if (int e = ReadSubs(ctx, &type)) return e;
  if (type == 3) {
    // v, a, name: a.(name) = v through a one-variable frame.
    int32_t id = 0;
    if (int e = InternTopName(ctx, &id)) return e;
    DropValues(ctx, 0, 1);
    const int16_t code[] = {OpStoreVar, 0, OpPushVarRefForWrite, 0, OpSelectField,
                            static_cast<int16_t>(id), OpAssignRef, OpLoadVar, 0};
    return PushCodeFrame(ctx, code, static_cast<int32_t>(sizeof code / 2), 2, 1, 1, library,
                         true);
  }
  int32_t n = 0;
  uint32_t mask = 0;
  if (int e = SpreadSubs(ctx, &n, &mask)) return e;
  const int32_t k = CountIndexValues(n, mask);
  // v, a, indices -> v, indices, a
  RotateValues(ctx, k + 1, k);
  const int16_t tail = static_cast<int16_t>(n);
  const int16_t m = static_cast<int16_t>(mask);
  if (type == 1) {
    const int16_t code[] = {OpStoreVar, 0, OpPushVarRefForWrite, 0, OpRotate,
                            static_cast<int16_t>(k + 1), static_cast<int16_t>(k),
                            OpAssignIndexed, tail, m, OpLoadVar, 0};
    return PushCodeFrame(ctx, code, static_cast<int32_t>(sizeof code / 2), k + 2, 1, 1, library,
                         true);
  }
  const int16_t code[] = {OpStoreVar, 0, OpPushVarRefForWrite, 0, OpRotate,
                          static_cast<int16_t>(k + 1), static_cast<int16_t>(k), OpSelectBrace,
                          tail, m, OpAssignRef, OpLoadVar, 0};
  return PushCodeFrame(ctx, code, static_cast<int32_t>(sizeof code / 2), k + 2, 1, 1, library,
                       true);
}

}  // namespace kvx
