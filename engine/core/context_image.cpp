#include "engine/core/context_image.h"

#include <bit>
#include <cstring>
#include <initializer_list>

#include "engine/core/definition_table.h"
#include "engine/core/element_positions.h"
#include "engine/core/function_block.h"
#include "engine/core/call_frame.h"
#include "engine/core/name_table.h"
#include "engine/core/thread_state.h"
#include "engine/core/value_format.h"
#include "engine/core/variable_heap.h"
#include "engine/core/variables.h"
#include "engine/core/workspace.h"

namespace kvx {

// Region contents are written as they lie in memory: words of a little-endian
// machine are their own file form.
static_assert(std::endian::native == std::endian::little);

namespace {

enum HeaderWord : int {
  kImgDescriptorTop = 0,
  kImgDataTop,
  kImgHeapWords,
  kImgDefinitionCount,
  kImgCodeWords,
  kImgNameBytes,
  kImgCurrentFrame,
  kImgCodeRegion,
  kImgCodeDataOnly,
  kImgCodeOffset,
  kImgThreadList,
  kImgNextThreadId,
  kImgSemaphoreTable,
  kImgSemaphoreCapacity,
  kImgLastSemaphoreId,
  kImgDigits,
  kImgLetter,
  kImgImaginary,
  kImgDisplayFlag,
  kImgDisplayWidth,
  kImgLoose,
};

constexpr int32_t kThreadRecordWords = kThreadRecordSize / 8;

void PutWord(uint8_t* at, uint32_t w) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(w >> (8 * i));
}
int32_t GetWord(const uint8_t* at) {
  uint32_t w = 0;
  for (int i = 0; i < 4; ++i) w |= uint32_t{at[i]} << (8 * i);
  return static_cast<int32_t>(w);
}

// True for the entries whose third word is a code offset that moves with
// the code: not a global-variable entry, and positive.
bool HasCodeOffset(const DefinitionEntry& e) { return e.head != kDefHeadVariable && e.code > 0; }

int32_t TableWords(const EngineContext* ctx) { return 8 * ctx->definition_capacity; }

struct Writer {
  ImageWriteCallback fn;
  uintptr_t arg;
  bool ok = true;
  void Put(const void* p, size_t n) {
    if (ok && n > 0) ok = fn(p, n, arg);
  }
};

// ---- Checks of a loaded image ----------------------------------------------

// True when the heap blocks tile words [0, end) exactly.
bool HeapTiles(EngineContext* ctx, int32_t end) {
  const uint64_t* base = HeapBase(ctx);
  int64_t i = 0;
  while (i < end) {
    i += int64_t{HeapHeaderSize(ReadHeapHeader(base, static_cast<int32_t>(i)))} + 1;
  }
  return i == end;
}

// The holders of every block are counted again from the image's frames and
// globals, as the checks meet them (an image made before blocks had holders
// carries other words there, and any count could be wrong): cleared first,
// one added for each holder, and the first taken back at the end
// (HeapShareCount counts the holders beyond the first).
void ClearShareCounts(EngineContext* ctx, int32_t end) {
  uint64_t* base = HeapBase(ctx);
  for (int64_t i = 0; i < end;) {
    const uint32_t h = ReadHeapHeader(base, static_cast<int32_t>(i));
    if (HeapHeaderInUse(h)) SetHeapShareCount(base, static_cast<int32_t>(i + 1), 0);
    i += int64_t{HeapHeaderSize(h)} + 1;
  }
}

void AddHolder(EngineContext* ctx, int32_t block) {
  SetHeapShareCount(HeapBase(ctx), block, HeapShareCount(HeapBase(ctx), block) + 1);
}

void FinishShareCounts(EngineContext* ctx, int32_t end) {
  uint64_t* base = HeapBase(ctx);
  for (int64_t i = 0; i < end;) {
    const uint32_t h = ReadHeapHeader(base, static_cast<int32_t>(i));
    const int32_t block = static_cast<int32_t>(i + 1);
    if (HeapHeaderInUse(h) && HeapShareCount(base, block) > 0)
      SetHeapShareCount(base, block, HeapShareCount(base, block) - 1);
    i += int64_t{HeapHeaderSize(h)} + 1;
  }
}

// Data words of the in-use block whose data starts at `index`, or -1.
int32_t InUseBlockWords(EngineContext* ctx, int32_t index) {
  if (index <= 0 || index > ctx->heap_capacity) return -1;
  const uint64_t* base = HeapBase(ctx);
  for (int64_t i = 0; i < ctx->heap_capacity;) {
    const uint32_t h = ReadHeapHeader(base, static_cast<int32_t>(i));
    if (i + 1 == index) return HeapHeaderInUse(h) ? static_cast<int32_t>(HeapHeaderSize(h)) : -1;
    if (i + 1 > index) return -1;
    i += int64_t{HeapHeaderSize(h)} + 1;
  }
  return -1;
}

// Checks the header of a function block of `room` 16-bit words: calls bind
// inputs into the slots the header names, return through the varargout
// slot and start at the word after the inputs and names, so each of these
// must lie inside the block and its frame.
bool FunctionBlockValid(const uint16_t* block, int64_t room) {
  if (room < kBlockHeaderWords) return false;
  auto word = [block](int64_t i) {
    int16_t w;
    std::memcpy(&w, block + i, sizeof w);
    return int32_t{w};
  };
  const uint16_t flags = static_cast<uint16_t>(word(kBlockFlagsWord));
  const int32_t vars = word(kBlockVariablesWord);
  const int32_t nargin = word(kBlockNarginWord);
  const int32_t nargout = word(kBlockNargoutWord);
  if (vars < 0 || nargin < 0 || nargout < 0) return false;
  const int64_t names = (flags & kBlockNoNames) ? 0 : int64_t{kBlockNameWords} * vars;
  // At least one instruction follows the header, inputs and names.
  if (kBlockHeaderWords + int64_t{nargin} + names >= room) return false;
  for (int32_t i = 0; i < nargin; ++i) {
    const int32_t slot = word(kBlockHeaderWords + i);
    if (slot < -1 || slot >= vars) return false;
  }
  // varargin and namedargin are the last declared inputs, varargout the
  // last declared output.
  const int32_t trailing = ((flags & kBlockVarargin) ? 1 : 0) + ((flags & kBlockNamedargin) ? 1 : 0);
  if (nargin < trailing) return false;
  if ((flags & kBlockVarargout) && (nargout < 1 || nargout > vars)) return false;
  return true;
}

// Checks an inline function's data of n words: its function block, its
// source text and the captured value after them, which must end the data;
// gives the word offset of the captured value, or n without one.
bool InlineFunctionValid(const uint64_t* data, int64_t n, int64_t* captured) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(data);
  const int64_t size = 8 * n;
  int16_t c = 0;
  int16_t l = 0;
  if (size < 2) return false;
  std::memcpy(&c, bytes, 2);
  const int64_t text_at = 2 + 2 * int64_t{c};
  if (c < 0 || text_at + 2 > size) return false;
  if (!FunctionBlockValid(reinterpret_cast<const uint16_t*>(bytes + 2), c)) return false;
  std::memcpy(&l, bytes + text_at, 2);
  const int64_t end = (text_at + 2 + l + 7) / 8;
  if (l < 0 || end > n) return false;
  *captured = end;
  if (end == n) return true;
  ElementHeader h;
  if (end + kElementHeaderWords > n) return false;
  std::memcpy(&h, data + end, sizeof h);
  return end + kElementHeaderWords + int64_t{h.size} == n;
}

