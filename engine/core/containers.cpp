// Lists, structs, cell arrays and struct arrays on the value stack
// (containers.h): packing values into them (PackList, PushCellArray), reading
// their shape, fields and elements (GetContainerDims, GetFieldName,
// PushListElement, the element cursors), unpacking (UnpackList), a list made a
// struct array (ListToStructArray), reshaping (ReshapeTop) and reordering
// through element offsets (BuildElementOffsetArray, GatherContainerElements).
// Callers: the interpreter's container built-ins, field selection and calls
// (engine/interp), the core library's constructors, sorting and set operations
// (engine/corelib), the API vector (engine/api), and the layers above.
#include "engine/core/containers.h"

#include <cstring>

#include "engine/core/error_codes.h"
#include "engine/core/name_table.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"

namespace kvx {
namespace {

using Word = uint64_t;

// Values are read through memcpy by 32-bit index, so the 64-bit words of the data stack can be
// taken as packed int32 fields without an aliasing or alignment problem.
uint32_t ReadU32(const void* p, size_t i) {
  uint32_t w;
  std::memcpy(&w, static_cast<const unsigned char*>(p) + 4 * i, 4);
  return w;
}

void WriteU32(void* p, size_t i, uint32_t w) {
  std::memcpy(static_cast<unsigned char*>(p) + 4 * i, &w, 4);
}

// Words of a dims element (header included) holding q int32 values.


// Reads the dims element at the start of an array-form container: the number
// of values q and the values. False when the element is malformed.
bool ReadDimsElement(const Word* data, uint32_t size, int* out_q, const unsigned char** out_values) {
  // Four words are the two of the element header plus the two fixed words of the block behind it.
  // Nothing may be read before this test, as an empty container has no data at all.
  if (size < 4) return false;
  const ElementHeader h = ReadHeader(data);
  // The element has to be a numeric array block that ends inside the container. The header is
  // checked before the block's own fields are read, so a container that does not start with a dims
  // element is refused without reading past its data.
  if (!IsBlockValue(h) || h.aux != kBlockNumericArray || h.size < 2 ||
      h.size + kElementHeaderWords > size) {
    return false;
  }
  const Word* block = data + kElementHeaderWords;
  const uint32_t q = ReadU32(block, 3);
  // The block must be a two-dimensional int32 array. Its values start two words in and are packed
  // two to a word, so q values need 2 + (q + 1) / 2 words; q = 3 needs 4. One value more than
  // kMaxContainerDims is let through because a struct array stores its field count behind its
  // dims.
  if (ReadU32(block, 0) != kClassInt32 || ReadU32(block, 1) != 2 ||
      q > static_cast<uint32_t>(kMaxContainerDims) + 1 || 2 + (q + 1) / 2 > h.size) {
    return false;
  }
  *out_q = static_cast<int>(q);
  *out_values = reinterpret_cast<const unsigned char*>(block + 2);
  return true;
}

int32_t CountElements(const Word* data, uint32_t size) {
  return CountContainerElements(reinterpret_cast<const uint8_t*>(data), size);
}

// Pushes a descriptor for data already written at the data top.
void PushDescriptor(EngineContext* ctx, uint32_t flags, uint32_t size, uint32_t aux) {
  // There is no room check here. The caller has either made sure of a free descriptor slot or has
  // just removed at least one descriptor, and it advances data_top itself.
  const ValueDescriptor d{flags, size, aux};
  std::memcpy(DescriptorBase(ctx) + ctx->descriptor_top, &d, sizeof d);
  ctx->descriptor_top += kDescriptorWords;
}

// The data of the top value ends at data_top, so its start is found by going back by the size in
// its descriptor. The pointer is good only while this value stays on top at the same size.
Word* TopData(EngineContext* ctx) { return DataStackBase(ctx) + ctx->data_top - ReadDescriptor(ctx, 0).size; }

bool HasDataRoom(EngineContext* ctx, int64_t words) {
  // The specific error of the room check is dropped; callers report kErrDataOverflow or an error
  // of their own.
  return CheckDataRoom(ctx, words, false) == kOk;
}

// Pushes a copy of `words` words of existing data with the given descriptor.
int PushCopy(EngineContext* ctx, uint32_t flags, uint32_t aux, const Word* src, uint32_t words) {
  // Room for descriptor and data is checked together before anything is pushed, so a failure
  // leaves the stack as it was.
  if (int rc = CheckPushRoom(ctx, kDescriptorWords, words, false)) return rc;
  Word* dst = AppendValue(ctx, flags, words, aux);
  if (words > 0) std::memcpy(dst, src, 8 * static_cast<size_t>(words));
  return kOk;
}

// Product of dims (each below 1 counted as 0), saturated above int32.
int64_t DimsProduct(int ndims, const int32_t* dims) {
  int64_t n = 1;
  for (int i = 0; i < ndims; ++i) {
    n *= dims[i] > 0 ? dims[i] : 0;
    // Stopping at the first product above INT32_MAX keeps the multiplication inside int64: both
    // factors are below 2^31 at each step. Callers recognise the overflow by a result greater than
    // INT32_MAX.
    if (n > INT32_MAX) return static_cast<int64_t>(INT32_MAX) + 1;
  }
  return n;
}

// Shape of a container, gathered once for the operations below.
struct Shape {
  // The lowest two entries of dims are filled for every container form, even when ndims is 1, so
  // callers can treat a shape as at least two-dimensional. The extra entry holds the field count
  // that follows the dims of a struct array. The pointers lead into the data stack and own
  // nothing.
  int32_t ndims = 0;
  int32_t dims[kMaxContainerDims + 1] = {};
  int32_t count = 0;        // elements, cells or records
  int32_t field_count = -1; // F for structs and struct arrays
  const Word* first = nullptr;  // first element after a dims element
  const Word* end = nullptr;    // end of the container's data
};

int ReadShape(const ValueDescriptor& v, const Word* data, Shape* s) {
  // Kinds numbered above kContainerStructArray, such as objects, have no shape here and are
  // refused along with values that are not containers.
  if (!IsContainerValue(v) || v.aux > kContainerStructArray) return kErrWrongType;
  s->end = data + v.size;
  s->first = data;
  switch (v.aux) {
    case kContainerList:
      s->count = CountElements(data, v.size);
      s->ndims = 1;
      // A list is a row: five elements read as 1 x 5 and an empty list as 0 x 0. Its ndims stays
      // 1, which tells callers that no dims are stored.
      s->dims[0] = s->count == 0 ? 0 : 1;
      s->dims[1] = s->count;
      return kOk;
    case kContainerStruct:
      s->count = 1;
      s->ndims = 1;
      s->dims[0] = 1;
      s->dims[1] = 1;
      // A struct is one record, so each of its elements is a field and the walk over the data
      // gives the field count.
      s->field_count = CountElements(data, v.size);
      return kOk;
    default: {
      int q = 0;
      const unsigned char* values = nullptr;
      if (!ReadDimsElement(data, v.size, &q, &values)) return kErrWrongType;
      // For a struct array this also reads the field count into the entry behind the last
      // dimension, where it is picked up below.
      for (int i = 0; i < q; ++i) s->dims[i] = static_cast<int32_t>(ReadU32(values, i));
      s->first = NextElement(data);
      // The dims give the number of cells or records: every array-form
      // container holds exactly that many (times its fields), so the
      // elements need not be walked. A count whose element headers alone
      // would not fit in the data is refused as malformed.
      const int64_t room = (s->end - s->first) / kElementHeaderWords;
      if (v.aux == kContainerCell) {
        s->ndims = q;
        const int64_t cells = DimsProduct(q, s->dims);
        // A size is at most 2^32 - 1 words and an element takes at least two, so a count that
        // passes this test is below 2^31 and the cast below loses nothing. A saturated product
        // fails here too.
        if (cells > room) return kErrWrongType;
        s->count = static_cast<int32_t>(cells);
        for (int i = q; i < 2; ++i) s->dims[i] = 1;
        return kOk;
      }
      if (q < 1) return kErrWrongType;
      s->ndims = q - 1;
      // The last stored value is the number of fields and is not a dimension. Stored values 4, 5,
      // 3 mean 4 x 5 records of 3 fields.
      s->field_count = s->dims[q - 1];
      if (s->field_count < 0) return kErrWrongType;
      // The field count must be saved before this loop, which may overwrite it. Stored values 5, 3
      // give ndims 1 and field_count 3, and then dims[1] changes from 3 to 1, so the shape reads
      // as 5 x 1.
      for (int i = q - 1; i < 2; ++i) s->dims[i] = 1;
      const int64_t records = DimsProduct(s->ndims, s->dims);
      // With no fields the records take up no data, so the room test says nothing about them and
      // the int32 limit below is what bounds the count.
      if (s->field_count > 0 && records * s->field_count > room) return kErrWrongType;
      if (records > INT32_MAX) return kErrWrongType;
      s->count = static_cast<int32_t>(records);
      return kOk;
    }
  }
}

// Makes the top n values elements named `name_id` of a new container of
// `kind`, or (append) of the container below them.
int PackTop(EngineContext* ctx, int n, bool append, uint32_t kind, int32_t name_id) {
  // Packing n values adds two header words for each and no descriptor, since their n descriptors
  // are replaced by one or merged into the container below.
  if (!HasDataRoom(ctx, 2 * static_cast<int64_t>(n))) return kErrDataOverflow;
  // When appending, the container lies at depth n, right under the values. If it is something
  // else, the n values are removed before the error is returned, unlike the overflow case above,
  // which leaves them in place.
  if (append && !IsContainerValue(ReadDescriptor(ctx, n))) {
    DropValues(ctx, 0, n);
    return kErrBadArg;
  }
  Word* base = DataStackBase(ctx);
  int64_t start = ctx->data_top;
  int64_t total = 0;
  // From the top value down: move each value's data up by the headers of the
  // values below it and itself, and write its header in front of it.
  for (int i = n - 1; i >= 0; --i) {
    // Value i counts from the lowest, and ReadDescriptor counts from the top, so the depth is n -
    // 1 - i. The descriptors stay untouched until the loop is done.
    const ValueDescriptor v = ReadDescriptor(ctx, n - 1 - i);
    start -= v.size;
    Word* data = base + start;
    // Going from the top down keeps a move from overwriting data that has not moved yet. With two
    // values of 3 and 1 words, the upper one goes from word 3 to word 7 with its header at 5, then
    // the lower one from word 0 to word 2 with its header at 0, which leaves 8 words without gaps.
    std::memmove(data + 2 * (i + 1), data, 8 * static_cast<size_t>(v.size));
    WriteHeader(data + 2 * i, v.flags, v.size, v.aux, name_id);
    total += v.size + kElementHeaderWords;
  }
  ctx->descriptor_top -= kDescriptorWords * n;
  ctx->data_top += 2 * n;
  if (append) {
    // The container's data ends where the first packed value began, so the new elements already
    // lie behind its last one and only its size has to grow. Its kind stays as it is; the kind
    // argument is not used here.
    ValueDescriptor below = ReadDescriptor(ctx, 0);
    below.size += static_cast<uint32_t>(total);
    WriteDescriptor(ctx, 0, below);
  } else {
    PushDescriptor(ctx, kFlagContainer, static_cast<uint32_t>(total), kind);
  }
  return kOk;
}

// Finds the element named `name_id` among `count` elements from p.
const Word* FindField(const Word* p, int32_t count, int32_t name_id) {
  // The walk is bounded by count alone, so count must be the true number of elements from p. If a
  // name occurs twice, the first element wins.
  for (int32_t i = 0; i < count; ++i, p = NextElement(p)) {
    if (ReadHeader(p).name_id == name_id) return p;
  }
  return nullptr;
}

// Copies the fields ids[0..n) of the record of `count` fields at rec, in
// that order, to out + words (a missing field becomes an empty matrix with
// its name); with out null only counts. Returns the words after them.
int64_t EmitRecordFields(const Word* rec, int32_t count, const int32_t* ids, int32_t n, Word* out,
                         int64_t words) {
  // The fields are looked up by name because records of one result may come from sources with
  // different field orders. For a record with fields a, b and ids b, c this copies b with its
  // header, then writes a bare two-word header for c, and drops a.
  for (int32_t f = 0; f < n; ++f) {
    const Word* src = FindField(rec, count, ids[f]);
    const uint32_t len = kElementHeaderWords + (src != nullptr ? ReadHeader(src).size : 0);
    if (out != nullptr) {
      if (src != nullptr) {
        std::memcpy(out + words, src, 8 * static_cast<size_t>(len));
      } else {
        // An all-zero descriptor under the wanted name is the empty matrix; it has no data words,
        // which matches the header-only length counted above.
        WriteHeader(out + words, 0, 0, 0, ids[f]);
      }
    }
    words += len;
  }
  return words;
}

// Adds the field ids of `count` elements from p to the union ids[0..*n).
int AddFieldsToUnion(const Word* p, int32_t count, int32_t* ids, int32_t capacity, int32_t* n) {
  for (int32_t f = 0; f < count; ++f, p = NextElement(p)) {
    const int32_t id = ReadHeader(p).name_id;
    bool seen = false;
    for (int32_t k = 0; k < *n && !seen; ++k) seen = ids[k] == id;
    if (seen) continue;
    // The ids gathered so far stay in the array, so a caller has to discard the union on this
    // error.
    if (*n >= capacity) return kErrDataOverflow;
    ids[(*n)++] = id;
  }
  return kOk;
}

}  // namespace

// ---- Building ----------------------------------------------------------------

int PackList(EngineContext* ctx, int n, bool append, const char* field_name,
             int field_name_length) {
  // A null field_name asks for a list and a non-null one for a struct. An empty string therefore
  // gives a struct without interning a name, which is how PushEmptyStruct uses it.
  int32_t name_id = 0;
  if (field_name != nullptr && field_name_length >= 1) {
    // The name is interned before the stack is touched, so when this fails the n values are still
    // there for the caller.
    const int err = InternName(ctx, field_name, field_name_length, kMaxIdentifierLength, &name_id);
    if (err != kOk) return err;
  }
  const uint32_t kind = field_name != nullptr ? kContainerStruct : kContainerList;
  // Nothing to append leaves the container below unchanged, and its type is not looked at. Without
  // append, an empty container is a descriptor of size 0 with no data.
  if (n <= 0) {
    if (append) return kOk;
    if (int rc = CheckDescriptorRoom(ctx, kDescriptorWords, true)) return rc;
    PushDescriptor(ctx, kFlagContainer, 0, kind);
    return kOk;
  }
  return PackTop(ctx, n, append, kind, name_id);
}

int PushEmptyList(EngineContext* ctx) { return PackList(ctx, 0, false, nullptr, 0); }

// Packs the top n values into a list like PackList, except that a value of the kind
// kContainerFreeList is dissolved: its elements become elements of the new list in its place. An
// empty one adds nothing.
int PackSpreadList(EngineContext* ctx, int32_t n) {
  if (n <= 0) return PushEmptyList(ctx);
  const int32_t first = ctx->descriptor_top - kDescriptorWords * n;
  const uint32_t* desc = DescriptorBase(ctx) + first;
  auto spread = [&](int32_t i) {
    return IsContainerValue(desc[3 * i + kFlagsWord]) &&
           desc[3 * i + kAuxWord] == kContainerFreeList;
  };
  int64_t old_words = 0, headers = 0;
  for (int32_t i = 0; i < n; ++i) {
    // Elements inside a value sequence already carry headers, so only the other values add two
    // words. A plain value of 3 words and a sequence of 6 words give 9 old words and 2 header
    // words, 11 in all.
    old_words += desc[3 * i + kSizeWord];
    if (!spread(i)) headers += kElementHeaderWords;
  }
  if (old_words + headers > UINT32_MAX || !HasDataRoom(ctx, headers)) return kErrDataOverflow;
  // From the top value down, each value's data moves up once, behind its
  // header; a value sequence's elements already have theirs.
  Word* base = DataStackBase(ctx) + ctx->data_top - old_words;
  // The distance between the two positions is the room for headers still to be written at or below
  // the current value. It shrinks to 0 at the bottom, so a move goes upward or stays put and does
  // not reach the unmoved data below it.
  int64_t from = old_words, to = old_words + headers;
  for (int32_t i = n - 1; i >= 0; --i) {
    const uint32_t size = desc[3 * i + kSizeWord];
    from -= size;
    to -= size;
    std::memmove(base + to, base + from, 8 * size_t{size});
    if (spread(i)) {
      // Elements of a list carry no names.
      for (Word* p = base + to; p < base + to + size; p = const_cast<Word*>(NextElement(p))) {
        const ElementHeader h = ReadHeader(p);
        WriteHeader(p, h.flags, h.size, h.aux, 0);
      }
    } else {
      to -= kElementHeaderWords;
      WriteHeader(base + to, desc[3 * i + kFlagsWord], size, desc[3 * i + kAuxWord], 0);
    }
  }
  CountWorkSteps(ctx, n);
  // One descriptor replaces at least one, so no descriptor room has to be checked before the push.
  ctx->descriptor_top = first;
  ctx->data_top += static_cast<int32_t>(headers);
  PushDescriptor(ctx, kFlagContainer, static_cast<uint32_t>(old_words + headers), kContainerList);
  return kOk;
}

int PushEmptyStruct(EngineContext* ctx) { return PackList(ctx, 0, false, "", 0); }

// The top value becomes the last element of the container under it. A name_id other than 0 makes
// it a named field; the list kind passed here has no effect when appending.
int AppendListElement(EngineContext* ctx, int32_t name_id) {
  return PackTop(ctx, 1, true, kContainerList, name_id);
}

int PushCellArray(EngineContext* ctx, int ndims, const int32_t* dims) {
  if (dims != nullptr && ndims > kMaxContainerDims) return kErrOutOfRangeArg;
  // The zeros stand for a 0 x 0 cell array, which is the result when no dims are given.
  int32_t shape[kMaxContainerDims] = {0, 0};
  int k = 2;
  int64_t cells = 0;
  if (dims != nullptr && ndims >= 1) {
    k = ndims;
    while (k > 2 && dims[k - 1] == 1) --k;
    for (int i = 0; i < k; ++i) shape[i] = dims[i];
    // A single dimension n means n x n here, so 3 makes 9 cells. ReshapeTop reads a single
    // dimension as n x 1 instead.
    if (k == 1) {
      shape[1] = shape[0];
      k = 2;
    }
    cells = DimsProduct(k, shape);
    // Any dimension below 1 makes the product 0, and the shape is then normalised to 0 x 0; a
    // request for 3 x 0 does not keep its 3.
    if (cells <= 0) {
      k = 2;
      shape[0] = shape[1] = 0;
      cells = 0;
    }
  }
  const int64_t words = DimsElementWords(k) + 2 * cells;
  if (int rc = CheckDescriptorRoom(ctx, kDescriptorWords, false)) return rc;
  if (!HasDataRoom(ctx, words)) return kErrDataOverflow;
  Word* p = DataStackBase(ctx) + ctx->data_top;
  WriteDimsElement(p, k, shape);
  // Two zero words per cell are the header of an unnamed empty matrix, so clearing the memory
  // creates all the cells at once.
  std::memset(p + DimsElementWords(k), 0, 16 * static_cast<size_t>(cells));
  ctx->data_top += static_cast<int32_t>(words);
  PushDescriptor(ctx, kFlagContainer, static_cast<uint32_t>(words), kContainerCell);
  return kOk;
}

int CollectStructFieldUnion(EngineContext* ctx, int n, int32_t* ids, int32_t capacity,
                            int32_t* out_count) {
  int32_t count = 0;
  // Value data lies back to back on the data stack, so subtracting the sizes one by one from the
  // top gives the start of each value without a lookup.
  int64_t at = ctx->data_top;  // data index of the value at depth d
  for (int d = 0; d < n; ++d) {
    Shape s;
    const ValueDescriptor v = ReadDescriptor(ctx, d);
    at -= v.size;
    if (!IsContainerValue(v) ||
        (v.aux != kContainerStruct && v.aux != kContainerStructArray) ||
        ReadShape(v, DataStackBase(ctx) + at, &s) != kOk) {
      return kErrWrongType46;
    }
    // The values are visited from the top down, so the fields of the topmost value come first in
    // the union. out_count is written only when all n values have been accepted.
    const int err = AddFieldsToUnion(s.first, s.field_count, ids, capacity, &count);
    if (err != kOk) return err;
  }
  *out_count = count;
  return kOk;
}

// The elements are first checked and their field union gathered while the
// list is intact; the union and the element offsets live in a raw block
// pushed above the list, the result is built above that, and both the list
// and the block are then removed, so a failure leaves the list unchanged.
int ListToStructArray(EngineContext* ctx) {
  // Turns a list or cell array of structs and struct arrays into one struct array by stacking the
  // elements vertically. The type checks, the field union, the common shape and a counting pass
  // all come before the first word of the result is written.
  Shape list;
  {
    const ValueDescriptor v = ReadDescriptor(ctx, 0);
    if (!IsContainerValue(v) || (v.aux != kContainerList && v.aux != kContainerCell)) {
      return kErrWrongType;
    }
    const int err = ReadShape(v, TopData(ctx), &list);
    if (err != kOk) return err;
  }
  const int32_t n = list.count;
  int64_t field_bound = 0;
  for (const Word* p = list.first; p < list.end; p = NextElement(p)) {
    const ElementHeader h = ReadHeader(p);
    if (!IsContainerValue(h) || (h.aux != kContainerStruct && h.aux != kContainerStructArray)) {
      return kErrWrongType;
    }
    Shape s;
    if (ReadShape(ValueDescriptor{h.flags, h.size, h.aux}, p + kElementHeaderWords, &s) != kOk) {
      return kErrWrongType;
    }
    // The sum of all field counts is an upper bound for the union, reached when no name is shared.
    // It sizes the scratch block, so adding to the union cannot run out of capacity.
    field_bound += s.field_count;
  }
  if (n == 0) {
    // Removing the empty list first frees the descriptor that the empty struct then takes.
    DropValues(ctx, 0, 1);
    return PushEmptyStruct(ctx);
  }

  // Scratch block: n element offsets (from the list's data), then the union.
  const Word* list_data = list.first;
  uint8_t* raw = nullptr;
  int err = PushBlock(ctx, kBlockRaw, 4 * (int64_t{n} + field_bound), &raw);
  if (err != kOk) return err;
  // The block is used as two int32 arrays, one behind the other: n offsets, then up to field_bound
  // field ids. The offsets are counted in words from the base of the data stack and lead to the
  // element headers, so later passes reach an element directly.
  uint32_t* offsets = reinterpret_cast<uint32_t*>(raw);
  int32_t* ids = reinterpret_cast<int32_t*>(offsets + n);
  const Word* base = DataStackBase(ctx);
  {
    int32_t i = 0;
    for (const Word* p = list_data; p < list.end; p = NextElement(p)) {
      offsets[i++] = static_cast<uint32_t>(p - base);
    }
  }
  int32_t field_count = 0;
  // Going from the last element to the first gives the field order of CollectStructFieldUnion,
  // where the topmost value comes first. Elements with fields a, b and then c, b give the union c,
  // b, a.
  for (int32_t i = n - 1; i >= 0; --i) {
    Shape s;
    const Word* p = base + offsets[i];
    const ElementHeader h = ReadHeader(p);
    (void)ReadShape(ValueDescriptor{h.flags, h.size, h.aux}, p + kElementHeaderWords, &s);
    err = AddFieldsToUnion(s.first, s.field_count, ids, static_cast<int32_t>(field_bound), &field_count);
    if (err != kOk) break;
  }

  // Shape of the vertical concatenation: the first value that is not empty
  // gives the dims; the others must agree in every dimension but the first.
  int32_t dims[kMaxContainerDims] = {0, 0};
  int ndims = 0;
  for (int32_t i = 0; i < n && err == kOk; ++i) {
    Shape s;
    const Word* p = base + offsets[i];
    const ElementHeader h = ReadHeader(p);
    (void)ReadShape(ValueDescriptor{h.flags, h.size, h.aux}, p + kElementHeaderWords, &s);
    const int sn = s.ndims < 2 ? 2 : s.ndims;
    // Empty values impose no shape and add no rows. They still have put their field names into the
    // union above.
    if (sn <= 2 && s.dims[0] == 0) continue;  // empty, wherever it stands
    if (ndims == 0) {
      ndims = sn;
      for (int k = 0; k < sn; ++k) dims[k] = s.dims[k];
      continue;
    }
    if (sn > ndims) {
      err = kErrIncompSize;
      break;
    }
    for (int k = 1; k < ndims && err == kOk; ++k) {
      // A value with fewer dimensions counts as having 1 in the missing ones, so a 2 x 3 value
      // does not fit under a 2 x 3 x 2 one but does fit under a 2 x 3 x 1 one.
      if ((k < sn ? s.dims[k] : 1) != dims[k]) err = kErrIncompSize;
    }
    // The rows add up: a 2 x 3 and a 1 x 3 value give 3 x 3.
    dims[0] += s.dims[0];
  }
  if (ndims == 0) ndims = 2;  // all empty: 0 x 0
  while (ndims > 2 && dims[ndims - 1] == 1) --ndims;
  const int64_t records = DimsProduct(ndims, dims);
  const int64_t cols = dims[1] > 0 ? dims[1] : 0;
  int64_t pages = 1;
  for (int k = 2; k < ndims; ++k) pages *= dims[k];

  // The records, page by page, each value contributing its rows of the page;
  // every record gets every union field, an absent one as an empty matrix.
  // Run once without `out` to size the result, then again to write it.
  const bool single = records == 1;
  // Both passes must take the same path, since the room is checked with the count of the first and
  // the second writes without checks.
  auto emit = [&](Word* out) -> int64_t {
    int64_t words = 0;
    if (!single) {
      if (out != nullptr) {
        int32_t values[kMaxContainerDims + 1];
        for (int k = 0; k < ndims; ++k) values[k] = dims[k];
        values[ndims] = field_count;
        WriteDimsElement(out, ndims + 1, values);
      }
      words += DimsElementWords(ndims + 1);
    }
    for (int64_t page = 0; page < pages; ++page) {
      for (int32_t i = 0; i < n; ++i) {
        Shape s;
        const Word* p = base + offsets[i];
        const ElementHeader h = ReadHeader(p);
        (void)ReadShape(ValueDescriptor{h.flags, h.size, h.aux}, p + kElementHeaderWords, &s);
        if (s.ndims <= 2 && s.dims[0] == 0) continue;
        // All the records one value adds to a page lie together in its data. For a 1 x 2 x 2 value
        // A and a 2 x 2 x 2 value B, the result holds 2 records of A and 4 of B for the first
        // page, then the same for the second.
        const int64_t per_page = static_cast<int64_t>(s.dims[0]) * cols;
        const Word* rec = s.first;
        // Elements vary in length, so the records of earlier pages have to be stepped over one
        // field at a time.
        for (int64_t r = 0; r < page * per_page * s.field_count; ++r) rec = NextElement(rec);
        for (int64_t r = 0; r < per_page; ++r) {
          words = EmitRecordFields(rec, s.field_count, ids, field_count, out, words);
          for (int32_t f = 0; f < s.field_count; ++f) rec = NextElement(rec);
        }
      }
    }
    return words;
  };
  int64_t words = 0;
  if (err == kOk) {
    words = emit(nullptr);
    if (words > UINT32_MAX) err = kErrDataOverflow;
    else err = CheckPushRoom(ctx, kDescriptorWords, words, false);
  }
  if (err != kOk) {
    // Only the scratch block is on top of the list at this point, so dropping one value restores
    // the stack the caller had.
    DropValues(ctx, 0, 1);
    return err;
  }
  emit(DataStackBase(ctx) + ctx->data_top);
  ctx->data_top += static_cast<int32_t>(words);
  PushDescriptor(ctx, kFlagContainer, static_cast<uint32_t>(words),
                 single ? kContainerStruct : kContainerStructArray);
  // The result is at depth 0, the scratch block at 1 and the list at 2; both lower values are
  // removed from under the result.
  DropValues(ctx, 1, 2);
  return kOk;
}

// ---- Reading -------------------------------------------------------------------

int GetListElements(EngineContext* ctx, int depth, int32_t* out_count, ElementHeader** out_first) {
  // Gives the raw elements of any kind of container. For the array forms the dims element is the
  // first of them and is included in the count; GetContainerShape gives the elements behind it.
  const ValueDescriptor v = ReadDescriptor(ctx, depth);
  if (!IsContainerValue(v)) return kErrWrongType;
  Word* data = ValueData(ctx, depth);
  if (out_count != nullptr) *out_count = CountElements(data, v.size);
  if (out_first != nullptr) *out_first = reinterpret_cast<ElementHeader*>(data);
  return kOk;
}

int GetContainerShape(EngineContext*, const ValueDescriptor* desc, void* data, int selector,
                      int32_t* out_ndims, int32_t* out_dims, int32_t* out_count,
                      int32_t* out_field_count, ElementHeader** out_first) {
  Shape s;
  const int err = ReadShape(*desc, static_cast<const Word*>(data), &s);
  if (err != kOk) return err;
  // Selector 'c' accepts lists and cell arrays, 's' structs and struct arrays, and any other value
  // accepts all four. The sign of field_count tells the two groups apart.
  if (selector == 'c' && s.field_count >= 0) return kErrWrongType;
  if (selector == 's' && s.field_count < 0) return kErrWrongType;
  if (out_ndims != nullptr) *out_ndims = s.ndims;
  if (out_dims != nullptr) {
    // At least two dims are written even when ndims is 1, so the caller's array needs two entries
    // or more.
    const int written = s.ndims < 2 ? 2 : s.ndims;
    for (int i = 0; i < written; ++i) out_dims[i] = s.dims[i];
  }
  if (out_count != nullptr) *out_count = s.count;
  if (out_field_count != nullptr) *out_field_count = s.field_count;
  if (out_first != nullptr) {
    *out_first = reinterpret_cast<ElementHeader*>(const_cast<Word*>(s.first));
  }
  return kOk;
}

// Works on raw data without a descriptor, so the caller has to know that it belongs to a cell
// array. The result is -1 when the dims element is malformed or names more cells than the data
// could hold.
int32_t CellArrayCount(const uint64_t* data, uint32_t size) {
  // The cell-array case of ReadShape, without gathering the rest.
  int q = 0;
  const unsigned char* values = nullptr;
  if (!ReadDimsElement(data, size, &q, &values)) return -1;
  int64_t cells = 1;  // DimsProduct of the dims
  for (int i = 0; i < q && cells <= INT32_MAX; ++i) {
    const auto d = static_cast<int32_t>(ReadU32(values, i));
    cells *= d > 0 ? d : 0;
  }
  // The loop may stop early with a product above INT32_MAX. That is more than the headers that fit
  // in any uint32 size, so the value is refused here and the cast below is exact.
  if (cells > (data + size - NextElement(data)) / kElementHeaderWords) return -1;
  return static_cast<int32_t>(cells);
}

int GetContainerDims(EngineContext* ctx, int depth, int selector, int32_t* out_ndims,
                     int32_t* out_dims, int32_t* out_count, int32_t* out_field_count,
                     ElementHeader** out_first) {
  const ValueDescriptor v = ReadDescriptor(ctx, depth);
  if (!IsContainerValue(v)) return kErrWrongType;
  return GetContainerShape(ctx, &v, ValueData(ctx, depth), selector, out_ndims, out_dims,
                           out_count, out_field_count, out_first);
}

int GetListDims(EngineContext* ctx, int depth, int32_t* out_ndims, int32_t* out_dims,
                ElementHeader** out_first) {
  return GetContainerDims(ctx, depth, 'c', out_ndims, out_dims, nullptr, nullptr, out_first);
}

bool IsList(EngineContext* ctx, int depth) {
  const ValueDescriptor v = ReadDescriptor(ctx, depth);
  return IsContainerValue(v) && (v.aux == kContainerList || v.aux == kContainerCell);
}

bool IsStruct(EngineContext* ctx, int depth) {
  const ValueDescriptor v = ReadDescriptor(ctx, depth);
  return IsContainerValue(v) &&
         (v.aux == kContainerStruct || v.aux == kContainerStructArray);
}

bool IsObject(EngineContext* ctx, int depth) {
  const ValueDescriptor v = ReadDescriptor(ctx, depth);
  return IsContainerValue(v) && IsObjectAux(v.aux);
}

int GetFieldNameId(EngineContext* ctx, int depth, int i, int32_t* out_id) {
  const ValueDescriptor v = ReadDescriptor(ctx, depth);
  if (!IsContainerValue(v)) return kErrWrongType;
  const Word* p = ValueData(ctx, depth);
  const Word* end = p + v.size;
  int32_t fields = 0;
  // Three layouts carry field names. A struct array has a dims element to skip and names its
  // fields in the records, while structs and objects start with their fields directly.
  if (v.aux == kContainerStructArray) {
    Shape s;
    if (ReadShape(v, p, &s) != kOk) return kErrWrongType;
    p = s.first;
    fields = s.field_count;
  } else if (v.aux == kContainerStruct || IsObjectAux(v.aux)) {
    fields = CountElements(p, v.size);
  } else {
    return kErrWrongType;
  }
  // Field numbers start at 1. The check comes before the walk, so out_id stays untouched on an
  // error.
  if (i < 1 || i > fields) return kErrIndexOutOfRange;
  for (int k = 1; k < i && p < end; ++k) p = NextElement(p);
  *out_id = ReadHeader(p).name_id;
  return kOk;
}

int GetFieldName(EngineContext* ctx, int depth, int i, const char** out_text, int* out_length) {
  int32_t id = 0;
  const int err = GetFieldNameId(ctx, depth, i, &id);
  if (err != kOk) return err;
  const char* text = nullptr;
  int length = 0;
  // A field without a name, or with an id that NameText does not resolve, is no error: the text is
  // then null and the length 0.
  if (id != 0) {
    int32_t len = 0;
    if (NameText(ctx, id, &text, &len) == kOk) length = len;
  }
  if (out_text != nullptr) *out_text = text;
  if (out_length != nullptr) *out_length = length;
  return kOk;
}

// ---- Taking elements out -------------------------------------------------------

int PushListElement(EngineContext* ctx, int depth, int i) {
  const ValueDescriptor v = ReadDescriptor(ctx, depth);
  if (!IsContainerValue(v) || v.aux > kContainerStructArray) return kErrWrongType;
  if (i < 1) return kErrIndexOutOfRange;
  const Word* data = ValueData(ctx, depth);
  const Word* end = data + v.size;
  // A struct counts as an array of one record, so element 1 is a copy of the whole value.
  if (v.aux == kContainerStruct) {
    if (i != 1) return kErrIndexOutOfRange;
    return PushCopy(ctx, v.flags, v.aux, data, v.size);
  }
  if (v.aux == kContainerStructArray) {
    Shape s;
    if (ReadShape(v, data, &s) != kOk) return kErrWrongType;
    if (i > s.count) return kErrIndexOutOfRange;
    const Word* p = s.first;
    CountWorkSteps(ctx, static_cast<int64_t>(i - 1) * s.field_count);
    // A record is field_count consecutive elements, so record i starts after (i - 1) * field_count
    // of them. With 3 fields, record 4 starts after 9 elements. The product is taken in int64
    // because it can exceed int32.
    for (int64_t k = 0; k < static_cast<int64_t>(i - 1) * s.field_count; ++k) p = NextElement(p);
    const Word* q = p;
    for (int32_t f = 0; f < s.field_count; ++f) q = NextElement(q);
    // The words from p to q are already the data of a plain struct, named headers included, so the
    // record is copied in one piece.
    return PushCopy(ctx, kFlagContainer, kContainerStruct, p, static_cast<uint32_t>(q - p));
  }
  const Word* p = data;
  // A cell array has its dims element in front, so one more element is skipped: element 1 takes 1
  // step in a cell array and none in a list.
  const int skip = v.aux == kContainerCell ? i : i - 1;
  // Each element stepped over is a step.
  CountWorkSteps(ctx, skip);
  for (int k = 0; k < skip && p < end; ++k) p = NextElement(p);
  // The end of the data serves as the upper index limit, which saves counting the elements first.
  if (p >= end) return kErrIndexOutOfRange;
  const ElementHeader h = ReadHeader(p);
  return PushCopy(ctx, h.flags, h.aux, p + kElementHeaderWords, h.size);
}

namespace {

// The header of the element at the cursor of the list or cell array at
// depth, or null (with *rc set) when the value is no such container or the
// element does not lie wholly inside it.
const Word* ElementAtCursor(EngineContext* ctx, int depth, uint32_t cursor, int* rc) {
  const ValueDescriptor v = ReadDescriptor(ctx, depth);
  if (!IsContainerValue(v) || (v.aux != kContainerList && v.aux != kContainerCell)) {
    *rc = kErrWrongType;
    return nullptr;
  }
  *rc = kErrIndexOutOfRange;
  // A cursor is a word offset from the start of the container's data. The sum is formed in 64 bits
  // so that a cursor near the uint32 limit cannot wrap. A cursor equal to the size fails here,
  // which is how a walk ends.
  if (uint64_t{cursor} + kElementHeaderWords > v.size) return nullptr;
  const Word* p = ValueData(ctx, depth) + cursor;
  // The header may be read only after the test above; this second one makes sure that the
  // element's data ends inside the container too.
  if (uint64_t{cursor} + kElementHeaderWords + ReadHeader(p).size > v.size) return nullptr;
  *rc = kOk;
  return p;
}

}  // namespace

int FirstElementCursor(EngineContext* ctx, int depth, uint32_t* out_cursor) {
  // Starts a walk that goes on with PushElementAtCursor and NextElementCursor. The cursor costs
  // one step per element, where repeated PushListElement calls would start from the front each
  // time. An empty list also gives cursor 0 and kOk; the first use of that cursor then reports
  // kErrIndexOutOfRange.
  const ValueDescriptor v = ReadDescriptor(ctx, depth);
  if (!IsContainerValue(v) || (v.aux != kContainerList && v.aux != kContainerCell))
    return kErrWrongType;
  *out_cursor = 0;
  // A cell array's elements follow its dims element.
  if (v.aux == kContainerCell) return NextElementCursor(ctx, depth, out_cursor);
  return kOk;
}

int NextElementCursor(EngineContext* ctx, int depth, uint32_t* cursor) {
  int rc = kOk;
  const Word* p = ElementAtCursor(ctx, depth, *cursor, &rc);
  if (p == nullptr) return rc;
  // Stepping past the last element succeeds and leaves the cursor equal to the container's size.
  // The next call with it returns kErrIndexOutOfRange and changes nothing.
  CountWorkSteps(ctx, 1);
  *cursor += kElementHeaderWords + ReadHeader(p).size;
  return kOk;
}

int PushElementAtCursor(EngineContext* ctx, int depth, uint32_t cursor) {
  int rc = kOk;
  const Word* p = ElementAtCursor(ctx, depth, cursor, &rc);
  if (p == nullptr) return rc;
  const ElementHeader h = ReadHeader(p);
  return PushCopy(ctx, h.flags, h.aux, p + kElementHeaderWords, h.size);
}

int PushStructField(EngineContext* ctx, int depth, int32_t name_id) {
  const ValueDescriptor v = ReadDescriptor(ctx, depth);
  if (!IsContainerValue(v) || v.aux != kContainerStruct) return kErrWrongType;
  // Id 0 marks an element without a name, so searching for it could match an unnamed element. It
  // is refused before the search.
  if (name_id == 0) return kErrUndefField;
  const Word* data = ValueData(ctx, depth);
  const Word* p = FindField(data, CountElements(data, v.size), name_id);
  if (p == nullptr) return kErrUndefField;
  const ElementHeader h = ReadHeader(p);
  return PushCopy(ctx, h.flags, h.aux, p + kElementHeaderWords, h.size);
}

int PushStructArrayField(EngineContext* ctx, int depth, int i, int32_t name_id) {
  const ValueDescriptor v = ReadDescriptor(ctx, depth);
  if (!IsContainerValue(v) || (v.aux != kContainerStruct && v.aux != kContainerStructArray)) {
    return kErrWrongType;
  }
  Shape s;
  if (ReadShape(v, ValueData(ctx, depth), &s) != kOk) return kErrWrongType;
  // A plain struct has a count of 1, so it accepts index 1 and needs no case of its own.
  if (i < 1 || i > s.count) return kErrIndexOutOfRange;
  if (name_id == 0) return kErrUndefField;
  const Word* rec = s.first;
  // Each element stepped over is a step.
  CountWorkSteps(ctx, static_cast<int64_t>(i - 1) * s.field_count);
  for (int64_t k = 0; k < static_cast<int64_t>(i - 1) * s.field_count; ++k) rec = NextElement(rec);
  // The search covers one record only; going further would find the field of the next record.
  const Word* p = FindField(rec, s.field_count, name_id);
  if (p == nullptr) return kErrUndefField;
  const ElementHeader h = ReadHeader(p);
  return PushCopy(ctx, h.flags, h.aux, p + kElementHeaderWords, h.size);
}

int UnpackList(EngineContext* ctx, int32_t* out_count) {
  const ValueDescriptor v = ReadDescriptor(ctx, 0);
  if (!IsContainerValue(v)) return kErrWrongType;
  Word* data = TopData(ctx);
  const Word* first = data;
  if (v.aux == kContainerCell || v.aux == kContainerStructArray) {
    Shape s;
    if (ReadShape(v, data, &s) != kOk) return kErrWrongType;
    // The dims element describes the shape and is no value of its own, so unpacking starts behind
    // it.
    first = s.first;
  }
  const int32_t count = CountElements(first, static_cast<uint32_t>(data + v.size - first));
  // The container's own descriptor is given back, so count values need count - 1 new slots. The
  // test precedes all changes, and a failure leaves the container intact. Data room is not checked
  // because the data shrinks.
  if (ctx->descriptor_top - kDescriptorWords + kDescriptorWords * static_cast<int64_t>(count) >
      ctx->descriptor_capacity) {
    return kErrStackOverflow;
  }
  ctx->descriptor_top -= kDescriptorWords;
  Word* w = data;
  const Word* r = first;
  for (int32_t k = 0; k < count; ++k) {
    const ElementHeader h = ReadHeader(r);
    // The data moves down over the headers in place. The write position is never ahead of the read
    // position, and the header is copied to h before it can be overwritten. Elements of 3 and 1
    // words, 8 words with headers, end up as 4 words of data.
    std::memmove(w, r + kElementHeaderWords, 8 * static_cast<size_t>(h.size));
    PushDescriptor(ctx, h.flags, h.size, h.aux);
    w += h.size;
    r += kElementHeaderWords + h.size;
  }
  ctx->data_top = static_cast<int32_t>(w - DataStackBase(ctx));
  if (out_count != nullptr) *out_count = count;
  return kOk;
}

// ---- Reshaping -------------------------------------------------------------------

int ReshapeList(EngineContext* ctx, int ndims, const int32_t* dims) {
  // Adding, changing or removing the dims element switches a container between its list form and
  // its array form, while the elements themselves are moved unchanged.
  if (dims != nullptr && ndims > kMaxContainerDims) return kErrOutOfRangeArg;
  ValueDescriptor v = ReadDescriptor(ctx, 0);
  if (!IsContainerValue(v)) return kErrWrongType;
  Word* data = TopData(ctx);
  Shape s;
  const int err = ReadShape(v, data, &s);
  if (err != kOk) return err;
  const bool is_struct = s.field_count >= 0;
  const bool list_form = v.aux == kContainerList || v.aux == kContainerStruct;
  const bool has_dims = dims != nullptr && ndims >= 1;
  int32_t values[kMaxContainerDims + 1];
  int q = 0;
  // The dims are stored as given, and ReadShape later takes the number of elements from them, so
  // the caller has to pass dims that match what the container holds.
  if (has_dims) {
    for (int k = 0; k < ndims; ++k) values[k] = dims[k];
    q = ndims;
  } else if (is_struct && !list_form) {
    values[0] = s.count;
    values[1] = 1;
    q = 2;
  } else if (list_form) {
    return kOk;
  }
  if (is_struct && q > 0) values[q++] = s.field_count;

  // Replace the old dims element (none in list form) by the new one (none
  // when q is 0), moving the elements by the difference.
  const int64_t old_words = list_form ? 0 : s.first - data;
  const int64_t new_words = q > 0 ? DimsElementWords(q) : 0;
  const int64_t delta = new_words - old_words;
  if (delta > 0 && !HasDataRoom(ctx, delta)) return kErrDataOverflow;
  const int64_t element_words = s.end - s.first;
  // The elements must move before the new dims element is written, since in the list form it goes
  // exactly where the first element was. memmove is needed because the old and new ranges usually
  // overlap.
  std::memmove(data + new_words, s.first, 8 * static_cast<size_t>(element_words));
  if (q > 0) WriteDimsElement(data, q, values);
  ctx->data_top += static_cast<int32_t>(delta);
  v.size = static_cast<uint32_t>(new_words + element_words);
  // q is 0 only for a cell array that loses its dims; structs without dims have either returned
  // above or been given a column shape.
  v.aux = q == 0 ? kContainerList : is_struct ? kContainerStructArray : kContainerCell;
  WriteDescriptor(ctx, 0, v);
  return kOk;
}

int ReshapeTop(EngineContext* ctx, int ndims, const int32_t* dims) {
  ValueDescriptor v = ReadDescriptor(ctx, 0);
  // Containers go to ReshapeList. The rest of this function handles matrices, which are either
  // plain, with their columns in aux and no header, or array blocks with class and dims in front
  // of the data.
  if (IsContainerValue(v)) return ReshapeList(ctx, ndims, dims);
  int64_t count = 0;
  {
    DimsOut out;
    out.count = &count;
    const int err = GetDims(ctx, 0, out);
    if (err != kOk) return err;
  }
  // No dims: one column. A single dimension n is stored as n x 1.
  int32_t column[2] = {static_cast<int32_t>(count), 1};
  if (dims == nullptr || ndims < 1) {
    dims = column;
    ndims = 2;
  }
  int64_t product = 1;
  for (int k = 0; k < ndims; ++k) {
    if (dims[k] < 0) return kErrBadSize;  // a negative pair could match the count
    // Neither factor exceeds INT32_MAX, as the running product is checked after each step, so the
    // int64 product cannot overflow.
    product *= dims[k];
    if (product > INT32_MAX) return kErrBadSize;
  }
  if (product != count) return kErrBadSize;
  if (ndims == 1) {
    column[0] = dims[0];
    dims = column;
    ndims = 2;
  }
  Word* data = TopData(ctx);
  const bool plain = IsPlainValue(v);
  const bool complex_value = plain ? IsComplexValue(v) : false;
  // A plain matrix stores no dims besides its column count, so the data stays in place and just
  // the descriptor changes: 2 x 6 to 3 x 4 sets aux from 6 to 4. An empty result loses its flags
  // and gets 0 columns, whatever dims were asked for.
  if (plain && ndims <= 2) {
    const uint32_t cols = count == 0 ? 0 : static_cast<uint32_t>(dims[1]);
    v.aux = cols;
    v.size = static_cast<uint32_t>(count) * (complex_value ? 2 : 1);
    if (count == 0) v.flags = 0;
    WriteDescriptor(ctx, 0, v);
    return kOk;
  }
  // More than two dimensions do not fit into a descriptor, so the matrix becomes an array block.
  // The data moves up first to make place for the class, the number of dims and the dims
  // themselves.
  if (plain) {
    const uint32_t header = ArrayHeaderBytes(static_cast<uint32_t>(ndims)) / 8;
    if (!HasDataRoom(ctx, header)) return kErrDataOverflow;
    std::memmove(data + header, data, 8 * static_cast<size_t>(v.size));
    WriteU32(data, 0, complex_value ? kClassDoubleComplex : kClassDouble);
    WriteU32(data, 1, static_cast<uint32_t>(ndims));
    for (int k = 0; k < ndims; ++k) WriteU32(data, 2 + k, static_cast<uint32_t>(dims[k]));
    // The header fills whole 8-byte words. Three dims take 5 int32 fields, so a zero sixth
    // completes the third word.
    if (ndims % 2 != 0) WriteU32(data, 2 + ndims, 0);
    ctx->data_top += static_cast<int32_t>(header);
    v.flags = kFlagBlock;
    v.size += header;
    v.aux = kBlockNumericArray;
    WriteDescriptor(ctx, 0, v);
    return kOk;
  }
  ArrayBlockView array;
  if (!ReadArrayBlock(ctx, 0, &array)) return kErrWrongType;
  const uint32_t cls = array.cls;
  const uint32_t old_header = ArrayHeaderBytes(array.ndims) / 8;
  const uint32_t payload = v.size - old_header;
  // A double array of two dimensions goes back to the plain form, the reverse of the conversion
  // above: the data moves down over the header and the columns go to aux. An empty one is stored
  // without the complex flag.
  if (IsDoubleClass(cls) && ndims <= 2) {
    std::memmove(data, data + old_header, 8 * static_cast<size_t>(payload));
    ctx->data_top -= static_cast<int32_t>(old_header);
    const bool cplx = cls == kClassDoubleComplex && count > 0;
    v.flags = cplx ? kFlagComplex : 0;
    v.aux = count == 0 ? 0 : static_cast<uint32_t>(dims[1]);
    v.size = static_cast<uint32_t>(count) * (cplx ? 2 : 1);
    WriteDescriptor(ctx, 0, v);
    return kOk;
  }
  // Other arrays stay blocks, and just the header length may change; from 2 to 3 dims it grows
  // from 2 to 3 words. The class field in front is not rewritten, as the move starts behind it.
  const uint32_t new_header = ArrayHeaderBytes(static_cast<uint32_t>(ndims)) / 8;
  if (new_header > old_header && !HasDataRoom(ctx, new_header - old_header)) return kErrDataOverflow;
  std::memmove(data + new_header, data + old_header, 8 * static_cast<size_t>(payload));
  WriteU32(data, 1, static_cast<uint32_t>(ndims));
  for (int k = 0; k < ndims; ++k) WriteU32(data, 2 + k, static_cast<uint32_t>(dims[k]));
  if (ndims % 2 != 0) WriteU32(data, 2 + ndims, 0);
  ctx->data_top += static_cast<int32_t>(new_header) - static_cast<int32_t>(old_header);
  v.size = new_header + payload;
  WriteDescriptor(ctx, 0, v);
  return kOk;
}

// ---- Element offset arrays (container reordering) ------------------------------

int BuildElementOffsetArray(EngineContext* ctx, int depth, bool absolute) {
  // The value is passed on as a descriptor and a data index, the form that also serves containers
  // without a stack depth of their own.
  return BuildElementOffsetArrayAt(ctx, ReadDescriptor(ctx, depth), ValueDataIndex(ctx, depth),
                                   absolute);
}

int BuildElementOffsetArrayAt(EngineContext* ctx, const ValueDescriptor& v, int64_t data_index,
                              bool absolute) {
  Shape s;
  if (int err = ReadShape(v, DataStackBase(ctx) + data_index, &s)) return err;
  int32_t dims[kMaxContainerDims] = {0, 0};
  int nd = s.ndims < 2 ? 2 : s.ndims;
  for (int k = 0; k < nd; ++k) dims[k] = s.dims[k];
  // A shape with a single dimension is laid out as a row, so a list of 4 elements gives a 1 x 4
  // offset array and an empty list a 0 x 0 one.
  if (s.ndims < 2) {
    dims[0] = s.count == 0 ? 0 : 1;
    dims[1] = s.count;
  }
  const int64_t first = s.first - DataStackBase(ctx);
  uint8_t* out = nullptr;
  if (int err = PushIntArray(ctx, nd, dims, 4, false, &out)) return err;
  // The container did not move: the push only added above it.
  const Word* rec = DataStackBase(ctx) + first;
  // An offset marks the start of a whole record, so the walk advances by all fields of a struct,
  // or by one element for a list or cell array.
  const int32_t per = s.field_count >= 0 ? s.field_count : 1;
  CountWorkSteps(ctx, s.count);  // each offset laid out is a step
  for (int32_t i = 0; i < s.count; ++i) {
    // Offsets count words, either from the first element or, when absolute, from the base of the
    // data stack. A list with elements of 3 and 1 data words gives the relative offsets 0 and 5.
    // Sorting or selecting them and passing them to GatherContainerElements then reorders the
    // container.
    const int32_t off = static_cast<int32_t>(rec - DataStackBase(ctx) - (absolute ? 0 : first));
    std::memcpy(out + 4 * static_cast<size_t>(i), &off, 4);
    for (int32_t f = 0; f < per; ++f) rec = NextElement(rec);
  }
  return kOk;
}

int GatherContainerElements(EngineContext* ctx, int source_depth, int offsets_depth,
                            int32_t* field_count) {
  int32_t nd = 0;
  uint32_t udims[kMaxContainerDims + 1] = {};
  int64_t m = 0;
  int32_t es = 0;
  bool is_unsigned = false;
  uint8_t* offs = nullptr;
  if (int err = GetIntArray(ctx, offsets_depth, DimsOut{&nd, udims, kMaxContainerDims, &m},
                            &es, &is_unsigned, &offs)) {
    return err;
  }
  if (es != 4 || nd > kMaxContainerDims) return kErrWrongType;
  int64_t base = 0;
  // With a negative source_depth there is no single source: the offsets count from the base of the
  // data stack, and the caller states in field_count whether they lead to cells (negative) or to
  // records with that many fields. Otherwise field_count is an output.
  int32_t F = *field_count;
  bool cell_source = F < 0;
  int64_t limit = ctx->data_top;
  if (source_depth >= 0) {
    const ValueDescriptor v = ReadDescriptor(ctx, source_depth);
    Shape s;
    if (int err = ReadShape(v, ValueData(ctx, source_depth), &s)) return err;
    base = s.first - DataStackBase(ctx);
    limit = s.end - DataStackBase(ctx);
    F = s.field_count;
    cell_source = F < 0;
    *field_count = F;
  }
  // With no offsets or no fields the result is an empty list or an empty struct, and the shape of
  // the offset array is lost.
  if (m == 0 || F == 0) return cell_source ? PushEmptyList(ctx) : PushEmptyStruct(ctx);
  const int32_t per = cell_source ? 1 : F;
  const Word* data = DataStackBase(ctx);
  // Size of the result; offsets outside the source are refused.
  int64_t words = 0;
  for (int64_t i = 0; i < m; ++i) {
    int32_t off = 0;
    std::memcpy(&off, offs + 4 * i, 4);
    int64_t at = base + off;
    // This pass checks all offsets and the copy below repeats none of the tests, so both must walk
    // the elements in the same way. An offset may occur more than once; its element is then copied
    // each time.
    if (off < 0 || at >= limit) return kErrIndexOutOfRange;
    for (int32_t f = 0; f < per; ++f) {
      if (at >= limit) return kErrIndexOutOfRange;
      const int64_t len = kElementHeaderWords + ReadHeader(data + at).size;
      words += len;
      at += len;
    }
  }
  // Cells get a dims element even when there is one, but a single record is stored as a plain
  // struct without dims. The kind chosen in the descriptor below depends on the same condition.
  const bool with_dims = cell_source || m > 1;
  int q = 0;
  int32_t values[kMaxContainerDims + 1];
  if (with_dims) {
    // The result takes the shape of the offset array: 2 x 3 offsets into records of 4 fields give
    // the stored values 2, 3, 4.
    for (int k = 0; k < nd; ++k) values[q++] = static_cast<int32_t>(udims[k]);
    if (!cell_source) values[q++] = F;
    words += DimsElementWords(q);
  }
  if (words > UINT32_MAX) return kErrDataOverflow;
  if (int err = CheckPushRoom(ctx, kDescriptorWords, words, false)) return err;
  Word* out = DataStackBase(ctx) + ctx->data_top;
  Word* w = out;
  if (with_dims) {
    WriteDimsElement(w, q, values);
    w += DimsElementWords(q);
  }
  for (int64_t i = 0; i < m; ++i) {
    int32_t off = 0;
    std::memcpy(&off, offs + 4 * i, 4);
    const Word* src = data + base + off;
    const Word* end = src;
    for (int32_t f = 0; f < per; ++f) end = NextElement(end);
    std::memcpy(w, src, 8 * static_cast<size_t>(end - src));
    w += end - src;
  }
  ctx->data_top += static_cast<int32_t>(words);
  PushDescriptor(ctx, kFlagContainer, static_cast<uint32_t>(words),
                 cell_source ? kContainerCell : m > 1 ? kContainerStructArray : kContainerStruct);
  return kOk;
}

// Rebuilds the top struct or struct array so that its records have exactly the fields ids[0..n),
// in that order. Fields not listed are dropped, and listed ones that a record lacks become empty
// matrices.
int ReorderStructFields(EngineContext* ctx, const int32_t* ids, int32_t n) {
  const ValueDescriptor v = ReadDescriptor(ctx, 0);
  if (!IsContainerValue(v) || (v.aux != kContainerStruct && v.aux != kContainerStructArray)) {
    return kErrWrongType;
  }
  Shape s;
  if (int err = ReadShape(v, TopData(ctx), &s)) return err;
  if (s.field_count == n) {
    bool same = true;
    const Word* p = s.first;
    // Comparing the names of the first record avoids copying the whole value when the order is
    // already right.
    for (int32_t f = 0; f < n && same; ++f, p = NextElement(p)) same = ReadHeader(p).name_id == ids[f];
    if (same) return kOk;
  }
  const bool array = v.aux == kContainerStructArray;
  // The position is kept as an index and turned into a pointer again inside emit, so it does not
  // depend on the address the data had before the room check.
  const int64_t first = s.first - DataStackBase(ctx);
  // Run once without `out` to size the result, then again to write it.
  auto emit = [&](Word* out) -> int64_t {
    int64_t words = 0;
    if (array) {
      int32_t values[kMaxContainerDims + 1];
      int q = s.ndims;
      for (int k = 0; k < q; ++k) values[k] = s.dims[k];
      // The field count stored behind the dims becomes n, the number of fields each rebuilt record
      // has; the old count is still needed below to step through the source.
      values[q++] = n;
      if (out != nullptr) WriteDimsElement(out, q, values);
      words += DimsElementWords(q);
    }
    const Word* rec = DataStackBase(ctx) + first;
    for (int32_t r = 0; r < s.count; ++r) {
      words = EmitRecordFields(rec, s.field_count, ids, n, out, words);
      for (int32_t f = 0; f < s.field_count; ++f) rec = NextElement(rec);
    }
    return words;
  };
  const int64_t words = emit(nullptr);
  if (words > UINT32_MAX) return kErrDataOverflow;
  if (int err = CheckPushRoom(ctx, kDescriptorWords, words, false)) return err;
  emit(DataStackBase(ctx) + ctx->data_top);
  ctx->data_top += static_cast<int32_t>(words);
  PushDescriptor(ctx, kFlagContainer, static_cast<uint32_t>(words), v.aux);
  // The old value is removed from under the result only after everything has succeeded, so on an
  // error it is still on the stack unchanged.
  DropValues(ctx, 1, 1);
  return kOk;
}

// Writes a dims element holding the q values at p.
void WriteDimsElement(Word* p, int q, const int32_t* values) {
  // The dims element is an ordinary int32 array element of shape 1 x q without a name, so
  // NextElement steps over it like any other. ReadDimsElement tests these same fields, and the two
  // have to change together.
  WriteHeader(p, kFlagBlock, DimsElementWords(q) - kElementHeaderWords, kBlockNumericArray, 0);
  Word* block = p + kElementHeaderWords;
  WriteU32(block, 0, kClassInt32);
  WriteU32(block, 1, 2);
  WriteU32(block, 2, 1);
  WriteU32(block, 3, static_cast<uint32_t>(q));
  for (int i = 0; i < q; ++i) WriteU32(block, 4 + i, static_cast<uint32_t>(values[i]));
  // An odd number of values leaves half a word at the end, which is cleared so that no stale stack
  // content stays in the value. For q = 3 the block is 16 bytes of fixed fields, 12 of values and
  // 4 of padding, that is 4 words.
  if (q % 2 != 0) WriteU32(block, 4 + q, 0);
}

}  // namespace kvx
