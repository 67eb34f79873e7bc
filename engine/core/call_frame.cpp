// Call frames on the descriptor stack: entering a function with its
// arguments bound, leaving it with its results, unwinding and catch search.
// Entry points (call_frame.h): PushCallFrame and its plain and general forms,
// ReturnFromFunction, PopCallFrame, UnwindFrames, FindCatchFrame, the sandbox
// frames; callers: the interpreter's calls, returns and errors
// (engine/interp), the engine's services, and the framework's handlers (app/).
#include "engine/core/call_frame.h"
#include "engine/core/plain_calls.h"
#include "engine/core/definition_table.h"

#include <algorithm>
#include <cstring>

#include "engine/core/registry.h"
#include "engine/core/errors.h"
#include "engine/core/lent_values.h"
#include "engine/core/name_table.h"
#include "engine/core/variable_heap.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/core/variables.h"

#include "engine/core/blocks.h"
#include "engine/core/containers.h"
#include "engine/core/named_args.h"

namespace kvx {

namespace {

// The descriptor top counts 32-bit words and a value takes three of them, so depth 0 is the value
// on top. With the top at word 30, depth 0 starts at word 27 and depth 2 at word 21. The depth is
// not checked against the stack.
const uint32_t* DescriptorAtDepth(EngineContext* ctx, int depth) {
  return DescriptorBase(ctx) + ctx->descriptor_top - 3 - 3 * depth;
}

bool IsMarkerAt(EngineContext* ctx, int depth) {
  return IsNamedArgValue(DescriptorAtDepth(ctx, depth)[0]);
}

// Drops every value above the frame's variable area and frees its variables;
// the descriptor top becomes the frame index.
void DiscardFrame(EngineContext* ctx, int32_t frame) {
  // A negative sandbox word is the negated index of the heap block with the caller's saved state.
  // It has to be handed back and freed while the frame can still be read.
  if (FrameAt(ctx, frame)[kFrameSandbox] < 0) LeaveSandboxFrame(ctx, frame, false);
  // The data words to drop are summed from the descriptors, so this must come before the
  // descriptor top is lowered.
  int32_t start = FrameValuesStart(ctx, frame);
  if (start < ctx->descriptor_top)
    ctx->data_top -= static_cast<int32_t>(DataWordsOf(ctx, start, ctx->descriptor_top));
  int32_t* f = FrameAt(ctx, frame);
  for (int32_t i = 0; i < f[kFrameVariables]; ++i) {
    FreeVariableBlock(ctx, f[kFrameHeaderWords + i]);
    // Marking the slot unbound keeps a later pass over the same frame from freeing the block a
    // second time.
    f[kFrameHeaderWords + i] = kUnboundSlot;
  }
  // The current frame is not changed here; UnwindFrames follows the link itself after this
  // returns.
  ctx->descriptor_top = frame;
}

// Where a function block's names lie, as frame word 21.
int32_t NamesLocation(EngineContext* ctx, const uint16_t* block) {
  // The result encodes the place: positive is a 16-bit word index into the code area, -1 means no
  // names, and below -1 is a negated byte offset into the data stack, where an inline function's
  // block lies. Zero is left to workspaces, whose names are in the frame itself. FrameNamesPointer
  // decodes it.
  if (block == nullptr || (block[kBlockFlagsWord] & kBlockNoNames) != 0) return -1;
  const uint16_t* names = block + kBlockHeaderWords + block[kBlockNarginWord];
  uintptr_t p = reinterpret_cast<uintptr_t>(names);
  uintptr_t code = reinterpret_cast<uintptr_t>(CodeBase(ctx));
  uintptr_t code_end = reinterpret_cast<uintptr_t>(CodeAreaEnd(ctx));
  // The difference is in bytes and the code area is counted in 16-bit words, so names 40 bytes
  // past its start give 20.
  if (p >= code && p < code_end) return static_cast<int32_t>((p - code) / 2);
  uintptr_t data = reinterpret_cast<uintptr_t>(DataStackBase(ctx));
  uintptr_t data_end = data + 8 * static_cast<uintptr_t>(ctx->data_capacity);
  // Starting at data + 2 makes the smallest offset give -2, so a real place cannot be mistaken for
  // -1, the mark for no names.
  if (p >= data + 2 && p < data_end) return -static_cast<int32_t>(p - data);
  return -1;
}

// Binds the value on top into `slot`: a new heap block, popped off the
// stacks; a lent value's block, which the variable then holds too.
int BindTop(EngineContext* ctx, int32_t* slot) {
  const uint32_t* top = DescriptorAtDepth(ctx, 0);
  if (IsLentWords(top)) {
    // A lent value's aux word is the index of the heap block that holds it. It is pushed with size
    // zero, so popping it moves the descriptor top alone and leaves the data top as it is.
    const int32_t lent = static_cast<int32_t>(top[kAuxWord]);
    AddBlockHolder(ctx, lent);
    *slot = lent;
    ctx->descriptor_top -= kDescriptorWords;
    NoteLentValuesTaken(ctx, 1);
    return 0;
  }
  int32_t block = 0;
  // The slot is written after the move has succeeded. On failure it stays unbound, and unwinding
  // the frame finds nothing there to free.
  int err = MoveTopToHeap(ctx, &block);
  if (err != 0) return err;
  *slot = block;
  return 0;
}

// A block holding the empty list, for an unfilled varargin.
int BindEmptyList(EngineContext* ctx, int32_t* slot) { return AllocEmptyListBlock(ctx, slot); }

// The header words of a new frame: block is the running function's block
// (null for none or a defined constant), nargout_word word 12, outputs word
// 14 for a varargout function (else negative: word 14 follows word 12);
// code the block's code-area word when it is known to lie there (else 0),
// which places its names at once.
struct FrameHeader {
  const CodePosition* caller = nullptr;
  const uint16_t* block = nullptr;
  int32_t library = 0;
  int32_t class_id = 0;
  int v = 0;
  // A count of results asked for, or negative when the caller gave no count: -1 if the function
  // declares an output, so that its first one may be returned, and -2 if it declares none, so that
  // the return pushes void.
  int32_t nargout_word = 0;
  // Positional arguments, with an inline function's captured value counted among them; named pairs
  // are not included.
  int32_t nargin = 0;
  int32_t outputs = 0;
  bool inline_flag = false;
  bool workspace = false;
  bool resume = false;
  int32_t code = 0;
};

// Writes the header of the frame at `frame` and makes it current.
[[gnu::always_inline]] inline void WriteFrameHeader(EngineContext* ctx, int32_t frame,
                                                    FrameHeader h) {
  const CodePosition* caller = h.caller;
  const uint16_t* block = h.block;
  const bool inline_flag = h.inline_flag, workspace = h.workspace;
  const int v = h.v;
  // Everything read from the context is read before the frame words are
  // stored: a store into the frame could alias the context's fields, which
  // would then be read again.
  const int32_t* cur = CurrentFrame(ctx);
  // A frame entered without a caller position, that is from native code, does not take over the
  // sandbox state of the frame below it.
  const int32_t inherited = caller != nullptr ? InheritedSandboxWord(cur) : 0;
  const int32_t sandbox =
      block != nullptr ? BlockSandboxWord(block[kBlockFlagsWord], inherited) : inherited;
  const int32_t resume_word = NewFrameResumeWord(cur, h.resume);
  // The link is the distance down to the previous frame, and walkers subtract it. A frame at 180
  // above one at 120 gets 60. With no current frame (-1), a frame at 0 gets 1, and subtracting
  // that leads back to -1, which ends the walks.
  const int32_t link = frame - ctx->current_frame;
  const int32_t debug = InitialDebugState(ctx, block);
  const int32_t names =
      workspace    ? 0
      : h.code > 0 ? CodeAreaNamesLocation(block, h.code)
                   : NamesLocation(ctx, block);
  int32_t* f = FrameAt(ctx, frame);
  WriteFrameReturnWords(f, caller ? static_cast<int32_t>(caller->region) : 0,
                        caller ? static_cast<int32_t>(caller->offset) : 0, link,
                        inline_flag ? 1 : 0);
  // The capacity word is nonzero just for a workspace with variables. FrameValuesStart takes it as
  // the sign that name storage follows the slots inside the frame.
  WriteFrameStateWords(f, {h.library, h.class_id, v, h.nargout_word, h.nargin, h.outputs,
                           workspace ? v : 0, resume_word, sandbox, inline_flag ? -2 : -1, debug,
                           names});
  ctx->current_frame = frame;
}

// Most arguments a call binds on the plain path.
constexpr int kPlainCallMaxArgs = 16;

// Each value goes into its own heap block, taken from the last argument to
// the first as the general binding takes them, so the heap ends the same;
// the general path also gives every error.
[[gnu::always_inline]] inline bool PushPlainFrame(EngineContext* ctx, const CodePosition* caller,
                                                  const uint16_t* block, int32_t library,
                                                  int32_t class_id, int r, int n, bool resume,
                                                  int32_t code) {
  // Returning false leaves both stacks and the current frame as they were, so the general path can
  // start over with the same arguments. Tests come first, and the tops move after the last step
  // that can fail.
  const uint16_t flags = block[kBlockFlagsWord];
  if (flags & (kBlockVarargin | kBlockNamedargin | kBlockConstant)) return false;
  const int fn_nargin = static_cast<int16_t>(block[kBlockNarginWord]);
  const int declared_out = static_cast<int16_t>(block[kBlockNargoutWord]);
  const int v = static_cast<int16_t>(block[kBlockVariablesWord]);
  if (n < 0 || n > fn_nargin || n > kPlainCallMaxArgs || v < 0) return false;
  if (!(flags & kBlockVarargout) && r > declared_out) return false;
  // The frame starts at the first argument's descriptor, so the arguments are consumed from the
  // caller's stack and the header is later written over them.
  const int area = kFrameHeaderWords + v;
  const int32_t frame = ctx->descriptor_top - 3 * n;
  // This is the same limit the general path applies, where the arguments are moved above the new
  // area, so both paths run out of room at the same depth. The sum is made in 64 bits so that it
  // cannot overflow.
  if (static_cast<int64_t>(ctx->descriptor_top) + area > ctx->descriptor_capacity) return false;
  if (FrameCallDepth(CurrentFrame(ctx)) >= ctx->max_call_depth) return false;
  const uint32_t* d = DescriptorBase(ctx) + frame;
  const int16_t* inputs = reinterpret_cast<const int16_t*>(block + kBlockHeaderWords);
  if (!PlainArguments(d, inputs, n)) return false;
  int32_t blocks[kPlainCallMaxArgs];
  // The position walks down the data stack with the loop. With a data top of 100 and two arguments
  // of 2 and 3 words, the second is copied from 97 and the first from 95, and 95 becomes the new
  // data top.
  int64_t at = ctx->data_top;
  int32_t lents = 0;
  for (int i = n - 1; i >= 0; --i) {
    const uint32_t size = d[3 * i + kSizeWord];
    at -= size;
    // The entry is set before the cases below can skip it, because the cleanup after a failed
    // allocation and the final slot writes read the entries of the arguments already passed.
    blocks[i] = kUnboundSlot;
    if (IsLentWords(d + 3 * i)) {
      // A lent value's block, which the variable holds too.
      ++lents;
      if (inputs[i] < 0) continue;
      blocks[i] = static_cast<int32_t>(d[3 * i + kAuxWord]);
      AddBlockHolder(ctx, blocks[i]);
      continue;
    }
    if (inputs[i] < 0) continue;  // an input without a variable discards its value
    if (AllocHeapBlock(ctx, static_cast<int32_t>(size) + kVarBlockHeaderWords, &blocks[i]) != 0) {
      // The arguments after this one already have blocks or holds on lent blocks. They are given
      // up here, since the general path will bind the same arguments again from the untouched
      // stacks.
      for (int j = i + 1; j < n; ++j) FreeVariableBlock(ctx, blocks[j]);
      return false;
    }
    uint32_t* w = HeapBlockWords(ctx, blocks[i]);
    w[kFlagsWord] = d[3 * i + kFlagsWord];
    w[kSizeWord] = size;
    w[kAuxWord] = d[3 * i + kAuxWord];
    // A name id belongs to a value as a list element. A variable's name comes from its slot, so
    // the block carries none.
    w[kNameIdWord] = 0;
    CopyWords(HeapBase(ctx) + blocks[i] + kVarBlockHeaderWords, DataStackBase(ctx) + at, size);
    CountCopiedWords(ctx, size);
  }
  ctx->data_top = static_cast<int32_t>(at);
  // From here the header and slots are written over the argument descriptors, so d must not be
  // read again; what is still needed is in blocks.
  ctx->descriptor_top = frame + area;
  if (lents != 0) NoteLentValuesTaken(ctx, lents);
  int32_t* slots = FrameAt(ctx, frame) + kFrameHeaderWords;
  // Slots that receive no argument must read as unbound, since returning or unwinding frees blocks
  // by what the slots hold.
  UnbindSlots(slots, v);
  for (int i = 0; i < n; ++i)
    if (inputs[i] >= 0) slots[inputs[i]] = blocks[i];
  // With no count asked (r negative), a function declaring two outputs gets -1 and one declaring
  // none gets -2. For a varargout function with three declared outputs, the outputs word is 2:
  // slots 0 and 1 are the fixed results and slot 2 holds the list.
  WriteFrameHeader(ctx, frame,
                   {.caller = caller,
                    .block = block,
                    .library = library,
                    .class_id = class_id,
                    .v = v,
                    .nargout_word = r >= 0 ? r : (declared_out >= 1 ? -1 : -2),
                    .nargin = n,
                    .outputs = (flags & kBlockVarargout) ? declared_out - 1 : -1,
                    .inline_flag = false,
                    .workspace = false,
                    .resume = resume,
                    .code = code});
  return true;
}

}  // namespace

// Gives the debug state for a frame about to run this block: 2 when stepping in reaches it or a
// breakpoint on the function's entry matches, otherwise 0. A null block gives 0.
int32_t SteppedOrBreakpointState(EngineContext* ctx, const uint16_t* block) {
  int32_t state = 0;
  const int32_t* cur = CurrentFrame(ctx);
  // Stepping in passes over a function with hidden implementation unless hidden code is shown. The
  // breakpoint test below does not look at this flag.
  bool hidden = block != nullptr && (block[kBlockFlagsWord] & kBlockHideImplementation) != 0;
  // Stepping in stops in called functions, not in command text typed meanwhile.
  if (block != nullptr && cur != nullptr && cur[kFrameDebug] == 3 &&
      !(hidden && !ctx->show_hidden_code))
    state = 2;
  if (block != nullptr && ctx->breakpoint_count > 0 && ctx->breakpoint_list > 0) {
    // Names are counted in 16-bit words here, 16 for each variable, so three variables take 48
    // words. A block without names goes straight from its input slots to its code.
    int names = (block[kBlockFlagsWord] & kBlockNoNames) ? 0 : 16 * block[kBlockVariablesWord];
    const uint16_t* code = block + kBlockHeaderWords + block[kBlockNarginWord] + names;
    // The function is identified by the operand of a leading line instruction; code that starts
    // otherwise matches no breakpoint here.
    if (static_cast<int16_t>(code[0]) == kOpLine) {
      uint32_t fn = code[1];
      const uint32_t* bp = HeapBlockWords(ctx, ctx->breakpoint_list);
      for (int32_t i = 0; i < ctx->breakpoint_count; ++i) {
        // The list holds pairs of function and line. A line below 1 stands for the whole function
        // and stops on entry; pairs with a positive line do not affect this result.
        if (bp[2 * i] == fn && static_cast<int32_t>(bp[2 * i + 1]) < 1) state = 2;
      }
    }
  }
  return state;
}

bool PushPlainCallFrame(EngineContext* ctx, const CodePosition* caller, const uint16_t* block,
                        int32_t library, int32_t class_id, int r, int n, bool resume) {
  // The code word is passed as 0, so the place of the names is found by comparing addresses in
  // NamesLocation.
  return PushPlainFrame(ctx, caller, block, library, class_id, r, n, resume, 0);
}

// The data is a 16-bit count of block words, the block, a 16-bit text length, the text, then
// padding to a multiple of 8 bytes. Words left after that are a serialized captured value. The
// returned block points into the given data and is good as long as that data stays put.
const uint16_t* InlineBlockOf(const uint8_t* data, uint32_t data_words,
                              const uint8_t** captured) {
  int16_t c;
  std::memcpy(&c, data, 2);
  size_t text_at = 2 + 2 * static_cast<size_t>(c < 0 ? 0 : c);
  int16_t l;
  std::memcpy(&l, data + text_at, 2);
  // With 10 block words and 5 text bytes, the text length is at byte 22 and the end is (22 + 2 + 5
  // + 7) / 8 * 8 = 32. Four data words then mean no captured value; a fifth means one starts at
  // byte 32. A negative count or length is taken as zero.
  size_t end = (text_at + 2 + static_cast<size_t>(l < 0 ? 0 : l) + 7) / 8 * 8;
  *captured = end < static_cast<size_t>(data_words) * 8 ? data + end : nullptr;
  return reinterpret_cast<const uint16_t*>(data + 2);
}

// A frame's working values start after its slots, or after slots and names when the names are
// stored in the frame. The return, unwinding and catch search all measure what to drop from this
// point.
int32_t FrameValuesStart(EngineContext* ctx, int32_t frame) {
  const int32_t* f = FrameAt(ctx, frame);
  if (f[kFrameCapacity] > 0)
    return frame + kFrameHeaderWords + (1 + kFrameNameWords) * f[kFrameCapacity];
  return frame + kFrameHeaderWords + f[kFrameVariables];
}

const char* FrameNamesPointer(EngineContext* ctx, int32_t frame) {
  const int32_t* f = FrameAt(ctx, frame);
  int32_t where = f[kFrameNames];
  // The names follow the slots that were reserved, not those in use, so the capacity word is used
  // here and not the variable count.
  if (where == 0)
    return reinterpret_cast<const char*>(f + kFrameHeaderWords + f[kFrameCapacity]);
  if (where > 0) return reinterpret_cast<const char*>(CodeBase(ctx) + where);
  if (where == -1) return nullptr;
  // The word is a negated byte offset, so subtracting it adds the offset: -48 gives the address 48
  // bytes past the data stack's start.
  return reinterpret_cast<const char*>(DataStackBase(ctx)) - static_cast<int64_t>(where);
}

int PushCallFrame(EngineContext* ctx, const CodePosition* caller,
                  const uint16_t* block, int32_t library, int32_t class_id,
                  int nargout, int nargs, FrameEntry entry) {
  // A failed plain attempt has left the arguments unchanged, so falling through to the general
  // path is sound and also produces the error code, if there is one.
  if (!HasEntry(entry, FrameEntry::kInline) && !HasEntry(entry, FrameEntry::kWorkspace) &&
      block != nullptr && ctx->fast_paths_off == 0 &&
      PushPlainCallFrame(ctx, caller, block, library, class_id, nargout, nargs,
                         HasEntry(entry, FrameEntry::kResume))) {
    CountFastPath(ctx, kPathPlainFrame);
    return 0;
  }
  return PushCallFrameGeneral(ctx, caller, block, library, class_id, nargout, nargs, entry);
}

int PushCallFrameGeneral(EngineContext* ctx, const CodePosition* caller,
                         const uint16_t* block, int32_t library, int32_t class_id,
                         int nargout, int nargs, FrameEntry entry) {
  // The work runs in stages: find the block, gather named and extra arguments, open the frame
  // below the arguments, then bind them. An error before the header is written leaves no new
  // frame, though the arguments may already be rearranged; a later one leaves the new frame
  // current and partly bound.
  const bool inline_flag = HasEntry(entry, FrameEntry::kInline);
  const bool workspace = HasEntry(entry, FrameEntry::kWorkspace);
  const bool resume = HasEntry(entry, FrameEntry::kResume);
  int n = nargs;
  int r = nargout;
  int declared_out = 0;
  bool constant = false;
  // Lent arguments bind into plain inputs; the others (packed into
  // varargin or the namedargin struct, or taken by an inline function or a
  // workspace) are copies.
  if (block == nullptr || inline_flag || workspace ||
      (block[kBlockFlagsWord] & (kBlockVarargin | kBlockNamedargin | kBlockConstant)) != 0) {
    if (int e = MaterializeLentValues(ctx, nargs)) return e;
  }
  if (inline_flag) {
    // The inline function value lies just below its arguments, at depth n. Its data starts below
    // the data of the arguments, so the words of n + 1 values are taken off the data top to find
    // it.
    const uint32_t* fd = DescriptorAtDepth(ctx, n);
    int64_t at = ctx->data_top - DataWordsOf(ctx, ctx->descriptor_top - 3 * (n + 1),
                                             ctx->descriptor_top);
    const uint8_t* data = reinterpret_cast<const uint8_t*>(DataStackBase(ctx) + at);
    const uint8_t* captured = nullptr;
    // The block now points into the data stack. It stays valid because the function value is kept
    // below the arguments for the life of the frame.
    block = InlineBlockOf(data, fd[kSizeWord], &captured);
    if (block[kBlockFlagsWord] & kBlockConstant) {
      if (n > 0) return kErrTooManyArgin;
      if (r == -1) r = 1;
      if (r != 1) return kErrTooManyArgout;
      // With a null block no variables are made and the binding steps are skipped; the constant
      // flag and the single declared output still shape the header.
      block = nullptr;
      constant = true;
      declared_out = 1;
    } else if (captured != nullptr) {
      // The captured value becomes the function's first input. Raising n lets the argument checks
      // and the binding treat it like any other positional argument.
      int err = PushSerializedValue(ctx, captured);
      if (err != 0) return err;
      RotateValues(ctx, n + 1, n);  // the captured value goes below the arguments
      ++n;
    }
  }
  // A workspace takes its variables from the struct on top, so it can have neither arguments nor
  // an inline function.
  if (workspace && (inline_flag || n >= 1)) return kErrIllegal;

  int v = 0;
  // k counts the named pairs still on the stack, p the positional arguments, and e the extra
  // arguments packed into varargin. A negative e means that nothing was packed, and the last part
  // of the binding relies on that.
  int k = 0;
  int p = n;
  int e = -1;
  uint16_t flags = 0;
  int fn_nargin = 0;
  if (block == nullptr) {
    if (workspace) {
      int32_t count = 0;
      int err = GetListElements(ctx, 0, &count, nullptr);
      if (err != 0) return err;
      v = count;
    }
  } else if (block[kBlockFlagsWord] & kBlockConstant) {
    if (n > 0) return kErrTooManyArgin;
    if (r > 1) return kErrTooManyArgout;
    if (r < 0) r = 1;
    declared_out = 1;
    constant = true;
  } else {
    flags = block[kBlockFlagsWord];
    fn_nargin = static_cast<int16_t>(block[kBlockNarginWord]);
    declared_out = static_cast<int16_t>(block[kBlockNargoutWord]);
    v = static_cast<int16_t>(block[kBlockVariablesWord]);
    bool varargin = flags & kBlockVarargin;
    bool namedargin = flags & kBlockNamedargin;
    // Named-argument markers among the arguments, parsed from the first.
    for (int d = n - 1; d >= 1; --d) {
      if (IsMarkerAt(ctx, d)) {
        ++k;
        --d;
      }
    }
    p = n - 2 * k;
    // A pair fills one input, so n - k inputs are needed. With namedargin the pairs go into its
    // struct instead and its own input is set aside: one positional and one pair need two inputs
    // without it, and one of the other inputs with it.
    if (!varargin && n - k - (namedargin ? k : 0) > fn_nargin - (namedargin ? 1 : 0))
      return kErrTooManyArgin;
    if (!(flags & kBlockVarargout) && r > declared_out) return kErrTooManyArgout;
    int argc = p;
    if (namedargin) {
      int err = PushEmptyStruct(ctx);
      if (err != 0) return err;
      // Pairs from the top down: value at depth q, marker at q + 1.
      int count = n;
      for (int q = 1; q < count;) {
        // Bringing the value to the top puts it directly above the struct for appending. Once it
        // has been taken in, the marker has moved up to depth q and is dropped there. The next
        // argument then lies at depth q, so q does not advance.
        if (q + 1 <= count && IsMarkerAt(ctx, q + 1) && !IsMarkerAt(ctx, q)) {
          int32_t name_id = static_cast<int32_t>(DescriptorAtDepth(ctx, q + 1)[2]);
          RotateValues(ctx, q + 1, 1);
          err = AppendListElement(ctx, name_id);
          if (err != 0) return err;
          DropValues(ctx, q, 1);
          count -= 2;
        } else {
          ++q;
        }
      }
      // The pairs are gone from the stack: what remains is the positional arguments and the struct
      // on top, which counts as one more argument.
      argc = p + 1;
      n = argc;
      k = 0;
    }
    if (varargin) {
      // For a function with inputs a and varargin, four arguments give 4 - 2 + 1 = 3 values to
      // pack. One argument gives 0 and packs an empty list. No arguments give -1, and the empty
      // list is bound at the end instead.
      e = argc - fn_nargin + 1;
      if (e >= 0) {
        if (k == 0) {
          // The struct on top is put below the extras so that they are packed alone, then the swap
          // after packing brings it back to the top, where the binding expects it.
          if (namedargin) RotateValues(ctx, e + 1, e);
          int err = PackList(ctx, e, false, nullptr, 0);
          if (err != 0) return err;
          if (namedargin) RotateValues(ctx, 2, 1);
        } else {
          // The last e positional arguments go to the top, in order.
          int moved = 0;
          int first_extra = p - e;  // index of the first extra positional
          int index = 0;
          // d is the depth before any move. A value taken to the top pushes those above it one
          // deeper, so the current depth is d + moved. With arguments a, x, a pair and y, and
          // inputs a and varargin, x goes first and then y is found at depth 1, so the list keeps
          // the order x, y.
          for (int d = n - 1; d >= 0 && moved < e; --d) {
            int cur = d + moved;
            if (d >= 1 && IsMarkerAt(ctx, cur)) {
              --d;  // skip the marker's value
              continue;
            }
            if (index++ >= first_extra) {
              RotateValues(ctx, cur + 1, 1);
              ++moved;
            }
          }
          int err = PackList(ctx, e, false, nullptr, 0);
          if (err != 0) return err;
        }
        // The e extras have been replaced by one list; with e at 0 the list is one more value on
        // the stack.
        n = n - e + 1;
      }
    }
  }

  // Room for the header and variable area below the argument descriptors.
  int extra = (inline_flag || workspace) ? 1 : 0;
  int area = kFrameHeaderWords + (workspace ? (1 + kFrameNameWords) * v : v);
  int32_t frame = ctx->descriptor_top - 3 * (n + extra);
  if (FrameCallDepth(CurrentFrame(ctx)) >= ctx->max_call_depth) return kErrCallDepth;
  if (static_cast<int64_t>(ctx->descriptor_top) + area > ctx->descriptor_capacity)
    return kErrStackOverflow;
  uint32_t* base = DescriptorBase(ctx);
  // The argument descriptors move up above the frame's area: a call's few
  // words one by one from the top, without the library call.
  const int moved = 3 * (n + extra);
  if (moved <= 12) {
    // The target lies higher and may overlap the source, so the copy must begin at the highest
    // word or it would overwrite words not yet read.
    for (int i = moved - 1; i >= 0; --i) base[frame + area + i] = base[frame + i];
  } else {
    std::memmove(base + frame + area, base + frame, 4 * static_cast<size_t>(moved));
  }
  ctx->descriptor_top += area;
  int32_t* f = FrameAt(ctx, frame);
  UnbindSlots(f + kFrameHeaderWords, v);
  // Header words first, so a failed binding leaves a frame the caller can unwind.
  WriteFrameHeader(ctx, frame,
                   {.caller = caller,
                    .block = constant ? nullptr : block,
                    .library = library,
                    .class_id = class_id,
                    .v = v,
                    .nargout_word = r >= 0 ? r : (declared_out >= 1 ? -1 : -2),
                    .nargin = p,
                    .outputs = (flags & kBlockVarargout) ? declared_out - 1 : -1,
                    .inline_flag = inline_flag,
                    .workspace = workspace,
                    .resume = resume});

  if (workspace) {
    // A workspace brings its names in with the frame's own storage, so the change is reported
    // before the names are written.
    NoteFrameNamesChanged(ctx);
    // Each field of the struct on top becomes a variable with its name.
    const uint32_t* sd = DescriptorAtDepth(ctx, 0);
    uint32_t size = sd[kSizeWord];
    uint64_t* data = DataStackBase(ctx) + ctx->data_top - size;
    char* names = reinterpret_cast<char*>(f + kFrameHeaderWords + v);
    // Zeroed storage ends a short name and leaves a field without a name empty. A name that fills
    // its whole place has no terminating zero, which is why readers bound its length.
    std::memset(names, 0, static_cast<size_t>(kFrameNameBytes) * v);
    uint64_t pos = 0;
    for (int i = 0; i < v; ++i) {
      ElementHeader h;
      std::memcpy(&h, data + pos, sizeof h);
      int32_t block_index = 0;
      int err = AllocHeapBlock(ctx, h.size + kVarBlockHeaderWords, &block_index);
      if (err != 0) return err;
      uint64_t* dst = HeapBase(ctx) + block_index;
      // An element's two header words have the layout of a block's header, so header and value are
      // copied together. The name id that came along is then cleared, because the name is kept in
      // the frame.
      std::memcpy(dst, data + pos, 8 * (static_cast<size_t>(h.size) + 2));
      HeapBlockWords(ctx, block_index)[kNameIdWord] = 0;
      f[kFrameHeaderWords + i] = block_index;
      if (h.name_id != 0) {
        const char* text = nullptr;
        int32_t len = 0;
        if (NameText(ctx, h.name_id, &text, &len) == 0)
          std::memcpy(names + kFrameNameBytes * i, text,
                      std::min<size_t>(static_cast<size_t>(len), kFrameNameBytes));
      }
      pos += 2 + h.size;
    }
    // The struct is popped last. If an allocation fails earlier, it is still on the stack and the
    // slots filled so far are in the frame, where unwinding finds both.
    ctx->data_top -= static_cast<int32_t>(size);
    ctx->descriptor_top -= 3;
    return 0;
  }
  if (block == nullptr) return 0;

  // Binding, from the last argument to the first.
  bool varargin = flags & kBlockVarargin;
  bool namedargin = flags & kBlockNamedargin;
  const int16_t* inputs = reinterpret_cast<const int16_t*>(block + kBlockHeaderWords);
  const char* names = (flags & kBlockNoNames) ? nullptr
                      : reinterpret_cast<const char*>(block + kBlockHeaderWords + fn_nargin);
  // Position of each remaining argument: count the positional ones.
  int positional = 0;
  for (int d = n - 1; d >= 0; --d) {
    if (d >= 1 && IsMarkerAt(ctx, d)) {
      // The value of a pair is passed over with its marker; it is matched by name and takes no
      // position.
      --d;
      continue;
    }
    ++positional;
  }
  int index = positional;  // index + 1 of the next positional from the top
  bool last = true;
  // The loop ends when the arguments are used up. For an inline function it stops one descriptor
  // higher, so that the function value itself is not bound.
  while (ctx->descriptor_top > frame + area + (inline_flag ? 3 : 0)) {
    int target = -2;
    // A pair needs two descriptors above the end of the arguments; checking that first keeps the
    // marker test from reading below them.
    bool named = ctx->descriptor_top - 6 >= frame + area + (inline_flag ? 3 : 0) &&
                 IsMarkerAt(ctx, 1);
    if (named) {
      int32_t name_id = static_cast<int32_t>(DescriptorAtDepth(ctx, 1)[2]);
      const char* text = nullptr;
      int32_t len = 0;
      // A block without names cannot match, so a named argument to it ends in the unknown name
      // error below.
      if (names != nullptr && NameText(ctx, name_id, &text, &len) == 0) {
        for (int i = 0; i < fn_nargin; ++i) {
          int s = inputs[i];
          // An input without a variable has no name to compare with.
          if (s < 0) continue;
          const char* nm = names + kFrameNameBytes * s;
          size_t nl = strnlen(nm, kFrameNameBytes);
          if (nl == static_cast<size_t>(len) && std::memcmp(nm, text, nl) == 0) {
            target = s;
            break;
          }
        }
      }
      if (target == -2) return kErrUnknownNamedArg;
    } else {
      --index;
      int input;
      // The value on top is the namedargin struct or the packed list, which belongs to a fixed
      // input whatever its position. When both exist the stack holds exactly fn_nargin values, so
      // the list, coming second, gets the right input from its index.
      if (last && namedargin)
        input = fn_nargin - 1;
      else if (last && varargin && e >= 0)
        input = fn_nargin - 1 - (namedargin ? 1 : 0);
      else
        input = index;
      // An input beyond the declared ones, or one without a variable, gives a negative target, and
      // the value is dropped.
      target = input < fn_nargin ? inputs[input] : -1;
    }
    last = false;
    // Arguments are bound from the last to the first, so a named value is usually in place before
    // the positional ones. If the first input is given by name and also by position, the
    // positional value finds its slot taken and the call fails.
    if (target >= 0 && f[kFrameHeaderWords + target] != kUnboundSlot)
      return kErrNamedArgReassign;
    if (target >= 0) {
      int err = BindTop(ctx, &f[kFrameHeaderWords + target]);
      if (err != 0) return err;
    } else {
      DropValues(ctx, 0, 1);
    }
    if (named) DropValues(ctx, 0, 1);  // the marker
  }
  // There were too few arguments for the list to have been packed above, yet the variable must
  // still hold a list.
  if (varargin && e < 0) {
    int s = inputs[fn_nargin - 1 - (namedargin ? 1 : 0)];
    if (s >= 0) {
      int err = BindEmptyList(ctx, &f[kFrameHeaderWords + s]);
      if (err != 0) return err;
    }
  }
  return 0;
}

// Handles the plain case of two or more results held in the frame's own variables. Returning false
// has changed nothing, so the general return can do the work; once the checks are past, it no
// longer fails.
bool ReturnSeveralResultsOf(EngineContext* ctx, int32_t frame) {
  const int32_t* f = FrameAt(ctx, frame);
  const int32_t n = f[kFrameNargout];
  const int32_t vars = f[kFrameVariables];
  if (n < 2 || f[kFrameOutputs] < n || vars < n || f[kFrameCapacity] != 0 ||
      (f[kFrameResume] & 0xFF) != 0)
    return false;
  const int32_t* slots = f + kFrameHeaderWords;
  int64_t words = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (slots[i] <= 0) return false;
    const uint32_t* w = HeapBlockWords(ctx, slots[i]);
    // A reference has its value in another block, so the size added up here would be wrong; the
    // general return follows such references.
    if (IsVarRefValue(w[kFlagsWord])) return false;
    words += w[kSizeWord];
  }
  const int32_t start = frame + kFrameHeaderWords + vars;
  const int64_t dropped =
      start < ctx->descriptor_top ? DataWordsOf(ctx, start, ctx->descriptor_top) : 0;
  // The descriptor bound matches the general return's. The data bound counts the results as if
  // they were copied, after the frame's working values are dropped.
  if (static_cast<int64_t>(frame) + 7 * int64_t{n} >= ctx->descriptor_capacity ||
      ctx->data_top - dropped + words > ctx->data_capacity)
    return false;
  // The results are written from the frame's index upward and so over its header, which means the
  // caller's position must be read now.
  const CodePosition back{static_cast<uint32_t>(f[kFrameCallerRegion]), 0, {0, 0, 0},
                          static_cast<uint32_t>(f[kFrameCallerOffset])};
  ctx->data_top -= static_cast<int32_t>(dropped);
  for (int32_t i = n; i < vars; ++i) FreeVariableBlock(ctx, slots[i]);
  MakePreviousCurrent(ctx, frame);
  ctx->code_position = back;
  // Results pushed deepest first so that the first ends on top; the slot
  // words move above the results first, as the general return moves them.
  int32_t* base = reinterpret_cast<int32_t*>(DescriptorBase(ctx));
  // The words go just above the place of the results: three descriptors fill words 0 to 8 of the
  // frame and the slot words take 9 to 11, so pushing the last result does not reach them.
  int32_t* saved = base + frame + kDescriptorWords * n;
  // For up to four results the saved words end at word 16 of the frame, which must not pass the
  // start of the slots for the simple copy to be right. More results may overlap, hence the
  // memmove.
  static_assert(kDescriptorWords * 4 + 4 <= kFrameHeaderWords);
  if (n <= 4) {
    // Below the slots, apart from them: a few words one by one.
    for (int32_t i = 0; i < n; ++i) saved[i] = slots[i];
  } else {
    std::memmove(saved, slots, sizeof(int32_t) * static_cast<size_t>(n));
  }
  ctx->descriptor_top = frame;
  const bool to_code = back.region != kCodeRegionNone;
  for (int32_t i = n - 1; i >= 0; --i) PushReturnedResult(ctx, saved[i], to_code);
  return true;
}