// The free part of the base thread's data stack, used while checking: a
// bit for each heap word that holds the header of an in-use block (null
// when it does not fit), then room for the ends of the containers being
// walked.
struct Scratch {
  const uint64_t* in_use;
  int64_t* ends;
  int64_t room;
};

Scratch MakeScratch(EngineContext* ctx) {
  uint64_t* free = DataStackBase(ctx) + ctx->data_top;
  const int64_t room = int64_t{ctx->data_capacity} - ctx->data_top;
  const int64_t bits = ctx->heap_capacity / 64 + 1;
  if (room < 2 * bits) return Scratch{nullptr, reinterpret_cast<int64_t*>(free), room};
  std::memset(free, 0, 8 * static_cast<size_t>(bits));
  const uint64_t* base = HeapBase(ctx);
  for (int64_t i = 0; i < ctx->heap_capacity;) {
    const uint32_t h = ReadHeapHeader(base, static_cast<int32_t>(i));
    if (HeapHeaderInUse(h)) free[i / 64] |= uint64_t{1} << (i % 64);
    i += int64_t{HeapHeaderSize(h)} + 1;
  }
  return Scratch{free, reinterpret_cast<int64_t*>(free + bits), room - bits};
}

// InUseBlockWords through the scratch's bits when it has them.
int32_t InUseBlockWords(EngineContext* ctx, const Scratch& scratch, int32_t index) {
  if (scratch.in_use == nullptr) return InUseBlockWords(ctx, index);
  if (index <= 0 || index > ctx->heap_capacity) return -1;
  const int32_t at = index - 1;
  if (((scratch.in_use[at / 64] >> (at % 64)) & 1) == 0) return -1;
  return static_cast<int32_t>(HeapHeaderSize(ReadHeapHeader(HeapBase(ctx), at)));
}

