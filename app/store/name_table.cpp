/*
 * Stores names with their ids in fixed slots inside an area the caller owns, and finds them by
 * name or by id. Slots are appended and searched in slot order, so the lowest matching slot wins.
 * An optional hash index beside the table shortens the searches by name; it first takes in the
 * slots appended since its last use, whoever appended them. An append fills the slot and then
 * raises the count, and nothing here removes a single name.
 */
#include "app/store/name_table.h"

#include <cstring>

#include "app/store/framework_errors.h"
#include "app/store/le_words.h"

namespace kvx {

// The rows are not sorted by id (28 to 30 stand before 26, 102 before 101), so a row's position
// says nothing about its id. The row with the null name ends the table.
const StandardVariable kStandardVariables[] = {
    {2, "_z"},         {3, "_z0"},        {4, "_z1"},         {5, "_x"},
    {6, "_x0"},        {7, "_x1"},        {8, "_y"},          {9, "_y0"},
    {10, "_y1"},       {11, "_theta"},    {12, "_theta0"},    {13, "_theta1"},
    {14, "_rho"},      {15, "_rho0"},     {16, "_rho1"},      {17, "_p0"},
    {18, "_p1"},       {19, "_kx"},       {20, "_ky"},        {21, "_kz"},
    {22, "_dx"},       {23, "_dy"},       {24, "_dz"},        {25, "_q"},
    {28, "_id"},       {29, "_nb"},       {30, "_ix"},        {26, "_m"},
    {27, "_event"},    {31, "_param"},    {32, "_key"},       {33, "_fd"},
    {34, "_path"},     {35, "_width"},    {36, "_height"},    {37, "_xdata"},
    {38, "_xdatatype"}, {39, "_msg"},     {40, "_cursor"},    {41, "_idlerate"},
    {42, "_idleamount"}, {100, "_pl"},    {102, "_ssync"},    {101, "_ppl"},
    {103, "_3d"},      {104, "_title"},   {105, "_version"},  {106, "_help"},
    {-1, nullptr},
};
// The one extra row is the ending row, which kStandardVariableCount leaves out.
static_assert(sizeof kStandardVariables / sizeof kStandardVariables[0] ==
              kStandardVariableCount + 1);

namespace {

constexpr size_t kCapacityOffset = 0;
constexpr size_t kCountOffset = kNameTableCountOffset;

// Slot 3 starts at byte 8 + 32 * 3 = 104. The index is not checked here; callers keep it below the
// count, or at the count for an append below the capacity.
uint8_t* Slot(uint8_t* table, uint32_t i) {
  return table + kNameTableHeaderBytes + kNameSlotBytes * i;
}
const uint8_t* Slot(const uint8_t* table, uint32_t i) {
  return table + kNameTableHeaderBytes + kNameSlotBytes * i;
}
const char* SlotName(const uint8_t* slot) { return reinterpret_cast<const char*>(slot + 4); }

// The key against a slot's name: equal over 28 characters matches whatever
// follows in the key; otherwise the key must end where the slot's name ends.
bool NameMatches(const char* field, const char* key, int32_t len) {
  const bool counted = len >= 1;
  size_t i = 0;
  for (; i < kNameChars; ++i) {
    const bool key_ended = counted ? i >= static_cast<size_t>(len) : key[i] == 0;
    // A key that is a mere prefix does not match: "_x" ends at position 2, where the slot of "_x0"
    // still holds "0".
    if (key_ended) return field[i] == 0;
    if (field[i] != key[i]) return false;
  }
  return true;
}

void StoreName(uint8_t* slot, const char* key, int32_t len) {
  char* field = reinterpret_cast<char*>(slot + 4);
  const bool counted = len >= 1;
  size_t i = 0;
  for (; i < kNameChars; ++i) {
    if (counted ? i >= static_cast<size_t>(len) : key[i] == 0) break;
    field[i] = key[i];
  }
  // A name of 28 characters or more fills the field and leaves no NUL, so code that reads a field
  // must stop after kNameChars by itself.
  if (i < kNameChars) field[i] = 0;
}

}  // namespace

// 256 bytes give (256 - 8) / 32 = 7 slots, the remainder staying unused. The slots are not
// cleared; a count of 0 is what makes old contents unreachable. The table handed out is the area
// itself.
int InitNameTable(uint8_t** out_table, uint8_t* area, size_t size) {
  if (size < kMinNameTableBytes) return kZvTooSmallNameBuf;
  StoreU32(area + kCapacityOffset, static_cast<uint32_t>((size - kNameTableHeaderBytes) / kNameSlotBytes));
  StoreU32(area + kCountOffset, 0);
  if (out_table != nullptr) *out_table = area;
  return kOk;
}

uint32_t NameTableCapacity(const uint8_t* table) { return LoadU32(table + kCapacityOffset); }
uint32_t NameTableCount(const uint8_t* table) { return LoadU32(table + kCountOffset); }

size_t NameTableUsedSize(const uint8_t* table) {
  return kNameTableHeaderBytes + kNameSlotBytes * size_t{NameTableCount(table)};
}

int ResizeNameTable(uint8_t* table, size_t size) {
  // The test for a size below the header keeps the unsigned subtraction from wrapping to a huge
  // capacity. An area of 100 bytes gives 92 / 32 = 2 slots; the 256-byte minimum of InitNameTable
  // is not applied.
  const size_t capacity = size < kNameTableHeaderBytes ? 0 : (size - kNameTableHeaderBytes) / kNameSlotBytes;
  if (capacity < NameTableCount(table)) return kZvTooSmallNameBuf;
  StoreU32(table + kCapacityOffset, static_cast<uint32_t>(capacity));
  return kOk;
}

int AddNameWithId(uint8_t* table, int32_t id, const char* name, int32_t len) {
  const uint32_t count = NameTableCount(table);
  if (count >= NameTableCapacity(table)) return kZvNoMoreNameSlot;
  if (id < kMinNameId || id > kMaxNameId) return kZvVarDuplicate;
  // One pass checks id and name together, so both stay unique in the table whichever of them
  // collides.
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* slot = Slot(table, i);
    if (LoadI32(slot) == id || NameMatches(SlotName(slot), name, len)) return kZvVarDuplicate;
  }
  uint8_t* slot = Slot(table, count);
  StoreI32(slot, id);
  StoreName(slot, name, len);
  StoreU32(table + kCountOffset, count + 1);
  return kOk;
}