int ReturnFromFunction(EngineContext* ctx, int32_t* resume_results) {
  // -1 tells the caller that this was not a return to a resume point; a count of results replaces
  // it when it was.
  if (resume_results != nullptr) *resume_results = -1;
  if (ctx->fast_paths_off == 0 && ReturnResults(ctx)) {
    CountFastPath(ctx, kPathPlainReturn);
    return 0;
  }
  return ReturnFromFunctionGeneral(ctx, resume_results);
}

int ReturnFromFunctionGeneral(EngineContext* ctx, int32_t* resume_results) {
  if (resume_results != nullptr) *resume_results = -1;
  // Without a frame there is nothing to return to, so running ends by clearing the code region.
  if (ctx->current_frame < 0) {
    ctx->code_position.region = kCodeRegionNone;
    return 0;
  }
  int32_t frame = ctx->current_frame;
  int32_t* f = FrameAt(ctx, frame);
  int32_t r = f[kFrameNargout];
  int32_t o = f[kFrameOutputs];
  int32_t vars = f[kFrameVariables];
  int32_t* slots = f + kFrameHeaderWords;

  // Elements of the varargout list.
  int32_t c = 0;
  // The list is needed when more results are asked than there are fixed outputs, or when no count
  // was asked and there is no fixed output. With two fixed outputs and four results asked, slot 2
  // must supply two elements.
  bool has_varargout = (o < r || (r == -1 && o < 1)) && o < vars;
  int32_t list_block = -1;
  if (has_varargout) {
    list_block = EffectiveVariableBlock(ctx, slots[o]);
    if (list_block > 0) {
      const uint32_t* w = HeapBlockWords(ctx, list_block);
      if (!IsContainerValue(w[kFlagsWord]))
        return RaiseErrorCode(ctx, kErrVarargoutNotList, o, 0, -1, nullptr);
      const uint64_t* data = HeapBase(ctx) + list_block + 2;
      uint64_t pos = 0;
      while (pos < w[kSizeWord]) {
        ElementHeader h;
        std::memcpy(&h, data + pos, sizeof h);
        // An element takes two header words and then its value, so a list's elements can be
        // reached by walking alone and not by index.
        pos += 2 + h.size;
        ++c;
      }
    }
    // A call that gave no count takes the first element when the function has nothing but a list
    // to return.
    if (r == -1 && c > 0) r = 1;
  }
  int32_t n = 0;
  int32_t fixed = 0;
  bool void_result = false;
  if (r == -2) {
    void_result = true;
  } else if (r == -1) {
    // With no count asked, an unset first output is no error: the call gives void. When a count
    // was asked, an unset output among those needed raises an error.
    if ((o < 1 && c < 1) || (o >= 1 && (vars < 1 || EffectiveVariableBlock(ctx, slots[0]) <= 0)))
      void_result = true;
    else
      n = fixed = 1;
  } else {
    fixed = std::min(o, r);
    for (int32_t i = 0; i < fixed; ++i) {
      if (i >= vars || EffectiveVariableBlock(ctx, slots[i]) <= 0)
        return RaiseErrorCode(ctx, kErrUndefVar, i, 0, -1, nullptr);
    }
    // The checks up to here run before anything is dropped, so an error finds the frame whole and
    // still current.
    if (c < r - fixed) return kErrNotEnoughVarargoutEl;
    n = r;
  }

  CodePosition back{static_cast<uint32_t>(f[kFrameCallerRegion]), 0, {0, 0, 0},
                    static_cast<uint32_t>(f[kFrameCallerOffset])};
  bool resume = (f[kFrameResume] & 0xFF) != 0;
  // The fixed results are kept and, if list elements are needed, the list's slot right after them.
  // With two fixed outputs, four results and six variables, keep is 3 and slots 3 to 5 are freed.
  int32_t keep = fixed < n ? fixed + 1 : n;
  keep = std::min(keep, vars);

  // Drop the working values; the frame's place receives the results.
  int32_t start = FrameValuesStart(ctx, frame);
  if (start < ctx->descriptor_top)
    ctx->data_top -= static_cast<int32_t>(DataWordsOf(ctx, start, ctx->descriptor_top));
  for (int32_t i = keep; i < vars; ++i) {
    FreeVariableBlock(ctx, slots[i]);
    slots[i] = kUnboundSlot;
  }
  ctx->descriptor_top = frame;
  MakePreviousCurrent(ctx, frame);
  ctx->code_position = back;

  if (static_cast<int64_t>(frame) + 7 * static_cast<int64_t>(n) >= ctx->descriptor_capacity)
    return kErrStackOverflow;
  // The kept slot words go above the results before the results are written.
  int32_t* base = reinterpret_cast<int32_t*>(DescriptorBase(ctx));
  int32_t saved_at = frame + 3 * n;
  // The old and new places may overlap, so the words are moved with memmove; after this the slots
  // in the frame must not be used.
  std::memmove(base + saved_at, slots, 4 * static_cast<size_t>(keep));
  int32_t* saved = base + saved_at;

  // Results pushed deepest first so the first result ends on top. Large
  // results returned to running code are lent (see ReturnResultsOf).
  const bool lend = back.region != kCodeRegionNone && !resume;
  for (int32_t i = n - 1; i >= 0; --i) {
    if (i < fixed) {
      const int32_t value = EffectiveVariableBlock(ctx, saved[i]);
      // If the block cannot be held as lent, the result falls through to the ordinary copy below.
      if (lend && HeapBlockWords(ctx, value)[kSizeWord] >= kLendMinWords &&
          HoldLentBlock(ctx, value)) {
        // The holder takes the output variable's hold, or one of its own
        // on a global's value.
        if (value != saved[i]) {
          AddBlockHolder(ctx, value);
          FreeVariableBlock(ctx, saved[i]);
        }
        // The descriptor has size zero and carries the block's index in its aux word, so no data
        // words are used and the block outlives the frame's variable.
        AppendValue(ctx, kFlagVarRef, 0, static_cast<uint32_t>(value));
        ++ctx->lent_count;
        continue;
      }
      const int err = PushStoredValue(ctx, value);
      // The overflow is reported with the index of the output that did not fit.
      if (err == kErrDataOverflow) return RaiseErrorCode(ctx, kErrDataOverflow4, i, 0, -1, nullptr);
      if (err != 0) return err;
      FreeVariableBlock(ctx, saved[i]);
    } else {
      const uint64_t* data = HeapBase(ctx) + list_block + 2;
      uint64_t pos = 0;
      // Result i is element i - fixed of the list. With two fixed outputs, result 3 is element 1,
      // so one element is skipped.
      for (int32_t j = 0; j < i - fixed; ++j) {
        ElementHeader h;
        std::memcpy(&h, data + pos, sizeof h);
        pos += 2 + h.size;
      }
      ElementHeader h;
      std::memcpy(&h, data + pos, sizeof h);
      if (static_cast<int64_t>(ctx->data_top) + h.size > ctx->data_capacity)
        return RaiseErrorCode(ctx, kErrDataOverflow4, o, 0, -1, nullptr);
      std::memcpy(DataStackBase(ctx) + ctx->data_top, data + pos + 2, 8 * static_cast<size_t>(h.size));
      ctx->data_top += static_cast<int32_t>(h.size);
      uint32_t* d = DescriptorBase(ctx) + ctx->descriptor_top;
      d[kFlagsWord] = h.flags;
      d[kSizeWord] = h.size;
      d[kAuxWord] = h.aux;
      ctx->descriptor_top += 3;
      // The loop runs downward, so i == fixed is the last use of the list, and its variable can be
      // freed. Freeing it sooner would take away the data still to be copied.
      if (i == fixed) FreeVariableBlock(ctx, saved[o]);
    }
  }
  if (resume && back.region != kCodeRegionNone && resume_results != nullptr) {
    *resume_results = n;
    return 0;
  }
  if (void_result) return PushVoid(ctx);
  return 0;
}