// Checks the value of `words` data words at `data`, with its descriptor's
// flags and aux: every inline function in it, inside containers and
// captured values too, is checked, and the elements of every container must
// tile its data. A value nested deeper than the scratch holds is refused
// (it could not be read onto the data stack either).
bool ValueValid(const Scratch& scratch, uint32_t flags, uint32_t aux, const uint64_t* data,
                int64_t words) {
  int64_t* ends = scratch.ends;
  const int64_t room = scratch.room;
  int64_t depth = 0;
  int64_t begin = 0;
  int64_t end = words;
  for (;;) {
    // The item [begin, end) with flags and aux.
    int64_t pos = end;
    if (IsContainerValue(flags)) {
      if (depth >= room) return false;
      ends[depth++] = end;
      pos = begin;
    } else if (IsBlockValue(flags) && aux == kBlockInlineFunction) {
      int64_t captured = 0;
      if (!InlineFunctionValid(data + begin, end - begin, &captured)) return false;
      if (begin + captured < end) {
        // The captured value ends where the inline function ends.
        ElementHeader h;
        std::memcpy(&h, data + begin + captured, sizeof h);
        flags = h.flags;
        aux = h.aux;
        begin += captured + kElementHeaderWords;
        continue;
      }
    }
    while (depth > 0 && pos == ends[depth - 1]) --depth;
    if (depth == 0) return true;
    if (pos + kElementHeaderWords > ends[depth - 1]) return false;
    ElementHeader h;
    std::memcpy(&h, data + pos, sizeof h);
    flags = h.flags;
    aux = h.aux;
    begin = pos + kElementHeaderWords;
    end = begin + h.size;
    if (end > ends[depth - 1]) return false;
  }
}

// True when the in-use block whose data starts at `index` holds a whole
// variable: its value words follow the header inside the block, and the
// value is valid (a global binding's words are not a value).
bool VariableBlockValid(EngineContext* ctx, const Scratch& scratch, int32_t index) {
  const int32_t words = InUseBlockWords(ctx, scratch, index);
  if (words < kVarBlockHeaderWords) return false;
  const uint32_t* w = HeapBlockWords(ctx, index);
  if (int64_t{kVarBlockHeaderWords} + w[kSizeWord] > words) return false;
  return IsVarRefValue(w[kFlagsWord]) ||
         ValueValid(scratch, w[kFlagsWord], w[kAuxWord],
                    HeapBase(ctx) + index + kVarBlockHeaderWords, w[kSizeWord]);
}

bool CodePositionValid(EngineContext* ctx, uint32_t region, int64_t offset) {
  switch (region) {
    case kCodeRegionNone: return true;
    case kCodeRegionCodeArea:
      return offset >= 2 * int64_t{TableWords(ctx)} && offset < 2 * int64_t{ctx->code_used};
    case kCodeRegionDataStack: return offset >= 0 && offset < 8 * int64_t{ctx->data_top};
    case kCodeRegionHeap: return offset >= 0 && offset < 8 * int64_t{ctx->heap_capacity};
    default: return false;  // constant code has no place in an image
  }
}