int AddNameAutoId(uint8_t* table, const char* name, int32_t len, int32_t* out_id) {
  const uint32_t count = NameTableCount(table);
  if (count >= NameTableCapacity(table)) return kZvNoMoreNameSlot;
  // Starting at -1 makes the first id 0 when the table is empty or has negative ids alone. With
  // the standard names entered the largest id is 106, so the next name gets 107, which is
  // kFirstUserNameId.
  int32_t largest = -1;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* slot = Slot(table, i);
    const int32_t id = LoadI32(slot);
    if (NameMatches(SlotName(slot), name, len)) {
      // The id goes out along with the duplicate code, so a caller can use this function as
      // find-or-add.
      if (out_id != nullptr) *out_id = id;
      return kZvVarDuplicate;
    }
    if (id > largest) largest = id;
  }
  // Ids stay within the table's range: a table whose largest id is the
  // maximum has no fresh id left.
  if (largest >= kMaxNameId) return kZvNoMoreNameSlot;
  const int32_t id = largest + 1;
  uint8_t* slot = Slot(table, count);
  StoreI32(slot, id);
  StoreName(slot, name, len);
  StoreU32(table + kCountOffset, count + 1);
  if (out_id != nullptr) *out_id = id;
  return kOk;
}

// *out_id is written on a match and left as it was otherwise.
int FindNameId(const uint8_t* table, const char* name, int32_t len, int32_t* out_id) {
  const uint32_t count = NameTableCount(table);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* slot = Slot(table, i);
    if (NameMatches(SlotName(slot), name, len)) {
      if (out_id != nullptr) *out_id = LoadI32(slot);
      return kOk;
    }
  }
  return kZvVarNotFound;
}

int FindNameById(const uint8_t* table, int32_t id, const char** out_name) {
  return FindNameById(table, id, out_name, nullptr);
}

int FindNameById(const uint8_t* table, int32_t id, const char** out_name, uint32_t* out_slot) {
  const uint32_t count = NameTableCount(table);
  uint32_t i = 0;
  // Every handler run looks its function's name up: four slots are
  // compared per branch, the first match is then found among them.
  for (; i + 4 <= count; i += 4) {
    const uint8_t* slot = Slot(table, i);
    // The single | evaluates the four comparisons without a branch between them.
    const bool any = (LoadI32(slot) == id) | (LoadI32(slot + kNameSlotBytes) == id) |
                     (LoadI32(slot + 2 * kNameSlotBytes) == id) |
                     (LoadI32(slot + 3 * kNameSlotBytes) == id);
    // Leaves i at the start of the group, so that the loop below finds the first match in it. That
    // loop also takes the remainder: with 10 slots, two groups are compared and slots 8 and 9
    // singly.
    if (any) break;
  }
  for (; i < count; ++i) {
    const uint8_t* slot = Slot(table, i);
    if (LoadI32(slot) == id) {
      // The pointer leads into the table, not to a copy, so it goes stale when the block moves.
      if (out_name != nullptr) *out_name = SlotName(slot);
      if (out_slot != nullptr) *out_slot = i;
      return kOk;
    }
  }
  return kZvVarNotFound;
}

size_t NameFieldLength(const char* field) {
  size_t n = 0;
  while (n < kNameChars && field[n] != 0) ++n;
  return n;
}