// Leaves a frame whose results are the top working values and not its output variables. Fewer
// values than asked are returned as they are, without an error.
int PopCallFrame(EngineContext* ctx, int32_t* resume_results) {
  if (resume_results != nullptr) *resume_results = -1;
  if (ctx->current_frame < 0) {
    ctx->code_position.region = kCodeRegionNone;
    return 0;
  }
  int32_t frame = ctx->current_frame;
  int32_t* f = FrameAt(ctx, frame);
  CodePosition back{static_cast<uint32_t>(f[kFrameCallerRegion]), 0, {0, 0, 0},
                    static_cast<uint32_t>(f[kFrameCallerOffset])};
  bool resume = (f[kFrameResume] & 0xFF) != 0;
  int32_t asked = f[kFrameNargout];
  int32_t n = std::max(asked, 0);
  int32_t start = FrameValuesStart(ctx, frame);
  int32_t count = (ctx->descriptor_top - start) / 3;
  n = std::min(n, count);
  // Dropping the values below the n results also closes the gap in the data stack, so afterwards
  // just the descriptors have to move down.
  DropValues(ctx, n, count - n);
  for (int32_t i = 0; i < f[kFrameVariables]; ++i) {
    FreeVariableBlock(ctx, f[kFrameHeaderWords + i]);
    f[kFrameHeaderWords + i] = kUnboundSlot;
  }
  MakePreviousCurrent(ctx, frame);
  uint32_t* base = DescriptorBase(ctx);
  // The results' descriptors overwrite the header and slots, so the return position was read and
  // the variables freed beforehand.
  std::memmove(base + frame, base + ctx->descriptor_top - 3 * n, 4 * static_cast<size_t>(3 * n));
  ctx->descriptor_top = frame + 3 * n;
  ctx->code_position = back;
  if (resume && back.region != kCodeRegionNone && resume_results != nullptr) {
    *resume_results = n;
    return 0;
  }
  // When no count was asked n is 0, and the caller gets void in place of a result.
  if (asked < 0) return PushVoid(ctx);
  return 0;
}