// Walks the frame chain from `frame` down a descriptor stack of `top` words.
bool FrameChainValid(EngineContext* ctx, const Scratch& scratch, const int32_t* stack,
                     int32_t top, int32_t frame) {
  if (frame == -1) return true;
  while (frame >= 0) {
    if (int64_t{frame} + kFrameHeaderWords > top) return false;
    const int32_t* f = stack + frame;
    const int32_t vars = f[kFrameVariables];
    const int32_t cap = f[kFrameCapacity];
    if (vars < 0 || cap < 0 || (cap > 0 && vars > cap)) return false;
    const int64_t values = int64_t{frame} + kFrameHeaderWords +
                           (cap > 0 ? int64_t{1 + kFrameNameWords} * cap : int64_t{vars});
    if (values > top) return false;
    // Leaving or clearing the frame frees the block of every bound slot.
    for (int32_t i = 0; i < vars; ++i) {
      const int32_t slot = f[kFrameHeaderWords + i];
      if (slot <= 0) continue;
      if (!VariableBlockValid(ctx, scratch, slot)) return false;
      AddHolder(ctx, slot);
    }
    const int32_t region = f[kFrameCallerRegion];
    if (region != kBaseFrameRegion && region != 0 &&
        !CodePositionValid(ctx, static_cast<uint32_t>(region), f[kFrameCallerOffset]))
      return false;
    if (f[kFrameTryRegion] != 0 &&
        !CodePositionValid(ctx, static_cast<uint32_t>(f[kFrameTryRegion]), f[kFrameTryOffset]))
      return false;
    if (f[kFrameSuspRegion] != 0 &&
        !CodePositionValid(ctx, static_cast<uint32_t>(f[kFrameSuspRegion]), f[kFrameSuspOffset]))
      return false;
    const int32_t names = f[kFrameNames];
    if (names > 0 && int64_t{names} + int64_t{2 * kFrameNameWords} * vars > ctx->code_used)
      return false;
    if (names < -1 && -int64_t{names} >= 8 * int64_t{ctx->data_top}) return false;
    // -1 in the base frame; a frame pushed with no frame current links to
    // index -1 too.
    const int32_t link = f[kFrameLink];
    if (link == -1 || link == frame + 1) return true;
    if (link <= 0 || link > frame) return false;
    frame -= link;
  }
  return false;
}

// Checks the values on the stacks, frame by frame from `frame`, the
// current one, down (the chain already checked): each frame lies past the
// values start of the one before it, the values' data lies below the data
// top, ending there, and every value is valid.
bool StackValuesValid(EngineContext* ctx, const Scratch& scratch, int32_t frame) {
  const uint32_t* d = DescriptorBase(ctx);
  int64_t upper = ctx->descriptor_top;
  int64_t data_end = ctx->data_top;
  for (;;) {
    const int64_t start = frame >= 0 ? FrameValuesStart(ctx, frame) : 0;
    if (start > upper) return false;
    int64_t words = 0;
    for (int64_t i = start; i + kDescriptorWords <= upper; i += kDescriptorWords)
      words += d[i + kSizeWord];
    int64_t at = data_end - words;
    if (at < 0) return false;
    data_end = at;
    for (int64_t i = start; i + kDescriptorWords <= upper; i += kDescriptorWords) {
      if (!ValueValid(scratch, d[i + kFlagsWord], d[i + kAuxWord], DataStackBase(ctx) + at,
                      d[i + kSizeWord]))
        return false;
      at += d[i + kSizeWord];
    }
    if (frame < 0) return true;
    upper = frame;
    const int32_t link = FrameAt(ctx, frame)[kFrameLink];
    frame = link == -1 ? -1 : frame - link;
  }
}

// True when the names tile [low, 0) below the code-area end.
bool NamesTile(EngineContext* ctx) {
  const uint8_t* end = CodeAreaEnd(ctx);
  int32_t at = ctx->name_low_mark;
  while (at < 0) {
    if (end[at] == 0) return false;
    at += end[at] + 1;
  }
  return at == 0;
}

bool IsNameId(EngineContext* ctx, int32_t id) {
  const uint8_t* end = CodeAreaEnd(ctx);
  for (int32_t at = ctx->name_low_mark; at < 0; at += end[at] + 1) {
    if (at == id) return true;
  }
  return false;
}