namespace {

// FNV-1a over the characters a name is compared by: at most 28, up to the
// key's end, so a key and every slot it matches hash alike.
uint32_t KeyHash(const char* key, int32_t len) {
  // The cut at 28 makes a longer key hash like the slot that keeps its first 28 characters.
  const size_t n = len >= 1 ? (static_cast<size_t>(len) < kNameChars ? static_cast<size_t>(len) : kNameChars)
                            : NameFieldLength(key);
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<uint8_t>(key[i])) * 16777619u;
  return h;
}

// Linear probing: the name goes into the first free bucket from its hash on. Slots are entered in
// ascending order, so of two equal names the lower slot is met first. The search for a free bucket
// ends because Follow keeps at least half of them free.
void Enter(NameTableIndex* index, const uint8_t* table, uint32_t slot) {
  const uint8_t* p = Slot(table, slot);
  const size_t mask = index->buckets.size() - 1;
  size_t b = KeyHash(SlotName(p), static_cast<int32_t>(NameFieldLength(SlotName(p)))) & mask;
  while (index->buckets[b] != 0) b = (b + 1) & mask;
  // Stored plus one, since 0 marks a free bucket.
  index->buckets[b] = slot + 1;
  const int32_t id = LoadI32(p);
  if (id > index->largest) index->largest = id;
}

// Brings the index up to the table's count, with room for one more name
// at most half full.
void Follow(NameTableIndex* index, const uint8_t* table) {
  const uint32_t count = NameTableCount(table);
  // Fewer slots than were entered means the table was restarted, and the old entries may name
  // slots that now hold something else.
  if (count < index->indexed) ClearNameTableIndex(index);
  // With 48 names 98 buckets are wanted, and doubling from 64 gives 128. The result is at least 2,
  // so a cleared index gets its buckets here.
  const size_t want = 2 * (size_t{count} + 1);
  if (index->buckets.size() < want) {
    size_t size = 64;
    while (size < want) size *= 2;
    index->buckets.assign(size, 0);
    // New buckets are empty and the mask has changed, so the slots are entered again from 0.
    index->indexed = 0;
    index->largest = -1;
  }
  index->steps += count - index->indexed;
  for (; index->indexed < count; ++index->indexed) Enter(index, table, index->indexed);
}

// The first slot whose name matches the key, or -1.
int64_t IndexedSlot(NameTableIndex* index, const uint8_t* table, const char* key, int32_t len) {
  // Follow must have run first: with no buckets the mask would wrap and the first probe would read
  // outside the vector.
  const size_t mask = index->buckets.size() - 1;
  for (size_t b = KeyHash(key, len) & mask; index->buckets[b] != 0; b = (b + 1) & mask) {
    ++index->steps;
    const uint32_t slot = index->buckets[b] - 1;
    if (NameMatches(SlotName(Slot(table, slot)), key, len)) return slot;
  }
  return -1;
}

}  // namespace

// Dropping the buckets makes the next Follow rebuild from slot 0. The step count runs on.
void ClearNameTableIndex(NameTableIndex* index) {
  index->buckets.clear();
  index->indexed = 0;
  index->largest = -1;
}

int AddNameAutoId(uint8_t* table, const char* name, int32_t len, int32_t* out_id,
                  NameTableIndex* index) {
  if (index == nullptr) return AddNameAutoId(table, name, len, out_id);
  const uint32_t count = NameTableCount(table);
  if (count >= NameTableCapacity(table)) return kZvNoMoreNameSlot;
  // Needed before the lookup: names appended without the index would otherwise be missed, and
  // largest would yield an id already in use.
  Follow(index, table);
  if (const int64_t slot = IndexedSlot(index, table, name, len); slot >= 0) {
    if (out_id != nullptr) *out_id = LoadI32(Slot(table, static_cast<uint32_t>(slot)));
    return kZvVarDuplicate;
  }
  if (index->largest >= kMaxNameId) return kZvNoMoreNameSlot;
  const int32_t id = index->largest + 1;
  uint8_t* slot = Slot(table, count);
  StoreI32(slot, id);
  StoreName(slot, name, len);
  StoreU32(table + kCountOffset, count + 1);
  // Enters the slot just written. When that is the 32nd name, 66 buckets are wanted, so this call
  // grows the index from 64 to 128.
  Follow(index, table);
  if (out_id != nullptr) *out_id = id;
  return kOk;
}

int FindNameId(const uint8_t* table, const char* name, int32_t len, int32_t* out_id,
               NameTableIndex* index) {
  if (index == nullptr) return FindNameId(table, name, len, out_id);
  Follow(index, table);
  const int64_t slot = IndexedSlot(index, table, name, len);
  if (slot < 0) return kZvVarNotFound;
  if (out_id != nullptr) *out_id = LoadI32(Slot(table, static_cast<uint32_t>(slot)));
  return kOk;
}

}  // namespace kvx