// A limit of 0 unwinds down to the base frame and stops the running code, -1 unwinds until a frame
// with a suspended position, and a positive limit removes the frames at or above that index. The
// base frame is kept in each case.
void UnwindFrames(EngineContext* ctx, int32_t limit) {
  if (limit == 0) ctx->code_position.region = kCodeRegionNone;
  while (ctx->current_frame >= 0) {
    int32_t frame = ctx->current_frame;
    int32_t* f = FrameAt(ctx, frame);
    if (f[kFrameCallerRegion] == kBaseFrameRegion) break;
    bool go = limit == 0 || (limit == -1 && f[kFrameSuspRegion] == 0) ||
              (limit > 0 && limit <= frame);
    if (!go) break;
    int32_t link = f[kFrameLink];
    DiscardFrame(ctx, frame);
    if (link < 1) {
      ctx->current_frame = -1;
      break;
    }
    ctx->current_frame = frame - link;
  }
}

// With a null target this is just a query and changes nothing. With a target it unwinds as it
// searches, but the stack tops and the current frame are set when a catch is found; if none is,
// they stay for the caller to unwind.
bool FindCatchFrame(EngineContext* ctx, bool security_violation, CodePosition* target) {
  int32_t frame = ctx->current_frame;
  // This is the end of the values of the frame being looked at. For an outer frame that is the
  // index of the frame above it, since that frame took its arguments from there.
  int32_t upper = ctx->descriptor_top;
  int64_t data_top = ctx->data_top;
  while (frame >= 0) {
    int32_t* f = FrameAt(ctx, frame);
    // A security violation passes by the try blocks of sandboxed frames, so sandboxed code cannot
    // catch it.
    if (f[kFrameTryRegion] != 0 && !(security_violation && f[kFrameSandbox] != 0)) {
      if (target == nullptr) return true;
      int32_t start = FrameValuesStart(ctx, frame);
      // The stack goes back to its height at the try. With one own value, a try depth of 2 and
      // five values present, three are kept and the data of the other two is dropped.
      int32_t keep = f[kFrameOwnValues] + f[kFrameTryDepth];
      int32_t have = (upper - start) / 3;
      int32_t new_top = upper;
      if (have > keep) {
        new_top = start + 3 * keep;
        data_top -= DataWordsOf(ctx, new_top, upper);
      }
      ctx->descriptor_top = new_top;
      ctx->data_top = static_cast<int32_t>(data_top);
      ctx->current_frame = frame;
      target->region = static_cast<uint32_t>(f[kFrameTryRegion]);
      target->data_only = 0;
      target->offset = static_cast<uint32_t>(f[kFrameTryOffset]);
      return true;
    }
    // The base frame and a frame entered from native code bound the search.
    if (f[kFrameCallerRegion] == kBaseFrameRegion || f[kFrameCallerRegion] == 0) break;
    int32_t start = FrameValuesStart(ctx, frame);
    if (start < upper) data_top -= DataWordsOf(ctx, start, upper);
    if (target != nullptr) {
      if (f[kFrameSandbox] < 0) LeaveSandboxFrame(ctx, frame, false);
      for (int32_t i = 0; i < f[kFrameVariables]; ++i) {
        FreeVariableBlock(ctx, f[kFrameHeaderWords + i]);
        // If the search fails, these frames are still linked. The unbound slots, and the sandbox
        // word that LeaveSandboxFrame resets, let a later unwind pass over them without freeing
        // twice.
        f[kFrameHeaderWords + i] = kUnboundSlot;
      }
    }
    upper = frame;
    if (f[kFrameLink] < 1) break;
    frame -= f[kFrameLink];
  }
  return false;
}