// Checks the restored function table against the code, heap and names.
bool TableValid(EngineContext* ctx, const Scratch& scratch) {
  const uint8_t* table = reinterpret_cast<const uint8_t*>(CodeBase(ctx));
  for (int32_t i = 1; i < ctx->definition_count; ++i) {
    DefinitionEntry e;
    std::memcpy(&e, table + kContextImageEntryBytes * i, sizeof e);
    if (e.head < 0) {  // a function: name id, code offset or 0/-1
      if (!IsNameId(ctx, e.head) || e.code < -1) return false;
      if (e.code > 0 &&
          (e.code < TableWords(ctx) ||
           !FunctionBlockValid(CodeBase(ctx) + e.code, int64_t{ctx->code_used} - e.code)))
        return false;
    } else if (e.head == kDefHeadVariable) {
      if (!IsNameId(ctx, e.info)) return false;
      if (e.code == -1) continue;
      if (!VariableBlockValid(ctx, scratch, e.code)) return false;
      AddHolder(ctx, e.code);
    } else if (e.head == kDefHeadLibrary || e.head == kDefHeadClassPrecedence) {
      if (e.code > 0 && (e.code < TableWords(ctx) || e.code >= ctx->code_used)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// Checks a thread's code position, frames and values as those of the base
// thread are checked, with its stack registers standing in for the
// context's meanwhile.
bool ThreadStacksValid(EngineContext* ctx, const Scratch& scratch, const uint8_t* rec) {
  const uint32_t desc_base = ctx->descriptor_base_offset;
  const int32_t desc_capacity = ctx->descriptor_capacity;
  const int32_t desc_top = ctx->descriptor_top;
  const uint32_t data_base = ctx->data_base_offset;
  const int32_t data_capacity = ctx->data_capacity;
  const int32_t data_top = ctx->data_top;
  ctx->descriptor_base_offset = static_cast<uint32_t>(GetWord(rec + kThreadDescStart));
  ctx->descriptor_capacity = GetWord(rec + kThreadDescCapacity);
  ctx->descriptor_top = GetWord(rec + kThreadDescTop);
  ctx->data_base_offset = static_cast<uint32_t>(GetWord(rec + kThreadDataStart));
  ctx->data_capacity = GetWord(rec + kThreadDataCapacity);
  ctx->data_top = GetWord(rec + kThreadDataTop);
  const int32_t frame = GetWord(rec + kThreadFrame);
  const bool valid =
      CodePositionValid(ctx, static_cast<uint32_t>(GetWord(rec + kThreadCodeRegion)),
                        static_cast<uint32_t>(GetWord(rec + kThreadCodeOffset))) &&
      FrameChainValid(ctx, scratch, reinterpret_cast<const int32_t*>(DescriptorBase(ctx)),
                      ctx->descriptor_top, frame) &&
      StackValuesValid(ctx, scratch, frame);
  ctx->descriptor_base_offset = desc_base;
  ctx->descriptor_capacity = desc_capacity;
  ctx->descriptor_top = desc_top;
  ctx->data_base_offset = data_base;
  ctx->data_capacity = data_capacity;
  ctx->data_top = data_top;
  return valid;
}

// Thread records hold context offsets of their own stacks; the record moved
// with the heap, so they are re-based on where the record lies now, then the
// stacks must lie inside the record's block, aligned for their words.
bool ThreadListValid(EngineContext* ctx, const Scratch& scratch) {
  int32_t index = ctx->thread_list;
  const int32_t limit = ctx->heap_capacity / (kThreadRecordWords + 1) + 1;
  for (int32_t n = 0; index != 0; ++n) {
    const int32_t words = InUseBlockWords(ctx, index);
    if (n >= limit || words < kThreadRecordWords) return false;
    uint8_t* rec = reinterpret_cast<uint8_t*>(HeapBase(ctx) + index);
    const int64_t here = static_cast<int64_t>(ctx->heap_base_offset) + 8 * int64_t{index};
    const int64_t delta =
        here + kThreadRecordSize - static_cast<uint32_t>(GetWord(rec + kThreadStateArea));
    for (int field : {kThreadDescStart, kThreadDataStart, kThreadStateArea})
      PutWord(rec + field, static_cast<uint32_t>(GetWord(rec + field) + delta));
    const int64_t lo = here + kThreadRecordSize;
    const int64_t hi = here + 8 * int64_t{words};
    const int64_t ds = static_cast<uint32_t>(GetWord(rec + kThreadDataStart));
    const int64_t ks = static_cast<uint32_t>(GetWord(rec + kThreadDescStart));
    const int32_t dcap = GetWord(rec + kThreadDataCapacity);
    const int32_t kcap = GetWord(rec + kThreadDescCapacity);
    const int32_t dtop = GetWord(rec + kThreadDataTop);
    const int32_t ktop = GetWord(rec + kThreadDescTop);
    const int32_t frame = GetWord(rec + kThreadFrame);
    if (dcap < 0 || kcap < 0 || ds < lo || ds + 8 * int64_t{dcap} > hi || ks < lo ||
        ks + 4 * int64_t{kcap} > hi || dtop < 0 || dtop > dcap || ktop < 0 || ktop > kcap ||
        frame < -1 || frame >= ktop || ds % 8 != 0 || ks % 4 != 0)
      return false;
    if (!ThreadStacksValid(ctx, scratch, rec)) return false;
    index = GetWord(rec + kThreadNext);
  }
  return true;
}

bool SemaphoresValid(EngineContext* ctx) {
  if (ctx->semaphore_capacity < 0) return false;
  if (ctx->semaphore_table == -1) return true;
  const int32_t words = InUseBlockWords(ctx, ctx->semaphore_table);
  return words >= 0 && ctx->semaphore_capacity <= words;  // 8 bytes an entry
}

}  // namespace

int SaveContext(EngineContext* ctx, ImageWriteCallback write, ImagePositionCallback position,
                uintptr_t argument) {
  if (write == nullptr) return kErrIoErr;
  // The image holds the base thread's registers; every other thread's are
  // in its record in the heap.
  SwitchToThread(ctx, 0);
  uint32_t trailer = kContextImageNoPosition;
  if (position != nullptr && !position(0, &trailer, argument)) return kErrIoErr;
  const int32_t heap_words = MergeFreeHeapBlocks(ctx);
  const int32_t table_words = TableWords(ctx);

  uint8_t header[kContextImageHeaderBytes];
  const DisplayFormat& d = ctx->display;
  const uint32_t words[kContextImageHeaderWords] = {
      static_cast<uint32_t>(ctx->descriptor_top),
      static_cast<uint32_t>(ctx->data_top),
      static_cast<uint32_t>(heap_words),
      static_cast<uint32_t>(ctx->definition_count),
      static_cast<uint32_t>(ctx->code_used - table_words),
      static_cast<uint32_t>(-ctx->name_low_mark),
      static_cast<uint32_t>(ctx->current_frame),
      ctx->code_position.region,
      ctx->code_position.data_only,
      ctx->code_position.offset,
      static_cast<uint32_t>(ctx->thread_list),
      static_cast<uint32_t>(ctx->next_thread_id),
      static_cast<uint32_t>(ctx->semaphore_table),
      static_cast<uint32_t>(ctx->semaphore_capacity),
      static_cast<uint32_t>(ctx->last_semaphore_id),
      static_cast<uint32_t>(d.digits),
      static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(d.letter))),
      static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(d.imaginary))),
      d.flag,
      static_cast<uint32_t>(d.width),
      d.loose >= 0 ? 1u : 0u,
  };
  for (int i = 0; i < kContextImageHeaderWords; ++i) PutWord(header + 4 * i, words[i]);

  Writer w{write, argument};
  w.Put(header, sizeof header);
  w.Put(DescriptorBase(ctx), 4 * static_cast<size_t>(ctx->descriptor_top));
  w.Put(DataStackBase(ctx), 8 * static_cast<size_t>(ctx->data_top));
  w.Put(HeapBase(ctx), 8 * static_cast<size_t>(heap_words));
  // Code offsets are written relative to the table's end (first code word 1),
  // so the image loads under any table capacity.
  const uint8_t* table = reinterpret_cast<const uint8_t*>(CodeBase(ctx));
  for (int32_t i = 0; i < ctx->definition_count && w.ok; ++i) {
    DefinitionEntry e;
    std::memcpy(&e, table + kContextImageEntryBytes * i, sizeof e);
    if (HasCodeOffset(e)) e.code -= table_words - 1;
    uint8_t out[kContextImageEntryBytes];
    PutWord(out, static_cast<uint32_t>(e.head));
    PutWord(out + 4, static_cast<uint32_t>(e.info));
    PutWord(out + 8, static_cast<uint32_t>(e.code));
    PutWord(out + 12, static_cast<uint32_t>(e.extra));
    w.Put(out, sizeof out);
  }
  w.Put(CodeBase(ctx) + table_words, 2 * static_cast<size_t>(ctx->code_used - table_words));
  w.Put(CodeAreaEnd(ctx) + ctx->name_low_mark, static_cast<size_t>(-ctx->name_low_mark));
  uint8_t tail[kContextImageTrailerBytes];
  PutWord(tail, trailer);
  w.Put(tail, sizeof tail);
  return w.ok ? kOk : kErrIoErr;
}

