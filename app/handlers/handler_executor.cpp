// Running one handler of an application (handler_executor.h): its handler
// block found through a cache kept in host memory, the make handlers run
// first, its inputs pushed, its function called in the interpreter, retried
// after the block grows, and its outputs stored back into the instance's
// variables (RunAttempt, StoreOutputs). Entry points: ExecuteHandler,
// RunScriptInstance, FindHandlerBlock. Callers: the framework's handler
// dispatch, menus, key-down handlers and data files (app/), the plotting
// interaction modes, and the document window (host/platform/zv_document.cpp).
#include "app/handlers/handler_executor.h"

#include <cstdio>
#include <cstring>

#include "app/figures/figure_state.h"
#include "app/handlers/host_interface.h"
#include "app/handlers/make_handlers.h"
#include "app/handlers/special_variables.h"
#include "app/store/framework_errors.h"
#include "app/store/instance_values.h"
#include "app/store/instances.h"
#include "app/store/memory_expansion.h"
#include "app/store/name_table.h"
#include "engine/compiler/command_text.h"
#include "engine/core/blocks.h"
#include "engine/core/call_frame.h"
#include "engine/core/engine_services.h"
#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/number_format.h"
#include "engine/core/stack_ops.h"
#include "engine/core/stream.h"
#include "engine/core/text_codec.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/interp/interpreter_loop.h"
#include "engine/interp/name_resolution.h"
#include "engine/textio/value_source.h"