int CountFrameValues(EngineContext* ctx) {
  if (ctx->current_frame < 0) return 0;
  int32_t start = FrameValuesStart(ctx, ctx->current_frame);
  return start < ctx->descriptor_top ? (ctx->descriptor_top - start) / 3 : 0;
}

void GetStackTop(EngineContext* ctx, int32_t* out) { *out = ctx->descriptor_top; }

void SaveCodePosition(EngineContext* ctx, uint32_t record[2]) {
  record[0] = ctx->code_position.region;
  record[1] = ctx->code_position.offset;
}

// The record holds no data-only mark, so the position is restored as plain code.
uint32_t RestoreCodePosition(EngineContext* ctx, const uint32_t record[2]) {
  ctx->code_position.region = record[0];
  ctx->code_position.data_only = 0;
  ctx->code_position.offset = record[1];
  return record[1];
}

// Frames without variables are passed over on the way down. Ending above index 0 means a function
// is running; at index 0 the answer depends on whether that is the base frame.
bool IsInFunction(EngineContext* ctx) {
  int32_t frame = ctx->current_frame;
  if (frame < 0) return false;
  while (frame > 0 && FrameAt(ctx, frame)[kFrameVariables] <= 0) {
    int32_t link = FrameAt(ctx, frame)[kFrameLink];
    if (link < 1) break;
    frame -= link;
  }
  if (frame > 0) return true;
  return FrameAt(ctx, 0)[kFrameCallerRegion] != kBaseFrameRegion;
}