namespace {

// The reads and checks after the header; 600 on any failure.
int LoadBody(EngineContext* ctx, ImageReadCallback read, uintptr_t argument,
             const int32_t* h) {
  auto get = [&](void* dst, size_t n) { return n == 0 || read(dst, n, argument); };
  if (!get(DescriptorBase(ctx), 4 * static_cast<size_t>(h[kImgDescriptorTop])) ||
      !get(DataStackBase(ctx), 8 * static_cast<size_t>(h[kImgDataTop])) ||
      !get(HeapBase(ctx), 8 * static_cast<size_t>(h[kImgHeapWords])))
    return kErrInit;
  ctx->descriptor_top = h[kImgDescriptorTop];
  ctx->data_top = h[kImgDataTop];
  const int32_t heap_words = h[kImgHeapWords];
  if (!HeapTiles(ctx, heap_words)) return kErrInit;
  ClearShareCounts(ctx, heap_words);
  if (heap_words < ctx->heap_capacity) {
    WriteHeapHeader(HeapBase(ctx), heap_words,
                    static_cast<uint32_t>(ctx->heap_capacity - heap_words - 1));
  }
  ResetHeapSearch(ctx);  // the search start is not saved; the heap is new
  ForgetElementPositions(ctx);

  const int32_t count = h[kImgDefinitionCount];
  if (ctx->definition_capacity < count) ctx->definition_capacity = count;
  const int32_t table_words = TableWords(ctx);
  uint8_t* table = reinterpret_cast<uint8_t*>(CodeBase(ctx));
  for (int32_t i = 0; i < count; ++i) {
    uint8_t in[kContextImageEntryBytes];
    if (!get(in, sizeof in)) return kErrInit;
    DefinitionEntry e{GetWord(in), GetWord(in + 4), GetWord(in + 8), GetWord(in + 12)};
    if (HasCodeOffset(e)) e.code += table_words - 1;
    std::memcpy(table + kContextImageEntryBytes * i, &e, sizeof e);
  }
  ctx->definition_count = count;
  BumpFunctionGeneration(ctx);
  ctx->code_used = h[kImgCodeWords] + table_words;
  if (!get(CodeBase(ctx) + table_words, 2 * static_cast<size_t>(h[kImgCodeWords])))
    return kErrInit;
  ctx->name_low_mark = -h[kImgNameBytes];
  if (!get(CodeAreaEnd(ctx) + ctx->name_low_mark, static_cast<size_t>(h[kImgNameBytes])))
    return kErrInit;
  uint8_t tail[kContextImageTrailerBytes];
  if (!get(tail, sizeof tail)) return kErrInit;

  ctx->code_position.region = static_cast<uint32_t>(h[kImgCodeRegion]);
  ctx->code_position.data_only = static_cast<uint8_t>(h[kImgCodeDataOnly]);
  ctx->code_position.offset = static_cast<uint32_t>(h[kImgCodeOffset]);
  ctx->thread_list = h[kImgThreadList];
  ctx->semaphore_table = h[kImgSemaphoreTable];
  ctx->semaphore_capacity = h[kImgSemaphoreCapacity];
  const Scratch scratch = MakeScratch(ctx);
  if (!NamesTile(ctx) || !TableValid(ctx, scratch) ||
      !CodePositionValid(ctx, ctx->code_position.region, ctx->code_position.offset) ||
      !FrameChainValid(ctx, scratch, reinterpret_cast<const int32_t*>(DescriptorBase(ctx)),
                       ctx->descriptor_top, h[kImgCurrentFrame]) ||
      !StackValuesValid(ctx, scratch, h[kImgCurrentFrame]) ||
      !ThreadListValid(ctx, scratch) || !SemaphoresValid(ctx))
    return kErrInit;
  FinishShareCounts(ctx, heap_words);
  return kOk;
}

}  // namespace

