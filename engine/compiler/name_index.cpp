// Variable names looked up by hash while text compiles.
#include "engine/compiler/name_index.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

#include "engine/compiler/scanner.h"
#include "engine/core/call_frame.h"

namespace kvx {

namespace {

// Below this many names a compile compares them one by one. The index has
// at least twice as many entries as the names it holds (it is kept at most
// half full, so probes stay short); in the data stack, two entries to an
// 8-byte word.
constexpr int kMinIndexedNames = 64;
constexpr int64_t kMinIndexEntries = 256;
constexpr int64_t kMaxIndexEntries = int64_t{1} << 30;
// Address space of a NameIndexRoom: an index of some eight million names.
constexpr size_t kNameIndexRoomBytes = size_t{64} << 20;

// The header words of the lent room; the entries follow them.
enum RoomWord : uint32_t {
  kRoomBuilds = 0,    // builds made in the room so far
  kRoomBuild = 1,     // the build of the index in it; 0: none
  kRoomRewrites = 2,  // the context's frame_names_rewrites it was built under
  kRoomEntries = 3,
  kRoomIndexed = 4,
  kRoomScope = 5,     // the workspace frame whose names it holds
  kRoomHeaderWords = 8,
};

uint32_t HashName(const char* name, int n) {
  uint32_t h = 2166136261u;
  for (int i = 0; i < n; ++i) h = (h ^ static_cast<unsigned char>(name[i])) * 16777619u;
  return h;
}

bool EntryIs(const char* entry, const char* name, int n) {
  return std::memcmp(entry, name, static_cast<size_t>(n)) == 0 &&
         (n == kVariableNameBytes || entry[n] == 0);
}

int EntryLength(const char* entry) {
  int n = 0;
  while (n < kVariableNameBytes && entry[n] != 0) ++n;
  return n;
}

const char* TableEntry(const char* table, int slot) {
  return table + static_cast<size_t>(slot) * kVariableNameBytes;
}

// The first entry to probe for a name, and the one after entry h.
uint32_t FirstEntry(const CompileNameIndex& x, const char* name, int n) {
  return HashName(name, n) % static_cast<uint32_t>(x.entries);
}
uint32_t NextEntry(const CompileNameIndex& x, uint32_t h) {
  return h + 1 < static_cast<uint32_t>(x.entries) ? h + 1 : 0;
}

// Enters the table's slot; false when the index is half full.
bool EnterSlot(CompileNameIndex& x, const char* table, int slot) {
  if (x.indexed >= x.entries / 2) return false;
  const char* entry = TableEntry(table, slot);
  uint32_t h = FirstEntry(x, entry, EntryLength(entry));
  while (x.slots[h] != 0) h = NextEntry(x, h);
  x.slots[h] = slot + 1;
  ++x.indexed;
  return true;
}

// Entries the room holds after its header.
int64_t RoomEntries(const EngineContext* ctx) {
  return std::min(static_cast<int64_t>(std::min<uint64_t>(ctx->name_room_words, INT64_MAX)) -
                      kRoomHeaderWords,
                  kMaxIndexEntries);
}

// The room's index with twice the entries, when the room holds them: the
// names indexed so far are entered again.
bool GrowRoomIndex(CompileNameIndex& x, const char* table, int64_t room_entries) {
  const int64_t entries = 2 * int64_t{x.entries};
  if (entries > room_entries) return false;
  const int32_t indexed = x.indexed;
  x.entries = static_cast<int32_t>(entries);
  x.indexed = 0;
  std::memset(x.slots, 0, sizeof(int32_t) * static_cast<size_t>(entries));
  for (int32_t slot = 0; slot < indexed; ++slot) (void)EnterSlot(x, table, slot);
  x.room[kRoomEntries] = static_cast<uint32_t>(x.entries);
  return true;
}

// The workspace frame of the current scope when `names` are the names it
// keeps inline, else -1.
int32_t WorkspaceScopeOf(EngineContext* ctx, const char* names) {
  if (ctx->name_room == 0 || names == nullptr || ctx->current_thread != 0) return -1;
  const int32_t scope = NearestFunctionFrame(ctx);
  if (scope < 0) return -1;
  const int32_t* f = FrameAt(ctx, scope);
  if (f[kFrameNames] != 0 || f[kFrameCapacity] < 1 || FrameNamesPointer(ctx, scope) != names)
    return -1;
  return scope;
}

// Makes the room's index the compile's for the names of the workspace frame
// `scope`, of which `given` are in use: the one left there when it still
// describes them (the same frame, no name rewritten since it was built, and
// no more names than the frame has), else a new empty one with twice the
// entries that the names given or expected fill halfway.
bool OpenRoomIndex(EngineContext* ctx, int32_t scope, const char* names, int given, int wanted) {
  auto* room = reinterpret_cast<uint32_t*>(ctx->name_room);
  const int64_t room_entries = RoomEntries(ctx);
  if (room_entries < kMinIndexEntries) return false;
  const bool current = room[kRoomBuild] != 0 && room[kRoomBuild] == ctx->name_room_build &&
                       room[kRoomRewrites] == ctx->frame_names_rewrites &&
                       room[kRoomScope] == static_cast<uint32_t>(scope) &&
                       room[kRoomEntries] >= kMinIndexEntries &&
                       room[kRoomEntries] <= room_entries &&
                       room[kRoomIndexed] <= static_cast<uint32_t>(given) &&
                       room[kRoomIndexed] <= room[kRoomEntries] / 2;
  if (!current) {
    const uint32_t build = room[kRoomBuilds] + 1 != 0 ? room[kRoomBuilds] + 1 : 1;
    room[kRoomBuilds] = build;
    room[kRoomBuild] = build;
    ctx->name_room_build = build;
    room[kRoomRewrites] = ctx->frame_names_rewrites;
    room[kRoomScope] = static_cast<uint32_t>(scope);
    const int64_t entries =
        std::min(std::max(4 * int64_t{std::max(given, wanted)}, kMinIndexEntries), room_entries);
    room[kRoomEntries] = static_cast<uint32_t>(entries);
    room[kRoomIndexed] = 0;
    std::memset(room + kRoomHeaderWords, 0, sizeof(int32_t) * static_cast<size_t>(entries));
  }
  ctx->name_index = CompileNameIndex{reinterpret_cast<int32_t*>(room + kRoomHeaderWords), names,
                                     static_cast<int32_t>(room[kRoomEntries]),
                                     static_cast<int32_t>(room[kRoomIndexed]), room};
  return true;
}

}  // namespace

void SetNameIndexRoom(EngineContext* ctx, void* room, size_t bytes) {
  const auto at = reinterpret_cast<uintptr_t>(room);
  const uintptr_t aligned = (at + 3) & ~uintptr_t{3};
  const uint64_t words =
      room != nullptr && bytes >= aligned - at ? (bytes - (aligned - at)) / 4 : 0;
  ctx->name_room = words >= kRoomHeaderWords + kMinIndexEntries ? aligned : 0;
  ctx->name_room_words = ctx->name_room != 0 ? words : 0;
  ctx->name_room_build = 0;
  if (ctx->name_room != 0) reinterpret_cast<uint32_t*>(ctx->name_room)[kRoomBuild] = 0;
}

NameIndexRoom::NameIndexRoom() {
  void* p = mmap(nullptr, kNameIndexRoomBytes, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return;
  start_ = p;
  bytes_ = kNameIndexRoomBytes;
}

NameIndexRoom::~NameIndexRoom() {
  if (start_ != nullptr) munmap(start_, bytes_);
}

void NameIndexRoom::LendTo(EngineContext* ctx) const { SetNameIndexRoom(ctx, start_, bytes_); }

CompileNameIndexScope::CompileNameIndexScope(EngineContext* ctx, const char* names, int given,
                                             int expected_names)
    : ctx_(ctx), saved_(ctx->name_index) {
  ctx->name_index = CompileNameIndex{};
  if (std::max(given, expected_names) < kMinIndexedNames) return;
  if (const int32_t scope = WorkspaceScopeOf(ctx, names);
      scope >= 0 && OpenRoomIndex(ctx, scope, names, given, expected_names))
    return;
  if (expected_names < kMinIndexedNames) return;
  // The index takes at most a quarter of the free data stack; where that
  // cannot hold every name, it serves the first ones and the rest are
  // compared one by one.
  const int64_t room_entries = (int64_t{ctx->data_capacity} - ctx->data_top) / 4 * 2;
  const int64_t entries = std::min(
      {std::max(2 * int64_t{expected_names}, kMinIndexEntries), room_entries, kMaxIndexEntries});
  if (entries < kMinIndexEntries) return;
  const auto words = static_cast<int32_t>(entries / 2);
  ctx->data_capacity -= words;
  words_ = words;
  auto* slots = reinterpret_cast<int32_t*>(DataStackBase(ctx) + ctx->data_capacity);
  std::memset(slots, 0, 8 * static_cast<size_t>(words));
  ctx->name_index = CompileNameIndex{slots, nullptr, 2 * words, 0, nullptr};
}

CompileNameIndexScope::~CompileNameIndexScope() {
  ctx_->data_capacity += words_;
  ctx_->name_index = saved_;
}

int LookUpVariableName(EngineContext* ctx, const char* table, int count, const char* name, int n) {
  // Each entry of the table or the index looked at is a step.
  WorkStepTally steps(ctx);
  auto is = [&](int slot) {
    steps.Step();
    return EntryIs(TableEntry(table, slot), name, n);
  };
  CompileNameIndex& x = ctx->name_index;
  bool indexed = x.slots != nullptr;
  if (indexed && x.room != nullptr) {
    // The room's counts are the index's: a compile started inside this
    // one may have entered names too.
    x.entries = static_cast<int32_t>(x.room[kRoomEntries]);
    x.indexed = static_cast<int32_t>(x.room[kRoomIndexed]);
    // Another table is compared one by one; the room keeps the workspace's.
    indexed = x.table == table;
  } else if (indexed && (x.table != table || x.indexed > count)) {
    // Another table (or a shorter one): the index starts again.
    if (x.indexed > 0) std::memset(x.slots, 0, sizeof(int32_t) * static_cast<size_t>(x.entries));
    x.table = table;
    x.indexed = 0;
  }
  if (!indexed) {
    for (int i = 0; i < count; ++i) {
      if (is(i)) return i;
    }
    return -1;
  }
  while (x.indexed < count) {
    if (EnterSlot(x, table, x.indexed)) {
      steps.Step();
      continue;
    }
    if (x.room == nullptr || !GrowRoomIndex(x, table, RoomEntries(ctx))) break;
    steps.Step(x.indexed);
  }
  if (x.room != nullptr) x.room[kRoomIndexed] = static_cast<uint32_t>(x.indexed);
  // The room's index may hold more names than this lookup asks about.
  for (uint32_t h = FirstEntry(x, name, n); x.slots[h] != 0; h = NextEntry(x, h)) {
    const int slot = x.slots[h] - 1;
    if (slot >= count) {
      steps.Step();
    } else if (is(slot)) {
      return slot;
    }
  }
  // Names that did not fit into the index.
  for (int i = x.indexed; i < count; ++i) {
    if (is(i)) return i;
  }
  return -1;
}

}  // namespace kvx