// The nearest frame with an entry in the definition table decides; frames without one are passed
// over. The search ends with false at the base frame or one entered from native code.
bool IsInHiddenImplementation(EngineContext* ctx) {
  if (ctx->show_hidden_code) return false;
  int32_t frame = ctx->current_frame;
  while (frame >= 0) {
    const int32_t* f = FrameAt(ctx, frame);
    if (f[kFrameCallerRegion] == kBaseFrameRegion || f[kFrameCallerRegion] == 0) return false;
    int32_t fn = f[kFrameFunction];
    if (fn >= 0 && fn < ctx->definition_count) {
      return EntryHasFlag(DefinitionTable(ctx)[fn], kDefHidden);
    }
    if (f[kFrameLink] < 1) break;
    frame -= f[kFrameLink];
  }
  return false;
}

namespace {

// The caller's state kept while its sandbox runs, as a heap block.
struct SandboxCallerState {
  int32_t error_code;
  int32_t last_error_record;
  int32_t random_state[4];
};
// Bytes are rounded up to 8-byte heap words: two 4-byte fields and 16 bytes of random state make
// 24 bytes, so 3 words.
constexpr int32_t kSandboxCallerStateWords = (sizeof(SandboxCallerState) + 7) / 8;

}  // namespace

int EnterSandboxFrame(EngineContext* ctx) {
  int32_t* f = CurrentFrame(ctx);
  // The word is 1 before the allocation, so if that fails the frame still counts as sandboxed but
  // holds no block index, and nobody tries to restore a state that was not saved.
  f[kFrameSandbox] = 1;
  int32_t block = 0;
  if (int rc = AllocHeapBlock(ctx, kSandboxCallerStateWords, &block)) return rc;
  SandboxCallerState s{ctx->error_code, ctx->last_error_record, {}};
  std::memcpy(s.random_state, ctx->random_state, sizeof s.random_state);
  std::memcpy(HeapBase(ctx) + block, &s, sizeof s);
  // The sandbox begins without an error of its own. The caller's record is not freed, because the
  // saved state now owns it.
  ctx->error_code = 0;
  ctx->last_error_record = -1;
  // The negated index both marks the frame as sandboxed and says where the state is. It is written
  // once the state is complete, since a negative word makes unwinding read it.
  CurrentFrame(ctx)[kFrameSandbox] = -block;
  return kOk;
}