int LoadContext(EngineContext* ctx, ImageReadCallback read, uintptr_t argument) {
  if (read == nullptr) return kErrEof;
  // The regions' own stacks are read into: those of the base thread.
  SwitchToThread(ctx, 0);
  uint8_t header[kContextImageHeaderBytes];
  if (!read(header, sizeof header, argument)) return kErrEof;
  int32_t h[kContextImageHeaderWords];
  for (int i = 0; i < kContextImageHeaderWords; ++i) h[i] = GetWord(header + 4 * i);

  // Fit checks against this context; negative sizes are corrupt.
  if (h[kImgDescriptorTop] < 0 || h[kImgDataTop] < 0 || h[kImgHeapWords] < 0 ||
      h[kImgDefinitionCount] < 1 || h[kImgCodeWords] < 0 || h[kImgNameBytes] < 0 ||
      h[kImgNameBytes] > kMaxNameTableBytes || h[kImgCurrentFrame] < -1 ||
      h[kImgCurrentFrame] >= h[kImgDescriptorTop])
    return kErrInit;
  if (h[kImgDescriptorTop] > ctx->descriptor_capacity) return kErrStackOverflow;
  if (h[kImgDataTop] > ctx->data_capacity) return kErrDataOverflow;
  if (h[kImgHeapWords] > ctx->heap_capacity) return kErrVarOverflow;
  const int64_t table = h[kImgDefinitionCount] > ctx->definition_capacity
                            ? h[kImgDefinitionCount]
                            : ctx->definition_capacity;
  if (8 * table + h[kImgCodeWords] + (int64_t{h[kImgNameBytes]} + 1) / 2 > ctx->code_size)
    return kErrCodeOverflow;

  int rc = LoadBody(ctx, read, argument, h);
  if (rc != kOk) {
    ResetEngine(ctx, false);
    return rc;
  }
  ctx->current_frame = h[kImgCurrentFrame];
  ctx->current_thread = 0;
  ctx->next_thread_id = h[kImgNextThreadId];
  ctx->last_semaphore_id = h[kImgLastSemaphoreId];
  DisplayFormat& d = ctx->display;
  d.digits = h[kImgDigits];
  d.letter = static_cast<uint8_t>(h[kImgLetter]);
  d.imaginary = static_cast<uint8_t>(h[kImgImaginary]);
  d.flag = static_cast<uint8_t>(h[kImgDisplayFlag]);
  d.width = h[kImgDisplayWidth];
  d.loose = h[kImgLoose] != 0 ? 0 : -1;
  // Heap indices of the state this context held before refer to nothing now.
  ctx->last_error_record = -1;
  ctx->current_error_record = -1;
  ctx->breakpoint_list = -1;
  ctx->breakpoint_count = 0;
  ctx->profiler.function = -1;
  ctx->profiler.counter_block = -1;
  NoteLineWatchers(ctx);
  NoteFrameNamesChanged(ctx);
  ctx->error_code = 0;
  return kOk;
}