namespace kvx {
namespace {

// The cache slot of the handler blocks at handler_offset from their
// instance's header: a run knows the offset before the header.
HandlerBlockCache::Entry& CacheSlot(HandlerBlockCache* cache, int32_t handler_offset) {
  return cache->entries[static_cast<uint32_t>(handler_offset) % HandlerBlockCache::kEntries];
}
bool IsCurrent(const HandlerBlockCache& cache, const HandlerBlockCache::Entry& e, int32_t fill,
               int32_t header, int32_t target) {
  return e.generation == cache.generation && e.fill == fill && e.header == header &&
         e.target == target;
}
HandlerBlockCache::Entry* CurrentEntry(ZvMemoryBlock* block, HandlerBlockCache* cache,
                                       int32_t header, int32_t handler_offset) {
  if (cache == nullptr) return nullptr;
  const int32_t target = header + handler_offset;
  HandlerBlockCache::Entry& e = CacheSlot(cache, handler_offset);
  return IsCurrent(*cache, e, RecordListFill(block), header, target) ? &e : nullptr;
}

// The instance's library, word 3 of its header (as InstanceLibrary reads it).
int32_t HeaderLibrary(ZvMemoryBlock* block, int32_t instance, int32_t header) {
  return instance == -1 ? 0 : RecordWord(block, header, 3);
}

// The view ReadHandlerBlock gave when the current entry e was noted: the
// block's words have not changed since.
HandlerBlockView CachedHandlerBlock(ZvMemoryBlock* block, const HandlerBlockCache::Entry& e) {
  const uint32_t* w = BlockRecordList(block) + e.target;
  HandlerBlockView view;
  view.function_id = e.block_function;
  view.inputs = e.inputs;
  view.outputs = e.outputs;
  view.output_ids = w + 3;
  view.input_ids = w + 3 + e.outputs;
  if (e.block_function == kHandlerInline) {
    view.inline_words = w + 3 + e.inputs + e.outputs;
    view.inline_word_count = e.inline_words;
  }
  return view;
}

// FindInstanceHeader, answered from the cache when the same instance's
// header was found in the record list's current generation: no record
// moved or changed since, so its library word is also the one read then.
int FindHandlerInstanceHeader(ZvMemoryBlock* block, HandlerBlockCache* cache, int32_t instance,
                              int32_t* header, int32_t* library) {
  if (cache == nullptr) {
    const int rc = FindInstanceHeader(block, instance, header);
    if (rc == kOk) *library = HeaderLibrary(block, instance, *header);
    return rc;
  }
  const int32_t fill = RecordListFill(block);
  if (cache->header_generation == cache->generation && cache->header_fill == fill &&
      cache->header_instance == instance) {
    *header = cache->header_at;
    *library = cache->header_library;
    return kOk;
  }
  const int rc = FindInstanceHeader(block, instance, header);
  if (rc == kOk) {
    *library = HeaderLibrary(block, instance, *header);
    cache->header_generation = cache->generation;
    cache->header_fill = fill;
    cache->header_instance = instance;
    cache->header_at = *header;
    cache->header_library = *library;
  }
  return rc;
}

constexpr double kBusyDelay = 0.5;     // seconds before the busy display appears
constexpr double kBusyRefresh = 0.1;   // at most this often afterwards
constexpr int kExchangeElementRoom = 50;  // free bytes needed before each exchanged number
constexpr int kVariableDumpDigits = 15;

int32_t HandlerValuesAbove(const EngineContext* ctx, int32_t base) {
  return (ctx->descriptor_top - base) / kDescriptorWords;
}

void DropValuesAbove(EngineContext* ctx, int32_t base) {
  const int32_t n = HandlerValuesAbove(ctx, base);
  if (n > 0) DropValues(ctx, 0, n);
}

void WriteChannel2(EngineContext* ctx, const char* text) {
  (void)StreamWrite(ctx, 2, text, static_cast<int32_t>(std::strlen(text)));
}

void HideBusy(ZvMemoryBlock* block) {
  if (block->next_busy_time > kBusyDelay && block->busy.function != nullptr)
    block->busy.function(0, 0.0, block->busy.argument);
}

// The line ending of exchanged text: CR unless the mode is 1, then LF
// unless it is 0.
int LineEnding(const ZvMemoryBlock* block, char* out) {
  int n = 0;
  if (block->line_ending != kEolLf) out[n++] = '\r';
  if (block->line_ending != kEolCr) out[n++] = '\n';
  return n;
}

// Where the exchange text goes: the caller's buffer and its fill.
struct Exchange {
  char* buffer;
  int32_t capacity;
  int32_t* length;
};

// A real matrix as rows of tab-separated numbers, each row ended by the
// block's line ending.
int WriteMatrixText(ZvMemoryBlock* block, const Exchange& x) {
  EngineContext* ctx = BlockEngine(block);
  int32_t rows = 0, columns = 0;
  double* re = nullptr;
  double* im = nullptr;
  if (const int rc = GetMatrix(ctx, 0, &rows, &columns, &re, &im); rc != kOk) return rc;
  if (im != nullptr) return kErrWrongType46;
  char eol[2];
  const int eol_length = LineEnding(block, eol);
  int position = *x.length;
  for (int32_t i = 0; i < rows; ++i) {
    for (int32_t j = 0; j < columns; ++j) {
      if (x.capacity - position < kExchangeElementRoom) return kZvExhaustedRsrc;
      if (j > 0) x.buffer[position++] = '\t';
      FormatDouble(x.buffer, &position, re[int64_t{i} * columns + j], 15, 'g', 0, false, false,
                   false, false, false, false, x.capacity);
    }
    if (x.capacity - position < eol_length) return kZvExhaustedRsrc;
    std::memcpy(x.buffer + position, eol, static_cast<size_t>(eol_length));
    position += eol_length;
  }
  *x.length = position;
  PopValue(ctx);
  return kOk;
}

// The value as one line of source text that recreates it, written after the
// bytes already in the buffer: dumped as 16-bit units at the next even
// offset, converted in place, moved to the fill.
int WriteSourceText(ZvMemoryBlock* block, const Exchange& x) {
  EngineContext* ctx = BlockEngine(block);
  const int32_t start = *x.length;
  const int32_t units_at = (start + 1) & ~1;
  if (x.capacity - units_at < 2 ||
      reinterpret_cast<uintptr_t>(x.buffer + units_at) % alignof(char16_t) != 0) {
    PopValue(ctx);
    return kZvExhaustedRsrc;
  }
  char16_t* units = reinterpret_cast<char16_t*>(x.buffer + units_at);
  int32_t count = 0;
  if (const int rc = DumpValue(ctx, units, (x.capacity - units_at) / 2, &count, -1, nullptr, 0,
                               true, 15);
      rc != kOk)
    return rc == kErrDataOverflow ? kZvExhaustedRsrc : rc;
  int written = 0;
  if (!EncodeText(ctx, block->line_ending, units, count, reinterpret_cast<uint8_t*>(units),
                  x.capacity - units_at, &written))
    return kZvExhaustedRsrc;
  if (units_at != start) std::memmove(x.buffer + start, units, static_cast<size_t>(written));
  int32_t position = start + written;
  char eol[2];
  const int eol_length = LineEnding(block, eol);
  if (x.capacity - position >= 2) {
    std::memcpy(x.buffer + position, eol, static_cast<size_t>(eol_length));
    position += eol_length;
  }
  *x.length = position;
  return kOk;
}

// Output _xdata: text as it is, a matrix as numbers, or, when the handler
// names the type too, the value as source text.
int TakeExchangeText(ZvMemoryBlock* block, const Exchange& x, bool typed) {
  EngineContext* ctx = BlockEngine(block);
  if (typed) return WriteSourceText(block, x);
  if (IsChar(ctx, 0)) {
    char* text = nullptr;
    int length = 0;
    if (const int rc = GetText(ctx, 0, &text, &length); rc != kOk) return rc;
    if (length > x.capacity - *x.length) return kZvExhaustedRsrc;
    std::memcpy(x.buffer + *x.length, text, static_cast<size_t>(length));
    *x.length += length;
    PopValue(ctx);
    return kOk;
  }
  return WriteMatrixText(block, x);
}

// Output _xdatatype: the exchange header put in front of the text.
int TakeExchangeType(ZvMemoryBlock* block, const Exchange& x, int32_t instance, int32_t link) {
  EngineContext* ctx = BlockEngine(block);
  char* type = nullptr;
  int type_length = 0;
  if (const int rc = GetText(ctx, 0, &type, &type_length); rc != kOk) return rc;
  char eol[2];
  const int eol_length = LineEnding(block, eol);
  // Ids and link numbers take two digits at least, more when they need them.
  char link_line[48];
  int link_length = 0;
  if (link >= 0)
    link_length = std::snprintf(link_line, sizeof link_line, "%%ZV link %02d %02d", instance, link);
  const int64_t header = 13 + (eol_length - 1) + int64_t{type_length} +
                         (link >= 0 ? link_length + eol_length : 0);
  if (*x.length + header > x.capacity) return kZvExhaustedRsrc;
  std::memmove(x.buffer + header, x.buffer, static_cast<size_t>(*x.length));
  char* out = x.buffer;
  std::memcpy(out, "%ZV xdata \"", 11);
  out += 11;
  for (int i = 0; i < type_length; ++i) *out++ = type[i] == '"' ? '\'' : type[i];
  *out++ = '"';
  std::memcpy(out, eol, static_cast<size_t>(eol_length));
  out += eol_length;
  if (link >= 0) {
    std::memcpy(out, link_line, static_cast<size_t>(link_length));
    out += link_length;
    std::memcpy(out, eol, static_cast<size_t>(eol_length));
  }
  *x.length += static_cast<int32_t>(header);
  PopValue(ctx);
  return kOk;
}

// How an attempt ended.
enum class AttemptEnd {
  kRetryable,  // a memory-class error may grow the block and run it again
  kFinal,      // the result stands; the call context is reset
  kDirect,     // the result stands; the run ends at once
};

struct Attempt {
  InstanceHandle& h;
  int32_t handler_offset;
  const HandlerRun& run;
  int32_t stored = 0;  // outputs stored in variables
  // The handler block the run found before the make handlers, while it is
  // still good; the first attempt takes it instead of looking it up again.
  const FoundHandler* found = nullptr;
  HandlerBlockCache::Entry* found_entry = nullptr;  // found's cache entry, or none
  int32_t found_library = 0;                        // found's instance library
  HandlerBlockCache* cache = nullptr;  // the block's handler-block cache, or none
};

// One push of a declared input.
int PushInput(ZvMemoryBlock* block, const Attempt& a, int32_t id) {
  EngineContext* ctx = BlockEngine(block);
  const HandlerRun& run = a.run;
  if (!run.event_data && ((id >= kSpecialZ && id <= kSpecialIx) || (id == kSpecialParam && run.subplot < 0)))
    return PushEmpty(ctx);
  const bool previous = run.previous_level != 0;
  if ((id >= kSpecialZ && id <= kSpecialY1) || (id >= kSpecialP0 && id <= kSpecialM) ||
      (id >= kSpecialId && id <= kSpecialParam))
    return StandardVariableValue(block, a.h.id(), id, previous);
  switch (id) {
    case kSpecialKey: return PushKeyValue(ctx, run.key);
    case kSpecialFd: return PushReal(ctx, run.fd);
    case kSpecialPath: return PushText(ctx, -1, "notimplemented");
    case kSpecialWidth: return PushReal(ctx, FigureWidth(block, a.h.id()));
    case kSpecialHeight: return PushReal(ctx, FigureHeight(block, a.h.id()));
    case kSpecialXData:
    case kSpecialXDataType:
      return PushXDataValue(block, id, HitExchangeText(block),
                            static_cast<int32_t>(block->interaction.hit.xdata[0]));
    default: break;
  }
  int rc = PushVariableValue(block, a.h.id(), previous ? 1 : 0, id);
  if (rc == kZvNonexistentUndoSet) {
    rc = PushEmpty(ctx);
    if (rc != kOk) PrintError(ctx, rc, true);
  }
  return rc;
}

// Stores the outputs on top of the stack, the first declared on top. A
// memory-class failure of a variable store grows the block and goes on from
// the same output.
int StoreOutputs(Attempt& a, HandlerBlockView hb, AttemptEnd* end) {
  ZvMemoryBlock* block = *a.h.block_ref();
  const HandlerRun& run = a.run;
  Exchange x{run.exchange, run.exchange_capacity, run.exchange_length};
  const bool exchange = run.exchange != nullptr && run.exchange_length != nullptr;
  if (run.exchange_length != nullptr) *run.exchange_length = 0;
  for (int32_t i = 0; i < hb.outputs; ++i) {
    const int32_t id = static_cast<int32_t>(hb.output_ids[i]);
    EngineContext* ctx = BlockEngine(block);
    int rc = kOk;
    switch (id) {
      case kSpecialParam: rc = StoreSubplotParam(block, a.h.id(), run.subplot); break;
      case kSpecialXData:
      case kSpecialXDataType: {
        if (!exchange) {
          PopValue(ctx);
          break;
        }
        if (id == kSpecialXDataType) {
          rc = TakeExchangeType(block, x, a.h.id(), run.link);
        } else {
          bool typed = false;
          for (int32_t j = i + 1; j < hb.outputs; ++j) typed |= hb.output_ids[j] == kSpecialXDataType;
          rc = TakeExchangeText(block, x, typed);
        }
        // A larger block gives the caller's buffer no more room.
        if (rc != kOk) *end = AttemptEnd::kFinal;
        break;
      }
      case kSpecialMsg:
      case kSpecialCursor:
      case kSpecialIdleRate:
      case kSpecialIdleAmount:
        if (id == kSpecialMsg) rc = TakeStatusMessage(block, a.h.id());
        else if (id == kSpecialCursor) rc = TakeCursorFlag(block);
        else rc = TakeIdleSetting(block, a.h.id(), id == kSpecialIdleRate ? 1 : 2);
        if (rc != kOk) {
          DropValues(ctx, 0, hb.outputs - i);
          *end = AttemptEnd::kDirect;
          return rc;
        }
        break;
      default: {
        const int32_t level = run.nested && run.previous_level ? 1 : 0;
        rc = StoreValueToVariable(block, a.h.id(), level, id, 0);
        if (rc != kOk && run.retry && IsMemoryClassCode(rc) && ExpandZvMemory(a.h.block_ref(), rc)) {
          // The results are still on the stack: store this one again.
          block = *a.h.block_ref();
          int32_t header = 0;
          if (a.h.header(&header) != kOk ||
              !FindHandlerBlock(block, header, a.handler_offset, &hb)) {
            DropValues(BlockEngine(block), 0, hb.outputs - i);
            *end = AttemptEnd::kFinal;
            return kErrIllegal;
          }
          x = Exchange{run.exchange, run.exchange_capacity, run.exchange_length};
          --i;
          continue;
        }
        if (rc == kOk) {
          PopValue(ctx);
          ++a.stored;
        } else if (IsMemoryClassCode(rc)) {
          // Growth failed: running the handler again would apply it twice.
          *end = AttemptEnd::kFinal;
        }
        break;
      }
    }
    if (rc != kOk) {
      DropValues(BlockEngine(block), 0, hb.outputs - i);
      return rc;
    }
  }
  return kOk;
}

// The name field of the function a handler block calls, by way of the name
// slot its cache entry remembers (entry, when the caller knows it, else the
// current entry). The slot is only a hint: the name table checks that it
// holds the id.
int FindFunctionName(ZvMemoryBlock* block, HandlerBlockCache* cache, HandlerBlockCache::Entry* entry,
                     int32_t header, int32_t handler_offset, int32_t function_id,
                     const char** field) {
  const uint8_t* table = BlockNameTable(block);
  if (entry == nullptr) entry = CurrentEntry(block, cache, header, handler_offset);
  if (entry != nullptr && entry->name_slot >= 0 && entry->function_id == function_id) {
    *field = NameFieldAt(table, static_cast<uint32_t>(entry->name_slot), function_id);
    if (*field != nullptr) return kOk;
  }
  uint32_t slot = 0;
  if (const int e = FindNameById(table, function_id, field, &slot); e != kOk) return e;
  if (entry != nullptr) {
    entry->function_id = function_id;
    entry->name_slot = static_cast<int32_t>(slot);
  }
  return kOk;
}

int RunAttempt(Attempt& a, int32_t saved_fill, AttemptEnd* end) {
  *end = AttemptEnd::kRetryable;
  ZvMemoryBlock* block = *a.h.block_ref();
  const HandlerRun& run = a.run;
  int32_t header = 0;
  int32_t library = 0;
  HandlerBlockView hb;
  HandlerBlockCache::Entry* entry = nullptr;  // the block's cache entry, when known
  if (a.found != nullptr) {
    header = a.found->header;
    hb = a.found->view;
    entry = a.found_entry;
    library = a.found_library;
    a.found = nullptr;
  } else {
    if (const int rc = a.h.header(&header); rc != kOk) {
      *end = AttemptEnd::kDirect;
      return rc;
    }
    if (!FindHandlerBlock(block, header, a.handler_offset, &hb)) {
      *end = AttemptEnd::kDirect;
      return kErrIllegal;
    }
    library = HeaderLibrary(block, a.h.id(), header);
  }
  block->open_list.fill = saved_fill;
  InstanceRecord* record = a.h.record();
  if (record == nullptr) {
    *end = AttemptEnd::kDirect;
    return kZvNonexistentInstance;
  }
  EngineContext* ctx = BlockEngine(block);

  SetCallContext(&block->call_context, a.h.id(), block, false);
  block->subplot_being_drawn = run.subplot;
  HitRecord& hit = block->interaction.hit;
  hit.subplotIndex = run.subplot;
  hit.event = run.event_code;
  hit.key = run.key;
  hit.fd = run.fd;
  hit.xdata[0] = run.exchange_length == nullptr ? static_cast<uint32_t>(run.exchange_capacity) : 0;
  hit.xdata[1] = 0;
  if (run.exchange != nullptr) {
    if (InteractionHostRecord* host = BlockInteractionHost(block)) {
      host->exchange = run.exchange;
      hit.xdata[1] = kXDataRunning;
    }
  }
  block->cancel_flag = 0;

  const int32_t base = ctx->descriptor_top;
  if (hb.function_id != kHandlerInline) {
    for (int32_t i = 0; i < hb.inputs; ++i) {
      if (const int rc = PushInput(block, a, static_cast<int32_t>(hb.input_ids[i])); rc != kOk) {
        // The handler is not called: the inputs pushed so far go.
        DropValuesAbove(ctx, base);
        return rc;
      }
    }
  }

  const int32_t frame_before = ctx->current_frame;
  int rc = kOk;
  bool called = true;
  switch (hb.function_id) {
    case kHandlerInline:
      rc = PushSerializedValue(ctx, hb.inline_words);
      if (rc != kOk) return rc;
      record->inline_level = run.previous_level;
      rc = SetUpFunctionValueCall(ctx, false, library, 1, hb.outputs, false);
      break;
    case kHandlerFails:
      DropValuesAbove(ctx, base);
      *end = AttemptEnd::kDirect;
      return kErrIllegal;
    case kHandlerNoFunction: called = false; break;
    default: {
      const char* field = nullptr;
      if (const int e = FindFunctionName(block, a.cache, entry, header, a.handler_offset,
                                         hb.function_id, &field);
          e != kOk) {
        DropValuesAbove(ctx, base);
        return e;
      }
      // The whole field is copied: the name ends at its terminator, or
      // after kNameChars characters.
      char name[kNameChars + 1];
      std::memcpy(name, field, kNameChars);
      name[kNameChars] = 0;
      rc = SetUpCallByName(ctx, name, library, hb.inputs, hb.outputs, false, false, false);
      break;
    }
  }

  if (called) {
    if (rc == kOk) {
      rc = kErrSuspended;
      if (record->sandbox != 0) SetSandboxFlag(ctx);
    } else {
      PrintError(ctx, rc, true);
    }
    while (rc == kErrSuspended) {
      rc = ExecuteBytecode(ctx, 1);
      if (rc != kErrSuspended) break;
      if (block->abort_test.function != nullptr &&
          block->abort_test.function(reinterpret_cast<uintptr_t>(block->abort_test.argument)))
        break;
      if (block->busy.function != nullptr && block->clock != nullptr) {
        const double elapsed = ReadFrameworkTimer(block, kHandlerTimerSlot, false);
        if (elapsed >= block->next_busy_time) {
          block->busy.function(1, elapsed, block->busy.argument);
          block->next_busy_time = elapsed + kBusyRefresh;
        }
      }
    }
    if (rc == kErrSuspended) {
      SetErrorLocation(ctx, rc, 0);
      PrintError(ctx, rc, false);
    } else if (rc == kErrHalted) {
      WriteChannel2(ctx, "Cannot step in ZV handlers.\n");
      WriteChannel2(ctx, "Local variables:\n");
      int32_t digits = kVariableDumpDigits;
      GetDisplayFormat(ctx, nullptr, &digits, nullptr, nullptr, nullptr, nullptr);
      (void)DumpVariablesToStream(ctx, 2, false, false, digits);
      UnwindFrames(ctx, 0);
    } else if (rc != kOk && rc != kHandlerAlreadyRunning && run.kind_text != nullptr) {
      WriteChannel2(ctx, "in ");
      WriteChannel2(ctx, run.kind_text);
      WriteChannel2(ctx, " handler\n");
    }
    if (rc != kOk) {
      if (ctx->current_frame > frame_before && frame_before >= 0) UnwindFrames(ctx, frame_before + 1);
      DropValuesAbove(ctx, base);
    }
  }

  if (run.event_data)
    block->interaction.lastHandlerSubplot = block->interaction.activeSubplot;
  if (rc != kOk) {
    for (int32_t i = 0; i < hb.outputs; ++i)
      if (hb.output_ids[i] == kSpecialCursor) block->cursor_flag = 0;
    if (rc == kHandlerAlreadyRunning && block->cancel_flag != 0) return kOk;
    return rc;
  }
  // The call may have grown nothing, but the view points into the record
  // list: read it again after the run, when there are outputs to store.
  if (hb.outputs > 0 && (a.h.header(&header) != kOk ||
                         !FindHandlerBlock(block, header, a.handler_offset, &hb))) {
    DropValuesAbove(ctx, base);
    *end = AttemptEnd::kFinal;
    return kErrIllegal;
  }
  // Without outputs and an exchange length to clear there is nothing to store.
  if (hb.outputs > 0 || run.exchange_length != nullptr) {
    if (const int e = StoreOutputs(a, hb, end); e != kOk) return e;
  }
  block = *a.h.block_ref();
  if (!run.nested && hb.outputs > 0) {
    const int e = InvalidateMakeOutputs(block, a.h.id(), a.handler_offset, false);
    if (e == kOk && a.stored > 0 && block->variables_changed.function != nullptr)
      block->variables_changed.function(a.h.block_ref(), a.h.id(), block->variables_changed.argument);
  }
  return kOk;
}

}  // namespace

namespace {

// The walk of LookUpHandlerBlock from the header to the record holding the
// target (a checked offset inside the fill), noting the block in the cache
// slot entry (null without a cache). Kept apart from the cache hit, which
// every handler run of a redraw takes.
[[gnu::noinline]] bool WalkToHandlerBlock(ZvMemoryBlock* block, HandlerBlockCache* cache,
                                          HandlerBlockCache::Entry* entry, int32_t fill,
                                          int32_t header, int32_t target, RecordStarts* starts,
                                          HandlerBlockView* out, HandlerBlockCache::Entry** current) {
  const uint32_t* words = BlockRecordList(block);
  int32_t i = 0;  // index of p among the remembered starts
  int32_t p = header;
  if (starts != nullptr) {
    if (starts->header != header || starts->count < 1) {
      starts->header = header;
      starts->at[0] = header;
      starts->count = 1;
    }
    // Each remembered record the target lies beyond is checked as the walk
    // below would check it; the first that fails (or holds the target) is
    // where the walk takes over. Starts past it that no longer match are
    // replaced as the walk passes them. The starts increase, so a record
    // checked here ends before the target, inside the fill.
    const int32_t* at = starts->at;
    const auto matches = [&](int32_t k) {
      return (words[at[k] + 1] == static_cast<uint32_t>(at[k + 1] - at[k])) &
             ((k == 0) | (words[at[k]] != static_cast<uint32_t>(kFirstRecordKind)));
    };
    // Four records per branch while the fourth ends before the target.
    while (i + 4 < starts->count && at[i + 4] <= target &&
           (matches(i) & matches(i + 1) & matches(i + 2) & matches(i + 3)))
      i += 4;
    for (; i + 1 < starts->count; ++i)
      if (at[i + 1] > target || !matches(i)) break;
    p = at[i];
  } else if (cache != nullptr && cache->walk_generation == cache->generation &&
             cache->walk_fill == fill && cache->walk_header == header &&
             cache->walk_record <= target) {
    p = cache->walk_record;
  }
  WorkStepTally steps(BlockEngine(block));  // each record passed is a step
  for (;;) {
    steps.Step();
    if (p > fill - 2) return false;
    const uint32_t length = words[p + 1];
    if (length < 2 || length > static_cast<uint32_t>(fill - p)) return false;
    // The walk ends at the next instance's header.
    if (p != header && words[p] == static_cast<uint32_t>(kFirstRecordKind)) return false;
    const int32_t end = p + static_cast<int32_t>(length);
    if (target < end) {
      if (target < p + 2 || !ReadHandlerBlock(block, p, target - p, out)) return false;
      if (cache != nullptr) {
        cache->walk_generation = cache->generation;
        cache->walk_fill = fill;
        cache->walk_header = header;
        cache->walk_record = p;
      }
      if (entry != nullptr) {
        *entry = {cache->generation, fill, header, target, p, 0, -1, out->function_id,
                  out->inputs, out->outputs, out->inline_word_count,
                  HandlerBlockCache::kNoInstance, 0};
      }
      if (current != nullptr) *current = entry;
      return true;
    }
    if (starts != nullptr) {
      // end is start i + 1 (a full list remembers no more).
      ++i;
      if (i < starts->count && starts->at[i] != end) starts->count = i;
      if (i == starts->count && starts->count < RecordStarts::kCapacity)
        starts->at[starts->count++] = end;
    }
    p = end;
  }
}

// FindHandlerBlock; *current (when asked) is then the block's cache entry,
// current, or null without a cache.
inline bool LookUpHandlerBlock(ZvMemoryBlock* block, HandlerBlockCache* cache, int32_t header,
                               int32_t handler_offset, RecordStarts* starts, HandlerBlockView* out,
                               HandlerBlockCache::Entry** current = nullptr) {
  // The walk reads the words directly, with the checks of RecordLengthAt.
  // A block starts two words into a record at least and lies inside the
  // fill.
  const int32_t fill = RecordListFill(block);
  if (header < 0 || handler_offset < 2 || int64_t{header} + handler_offset >= fill) return false;
  const int32_t target = header + handler_offset;
  // A block found in this generation of the record list is as it was read.
  HandlerBlockCache::Entry* entry = nullptr;
  if (cache != nullptr) {
    entry = &CacheSlot(cache, handler_offset);
    if (IsCurrent(*cache, *entry, fill, header, target)) {
      if (current != nullptr) *current = entry;
      *out = CachedHandlerBlock(block, *entry);
      return true;
    }
  }
  return WalkToHandlerBlock(block, cache, entry, fill, header, target, starts, out, current);
}

// The instance's header, its library and the handler block at
// handler_offset from the header, for a run of the instance: from the cache
// entry a run of the instance noted in the current generation (the header
// has not moved since), else as FindInstanceHeader and FindHandlerBlock
// find them, noting the instance in the block's entry. *entry is then the
// block's current entry, or null without a cache.
bool FindRunHandlerBlock(ZvMemoryBlock* block, HandlerBlockCache* cache, int32_t instance,
                         int32_t handler_offset, RecordStarts* starts, FoundHandler* found,
                         int32_t* library, HandlerBlockCache::Entry** entry) {
  if (cache != nullptr) {
    HandlerBlockCache::Entry& e = CacheSlot(cache, handler_offset);
    if (e.generation == cache->generation && e.fill == RecordListFill(block) &&
        e.instance == instance && e.target - e.header == handler_offset) {
      found->header = e.header;
      found->view = CachedHandlerBlock(block, e);
      *library = e.library;
      *entry = &e;
      return true;
    }
  }
  if (FindHandlerInstanceHeader(block, cache, instance, &found->header, library) != kOk ||
      !LookUpHandlerBlock(block, cache, found->header, handler_offset, starts, &found->view, entry))
    return false;
  if (*entry != nullptr) {
    (*entry)->instance = instance;
    (*entry)->library = *library;
  }
  return true;
}

}  // namespace

bool FindHandlerBlock(ZvMemoryBlock* block, int32_t header, int32_t handler_offset,
                      RecordStarts* starts, HandlerBlockView* out) {
  return LookUpHandlerBlock(block, BlockHandlerCache(block), header, handler_offset, starts, out);
}

bool FindHandlerBlock(ZvMemoryBlock* block, int32_t header, int32_t handler_offset,
                      HandlerBlockView* out) {
  return LookUpHandlerBlock(block, BlockHandlerCache(block), header, handler_offset, nullptr, out);
}

int ExecuteHandler(ZvMemoryBlock** block_ref, int32_t instance, int32_t handler_offset,
                   const HandlerRun& run) {
  InstanceHandle h(block_ref, instance);
  return ExecuteHandler(h, handler_offset, run);
}

int ExecuteHandler(InstanceHandle& h, int32_t handler_offset, const HandlerRun& run) {
  // The built-ins the handler calls take the instance's record from h.
  const RunningInstanceScope running(h);
  ZvMemoryBlock** const block_ref = h.block_ref();
  const int32_t instance = h.id();
  ZvMemoryBlock* block = *block_ref;
  // The handler block is looked up once here: the make handlers' first
  // round and the first attempt use it unless a make handler runs or the
  // block grows meanwhile. A lookup that fails is left to them, to fail
  // as it always did.
  // The cache lives in host memory: it stays where it is when the block moves.
  HandlerBlockCache* const cache = BlockHandlerCache(block);
  FoundHandler found;
  HandlerBlockCache::Entry* found_entry = nullptr;
  int32_t library = 0;
  bool have_found = FindRunHandlerBlock(block, cache, instance, handler_offset, run.starts,
                                        &found, &library, &found_entry);
  if (!run.nested) {
    if (block->busy.function != nullptr && block->clock != nullptr) {
      (void)ReadFrameworkTimer(block, kHandlerTimerSlot, true);
      block->next_busy_time = kBusyDelay;
    }
    int rc = kOk;
    if (have_found && found.view.inputs == 0) {
      // Nothing to make for a handler block without inputs (as
      // RunMakeHandlersFor answers, without the call).
    } else if (have_found) {
      bool ran = false;
      rc = RunMakeHandlersFor(block_ref, instance, handler_offset, found,
                              run.previous_level != 0, run.retry != 0, &ran);
      have_found = !ran;
    } else {
      rc = RunMakeHandlers(block_ref, instance, handler_offset, run.previous_level != 0,
                           run.retry != 0);
    }
    while (rc != kOk && IsMemoryClassCode(rc) && ExpandZvMemory(block_ref, rc)) {
      have_found = false;
      rc = RunMakeHandlers(block_ref, instance, handler_offset, run.previous_level != 0,
                           run.retry != 0);
    }
    if (*block_ref != block) have_found = false;
    block = *block_ref;
    if (rc != kOk || block->handler_running != 0) HideBusy(block);
    if (rc != kOk) return rc;
    if (block->handler_running != 0) return kHandlerAlreadyRunning;
    block->handler_running = 1;
  }
  const int32_t saved_fill = block->open_list.fill;
  Attempt attempt{h, handler_offset, run};
  if (have_found) {
    attempt.found = &found;
    attempt.found_entry = found_entry;
    attempt.found_library = library;
  }
  attempt.cache = cache;
  AttemptEnd end = AttemptEnd::kRetryable;
  int result = kOk;
  // The host holds each attempt's messages: those of an attempt that runs
  // again never show. An attempt that printed runs no more (its output would
  // show twice): the block grows for the next run.
  BeginAttempt(*block_ref, false);
  for (;;) {
    result = RunAttempt(attempt, saved_fill, &end);
    if (end == AttemptEnd::kRetryable && run.retry && result != kOk && IsMemoryClassCode(result)) {
      const RetryAnswer answer = RewindAttempt(*block_ref);
      if (ExpandZvMemory(block_ref, result) && answer != RetryAnswer::kKeep) {
        EndAttempt(*block_ref, true);
        BeginAttempt(*block_ref, false);
        attempt.cache = BlockHandlerCache(*block_ref);
        // The open display list takes the room the larger arena gives it.
        (*block_ref)->open_list.fill = saved_fill;
        ReopenDisplayListAfterGrowth(*block_ref);
        continue;
      }
    }
    break;
  }
  EndAttempt(*block_ref, false);
  block = *block_ref;
  if (end != AttemptEnd::kDirect) {
    SetCallContext(&block->call_context, -1, block, false);
    block->subplot_being_drawn = -1;
    block->interaction.hit.event = 0;
  }
  if (!run.nested) {
    block->handler_running = 0;
    // A read that asked for a line ended the handler: nothing waits for
    // the next line any more, which is a command again.
    if (block->command_input_state == kInputWaiting) block->command_input_state = kInputIdle;
    HideBusy(block);
  }
  return result;
}

int RunScriptInstance(InstanceHandle& h) {
  ZvMemoryBlock** const block_ref = h.block_ref();
  const int32_t instance = h.id();
  // One handle for every attempt: a grown block is searched again, else not.
  for (;;) {
    ZvMemoryBlock* block = *block_ref;
    int32_t header = 0;
    if (h.record() == nullptr) return kZvNonexistentInstance;
    if (const int rc = h.header(&header); rc != kOk) return rc;
    const int32_t script = header + RecordLengthAt(block, header);
    if (script >= RecordListFill(block) || RecordKindAt(block, script) != kRecordScript)
      return kZvUndefElement;
    EngineContext* ctx = BlockEngine(block);
    UnwindFrames(ctx, 0);
    SetCallContext(&block->call_context, instance, block, true);
    InstanceRecord* record = h.record();
    block->subplot_being_drawn = record->rows * record->columns - 1;
    const RecordText text = RecordString(block, script, 2);
    int rc = ExecuteCommandLine(ctx, text.text, text.length, false);
    if (rc != kErrSuspended) {
      block->subplot_being_drawn = -1;
      SetCallContext(&block->call_context, instance, block, false);
      return rc;
    }
    // A sandboxed instance runs its script sandboxed too.
    if (record->sandbox != 0) SetSandboxFlag(ctx);
    StoreInstanceFlags(record, 0);
    if (block->abort_test.function != nullptr) {
      do {
        rc = ExecuteBytecode(ctx, 1);
      } while (rc == kErrSuspended &&
               !block->abort_test.function(reinterpret_cast<uintptr_t>(block->abort_test.argument)));
    } else {
      rc = ExecuteBytecode(ctx, 0);
    }
    if (IsMemoryClassCode(rc) && ExpandZvMemory(block_ref, rc)) continue;
    block = *block_ref;
    SetCallContext(&block->call_context, instance, block, false);
    block->subplot_being_drawn = -1;
    if (rc != kOk && rc != kErrHalted) UnwindFrames(BlockEngine(block), 0);
    return rc;
  }
}

}  // namespace kvx