// The frame's sandbox word must be negative, that is hold a saved state. The random state goes
// back to the caller on both ways out; what happens to the error state depends on how the sandbox
// ended.
void LeaveSandboxFrame(EngineContext* ctx, int32_t frame, bool returning) {
  int32_t* f = FrameAt(ctx, frame);
  const int32_t block = -f[kFrameSandbox];
  // With 1 the frame stays marked as sandboxed while the state cannot be restored or freed twice.
  f[kFrameSandbox] = 1;
  SandboxCallerState s;
  std::memcpy(&s, HeapBase(ctx) + block, sizeof s);
  FreeVariableBlock(ctx, block);
  std::memcpy(ctx->random_state, s.random_state, sizeof s.random_state);
  if (!returning) {
    // The error leaving the sandbox is the caller's last error now.
    FreeVariableBlock(ctx, s.last_error_record);
    return;
  }
  // On a normal return an error recorded inside the sandbox is discarded, and the caller's own
  // error state comes back unchanged.
  FreeVariableBlock(ctx, ctx->last_error_record);
  ctx->error_code = s.error_code;
  ctx->last_error_record = s.last_error_record;
}

void SetSandboxFlag(EngineContext* ctx) {
  if (int32_t* f = CurrentFrame(ctx)) f[kFrameSandbox] = 1;
}