bool SerializedValueValid(EngineContext* ctx, const void* value, uint64_t words) {
  if (words < kElementHeaderWords) return false;
  ElementHeader h;
  std::memcpy(&h, value, sizeof h);
  if (kElementHeaderWords + uint64_t{h.size} > words) return false;
  const Scratch scratch{nullptr, reinterpret_cast<int64_t*>(DataStackBase(ctx) + ctx->data_top),
                        int64_t{ctx->data_capacity} - ctx->data_top};
  return ValueValid(scratch, h.flags, h.aux,
                    static_cast<const uint64_t*>(value) + kElementHeaderWords, h.size);
}

void ClearFreeSpace(EngineContext* ctx) {
  // The regions' stacks are the base thread's.
  SwitchToThread(ctx, 0);
  std::memset(DescriptorBase(ctx) + ctx->descriptor_top, 0,
              4 * static_cast<size_t>(ctx->descriptor_capacity - ctx->descriptor_top));
  std::memset(DataStackBase(ctx) + ctx->data_top, 0,
              8 * static_cast<size_t>(ctx->data_capacity - ctx->data_top));
  MergeFreeHeapBlocks(ctx);
  uint64_t* heap = HeapBase(ctx);
  for (int32_t i = 0; i < ctx->heap_capacity;) {
    const uint32_t hd = ReadHeapHeader(heap, i);
    const int32_t n = static_cast<int32_t>(HeapHeaderSize(hd));
    if (!HeapHeaderInUse(hd)) std::memset(heap + i + 1, 0, 8 * static_cast<size_t>(n));
    i += n + 1;
  }
  uint16_t* code = CodeBase(ctx);
  const int32_t table_words = TableWords(ctx);
  std::memset(code + 8 * ctx->definition_count, 0,
              2 * static_cast<size_t>(table_words - 8 * ctx->definition_count));
  // Up to, not including, the word that holds the lowest name byte.
  const int64_t name_word =
      (static_cast<int64_t>(ctx->code_size) * 2 + ctx->name_low_mark) / 2;
  if (name_word > ctx->code_used)
    std::memset(code + ctx->code_used, 0, 2 * static_cast<size_t>(name_word - ctx->code_used));
}

}  // namespace kvx