int PushFrameArgCount(EngineContext* ctx, bool nargout) {
  const int32_t* f = CurrentFrame(ctx);
  int32_t count = f == nullptr ? 0 : f[nargout ? kFrameNargout : kFrameNargin];
  // The negative words for a call without a result count are reported as 0, and so is the lack of
  // a frame.
  return PushReal(ctx, count < 0 ? 0.0 : static_cast<double>(count));
}

int32_t NearestFunctionFrame(EngineContext* ctx) {
  int32_t frame = ctx->current_frame;
  while (frame >= 0) {
    const int32_t* f = FrameAt(ctx, frame);
    // A frame counts if it has variables, runs a defined function or is an inline function's
    // frame, whose function word is -2 even when it has no variables.
    if (f[kFrameVariables] > 0 || f[kFrameFunction] >= 0 || f[kFrameFunction] == -2)
      return frame;
    if (f[kFrameLink] < 1) break;
    frame -= f[kFrameLink];
  }
  return -1;
}

const char* GetVariableNamePtr(EngineContext* ctx, int slot) {
  int32_t frame = ctx->current_frame;
  while (frame > 0 && FrameAt(ctx, frame)[kFrameVariables] <= 0) {
    int32_t link = FrameAt(ctx, frame)[kFrameLink];
    if (link < 1) break;
    frame -= link;
  }
  if (frame < 0 || slot < 0) return nullptr;
  const int32_t* f = FrameAt(ctx, frame);
  // A workspace may have room for more names than it has variables, so the larger of the two
  // bounds the slot.
  if (slot >= std::max(f[kFrameVariables], f[kFrameCapacity])) return nullptr;
  const char* names = FrameNamesPointer(ctx, frame);
  return names == nullptr ? nullptr : names + kFrameNameBytes * slot;
}

// The text points at the stored name, which has no terminating zero when it fills its whole place,
// so callers must use the length.
int GetVariableName(EngineContext* ctx, int slot, const char** text, size_t* len) {
  int32_t frame = NearestFunctionFrame(ctx);
  if (frame < 0 || slot < 0 || slot >= FrameAt(ctx, frame)[kFrameVariables])
    return kErrIndexOutOfRange;
  const char* names = FrameNamesPointer(ctx, frame);
  if (names == nullptr) return kErrIndexOutOfRange;
  *text = names + kFrameNameBytes * slot;
  *len = strnlen(*text, kFrameNameBytes);
  return 0;
}

int PushFrameVariable(EngineContext* ctx, int slot) {
  int32_t frame = NearestFunctionFrame(ctx);
  if (frame < 0 || slot < 0 || slot >= FrameAt(ctx, frame)[kFrameVariables])
    return kErrIndexOutOfRange;
  // This follows a reference to the block that has the value, so a global is pushed by its value.
  // Zero or less means the variable is not set.
  int32_t block = EffectiveVariableBlock(ctx, FrameAt(ctx, frame)[kFrameHeaderWords + slot]);
  if (block <= 0) return kErrUndefVar;
  int err = PushStoredValue(ctx, block);
  return err == kErrDataOverflow ? kErrDataOverflow4 : err;
}

}  // namespace kvx
