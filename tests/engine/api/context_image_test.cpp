// Context images: save and load round trips that behave the same, table
// capacity rebasing, the saved heap extent, write failures and the refusal
// of corrupt images.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/context_image.h"
#include "engine/core/definition_table.h"
#include "engine/core/fast_paths.h"
#include "engine/core/function_block.h"
#include "engine/core/variable_heap.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/interp/function_values.h"
#include "tests/engine/api/context_image_test_engine.h"
#include "tests/support/interp_test_fixture.h"

namespace kvx {
namespace {

// CodeOffsetsFollowTheTableCapacity loads a small engine's image into a large one and asserts that
// their definition capacities differ, so these two sizes must keep giving different table
// capacities.
constexpr size_t kSmallBlock = size_t{256} << 10;  // table capacity C / 128
constexpr size_t kLargeBlock = size_t{4} << 20;    // table capacity C / 256

// Puts the word together low byte first, whatever the byte order of the host: bytes 78 56 34 12
// give 0x12345678. Nothing checks the range, so the caller must make sure that at + 3 lies inside
// the image.
uint32_t WordAt(const std::vector<uint8_t>& image, size_t at) {
  uint32_t w = 0;
  for (int i = 0; i < 4; ++i) w |= uint32_t{image[at + i]} << (8 * i);
  return w;
}
// The reverse of WordAt, low byte first. It overwrites four bytes that must already exist, so a
// damaged image keeps its length and the offsets of its sections stay where they were unless a
// header count is the word being set.
void SetWord(std::vector<uint8_t>* image, size_t at, uint32_t w) {
  for (int i = 0; i < 4; ++i) (*image)[at + i] = static_cast<uint8_t>(w >> (8 * i));
}

// Byte offsets of the image's sections, from its header.
struct Sections {
  size_t desc, data, heap, table, code, names, trailer;
};
// Header words 0 to 20 count descriptor words, data words, heap words, table entries, code words
// and name bytes, so each section starts where the one before it ends. The counts are widened
// before they are multiplied, which keeps the sums out of 32-bit arithmetic. Work out the offsets
// before damaging a count, as every later section moves with it.
Sections SectionsOf(const std::vector<uint8_t>& image) {
  Sections s{};
  s.desc = kContextImageHeaderBytes;
  s.data = s.desc + 4 * size_t{WordAt(image, 0)};
  s.heap = s.data + 8 * size_t{WordAt(image, 4)};
  s.table = s.heap + 8 * size_t{WordAt(image, 8)};
  s.code = s.table + 16 * size_t{WordAt(image, 12)};
  s.names = s.code + 2 * size_t{WordAt(image, 16)};
  s.trailer = s.names + WordAt(image, 20);
  return s;
}

// twice calls x0, which is defined after it, so twice(21) gives 42 in a loaded engine only if
// calls between functions survive the load. q is an index argument for subsref: '()' with {2}
// picks the second element, 20 out of [10 20 30].
const char kSetup[] =
    "x = 3; s = 'abc'; q.type = '()'; q.subs = {2};\n"
    "function y = twice(a)\n  y = 2 * a + x0();\nendfunction\n"
    "function r = x0()\n  r = 0;\nendfunction\n";

struct RoundTrip {
  const char* probe;
  // Guards against both engines failing alike: equal output proves little if it is the same error
  // text, so the saving engine's answer must contain this first.
  const char* expect_fragment;
};
const RoundTrip kProbes[] = {
    {"s", "abc"},
    {"x * x", "9"},
    {"twice(21)", "42"},
    {"subsref([10 20 30], q)", "20"},
};

TEST(ContextImageTest, LoadedImageBehavesLikeTheSavedEngine) {
  for (size_t target : {kSmallBlock, kLargeBlock}) {
    ImageEngine saved(kSmallBlock);
    ASSERT_EQ(saved.Run(kSetup), "");
    const std::vector<uint8_t> image = saved.Save();
    for (const RoundTrip& p : kProbes) {
      SCOPED_TRACE(std::string(p.probe) + " into " + std::to_string(target));
      ImageEngine loaded(target);
      ASSERT_EQ(loaded.Load(image), kOk);
      // The image was taken before any probe ran, so whatever the probes leave behind in the
      // saving engine cannot reach the engines loaded from it.
      const std::string want = saved.Run(p.probe);
      EXPECT_NE(want.find(p.expect_fragment), std::string::npos) << want;
      EXPECT_EQ(loaded.Run(p.probe), want);
      // Loading the same image twice and saving again gives the same bytes.
      ImageEngine again(target);
      ASSERT_EQ(again.Load(image), kOk);
      // Byte equality is asked for where the target has the saving engine's block size. The larger
      // target is judged by its answers alone.
      if (target == kSmallBlock) {
        EXPECT_EQ(again.Save(), image);
      }
    }
  }
}

TEST(ContextImageTest, CodeOffsetsFollowTheTableCapacity) {
  ImageEngine saved(kSmallBlock);
  ASSERT_EQ(saved.Run(kSetup), "");
  const std::vector<uint8_t> image = saved.Save();
  ImageEngine loaded(kLargeBlock);
  ASSERT_NE(loaded.ctx->definition_capacity, saved.ctx->definition_capacity);
  ASSERT_EQ(loaded.Load(image), kOk);
  // Code lies behind the definition table in one array of 16-bit words, and an entry takes 16
  // bytes, which is 8 words. A table with 10 more entries therefore moves the code up by 80 words.
  const int32_t shift = 8 * (loaded.ctx->definition_capacity - saved.ctx->definition_capacity);
  EXPECT_EQ(loaded.ctx->code_used, saved.ctx->code_used + shift);
  EXPECT_EQ(loaded.ctx->definition_count, saved.ctx->definition_count);
  // code_used counts from the start of the table, not from the first code word. Taking 8 *
  // definition_capacity off it leaves the length of the code proper, which must be copied
  // unchanged.
  const int32_t base_old = 8 * saved.ctx->definition_capacity;
  const int32_t base_new = 8 * loaded.ctx->definition_capacity;
  EXPECT_EQ(0, std::memcmp(CodeBase(saved.ctx) + base_old, CodeBase(loaded.ctx) + base_new,
                           2 * size_t(saved.ctx->code_used - base_old)));
  for (int32_t i = 1; i < saved.ctx->definition_count; ++i) {
    int32_t a[4], b[4];
    std::memcpy(a, CodeBase(saved.ctx) + 8 * i, 16);
    std::memcpy(b, CodeBase(loaded.ctx) + 8 * i, 16);
    // The third word of an entry is a code offset, and moves with the code, when it is positive
    // and the first word is not 1. In other entries it means something else or nothing, and adding
    // the shift would spoil it, so it must arrive as saved.
    EXPECT_EQ(b[2], a[0] != 1 && a[2] > 0 ? a[2] + shift : a[2]) << "entry " << i;
  }
  // Names fill the area from its end downwards, so name_low_mark is a negative byte offset from
  // CodeAreaEnd and its negation is the length to compare. Measured from the end, the names need
  // no rebasing when the capacity changes.
  EXPECT_EQ(0, std::memcmp(CodeAreaEnd(saved.ctx) + saved.ctx->name_low_mark,
                           CodeAreaEnd(loaded.ctx) + loaded.ctx->name_low_mark,
                           size_t(-saved.ctx->name_low_mark)));
}

TEST(ContextImageTest, FreshContextRoundTripsItsRegions) {
  ImageEngine a(kSmallBlock);
  const std::vector<uint8_t> image = a.Save();
  const Sections s = SectionsOf(image);
  // The sections have to account for the whole image, with one trailer word behind the names. A
  // section added to the format without a change to SectionsOf shows up here first.
  EXPECT_EQ(s.trailer + 4, image.size());
  EXPECT_EQ(WordAt(image, s.trailer), kContextImageNoPosition);
  ImageEngine b(kSmallBlock);
  ASSERT_EQ(b.Load(image), kOk);
  EXPECT_EQ(b.ctx->descriptor_top, a.ctx->descriptor_top);
  EXPECT_EQ(b.ctx->data_top, a.ctx->data_top);
  EXPECT_EQ(b.ctx->code_used, a.ctx->code_used);
  EXPECT_EQ(b.ctx->name_low_mark, a.ctx->name_low_mark);
  EXPECT_EQ(b.ctx->current_frame, a.ctx->current_frame);
  EXPECT_EQ(0, std::memcmp(DescriptorBase(a.ctx), DescriptorBase(b.ctx),
                           4 * size_t(a.ctx->descriptor_top)));
  // The image carries the heap up to its trailing free block, yet the full capacity is compared.
  // This also checks what the loader leaves in the part of the heap that the image does not hold.
  EXPECT_EQ(0, std::memcmp(HeapBase(a.ctx), HeapBase(b.ctx), 8 * size_t(a.ctx->heap_capacity)));
}

TEST(ContextImageTest, HeapIsSavedUpToItsTrailingFreeBlock) {
  ImageEngine e(kSmallBlock);
  ASSERT_EQ(e.Run("v = 'abcdefghij';"), "");
  std::vector<uint8_t> image = e.Save();
  const uint32_t h = WordAt(image, 8);
  EXPECT_GT(h, 0u);
  EXPECT_LT(h, uint32_t(e.ctx->heap_capacity));
  EXPECT_EQ(int32_t(h), MergeFreeHeapBlocks(e.ctx));

  // A heap whose last block is in use is saved whole.
  ImageEngine full(size_t{64} << 10);
  int32_t index = 0;
  // A block's header takes one word in front of its data, so capacity - 1 data words fill the heap
  // exactly and leave no free tail to cut off. The header is word 0 and the data starts at index
  // 1, which is the index read back from the loaded engine below.
  ASSERT_EQ(AllocHeapBlock(full.ctx, full.ctx->heap_capacity - 1, &index), kOk);
  image = full.Save();
  EXPECT_EQ(WordAt(image, 8), uint32_t(full.ctx->heap_capacity));
  ImageEngine back(size_t{64} << 10);
  ASSERT_EQ(back.Load(image), kOk);
  EXPECT_EQ(HeapBlockSize(back.ctx, 1), full.ctx->heap_capacity - 1);
}

TEST(ContextImageTest, ImageWordsAreFixed) {
  ImageEngine e(kSmallBlock);
  // As a signed byte 0xE9 is -23, which widened to 32 bits is 0xFFFFFFE9, the word expected in the
  // image. Loading must cut it back to the low byte, or the letter would compare unequal to 0xE9.
  e.ctx->display.letter = 0xE9;  // sign-extended
  e.ctx->display.loose = 0;
  const std::vector<uint8_t> image = e.Save();
  EXPECT_EQ(WordAt(image, 4 * 16), 0xFFFFFFE9u);
  EXPECT_EQ(WordAt(image, 4 * 17), uint32_t('j'));
  EXPECT_EQ(WordAt(image, 4 * 20), 1u);
  EXPECT_EQ(WordAt(image, 4 * 3), uint32_t(e.ctx->definition_count));
  ImageEngine b(kSmallBlock);
  ASSERT_EQ(b.Load(image), kOk);
  EXPECT_EQ(b.ctx->display.letter, 0xE9);
  EXPECT_EQ(b.ctx->display.loose, 0);
}

struct FailingSink {
  // The number of writes that still succeed. A negative start means no failure, since counting
  // down from -1 moves away from zero.
  int writes_left;
  std::vector<uint8_t> bytes;
};
bool FailingWrite(const void* p, size_t n, uintptr_t arg) {
  auto* s = reinterpret_cast<FailingSink*>(arg);
  // The test sees the value before the decrement. Starting at 1, the first write finds 1 and
  // succeeds, and the second finds 0 and fails. The refused write adds nothing to bytes.
  if (s->writes_left-- == 0) return false;
  s->bytes.insert(s->bytes.end(), static_cast<const uint8_t*>(p),
                  static_cast<const uint8_t*>(p) + n);
  return true;
}
bool GivePosition(int, uint32_t* out, uintptr_t) {
  *out = 0x12345678u;
  return true;
}
// Leaves the output word unset, so a save that ignored the result would write a position nobody
// supplied.
bool FailPosition(int, uint32_t*, uintptr_t) { return false; }

TEST(ContextImageTest, WriteAndPositionFailures) {
  ImageEngine e(kSmallBlock);
  ASSERT_EQ(e.Run(kSetup), "");
  // The failures fall on the first, second, fourth and ninth write. A save of this engine must
  // make at least nine writes, otherwise the last case would finish with kOk and fail the test.
  for (int fail_at : {0, 1, 3, 8}) {
    FailingSink sink{fail_at, {}};
    EXPECT_EQ(SaveContext(e.ctx, &FailingWrite, nullptr, reinterpret_cast<uintptr_t>(&sink)),
              kErrIoErr)
        << fail_at;
  }
  // With -1 the sink accepts everything, so the error below can come from the position callback
  // alone.
  FailingSink sink{-1, {}};
  EXPECT_EQ(SaveContext(e.ctx, &FailingWrite, &FailPosition, reinterpret_cast<uintptr_t>(&sink)),
            kErrIoErr);
  // The position is asked for before the first byte goes out, so a failure there leaves no partial
  // image. It also lets the next save reuse this sink, whose bytes must start empty for the
  // trailer check.
  EXPECT_TRUE(sink.bytes.empty());
  ASSERT_EQ(SaveContext(e.ctx, &FailingWrite, &GivePosition, reinterpret_cast<uintptr_t>(&sink)),
            kOk);
  EXPECT_EQ(WordAt(sink.bytes, sink.bytes.size() - 4), 0x12345678u);
  // The failed saves before this must not have disturbed the engine, so a function defined at the
  // start still has to run.
  EXPECT_EQ(e.Run("twice(1)").find("error"), std::string::npos);
}

// A change to a saved image and the code that loading it must give.
struct Corruption {
  const char* what;
  // A plain function pointer, so the lambdas in the tables cannot capture anything. Each has to
  // find its place from the image it is given.
  void (*apply)(std::vector<uint8_t>*);
  int code;
};

// Replaces the code offset of the first compiled function. A negative first word marks an entry
// that refers to a name record, and a positive third word is its code offset. The walk starts at
// the second entry, as the other table walks here do.
void FirstFunctionCode(std::vector<uint8_t>* image, uint32_t value) {
  const Sections s = SectionsOf(*image);
  for (size_t at = s.table + 16; at < s.code; at += 16) {
    if (int32_t(WordAt(*image, at)) < 0 && int32_t(WordAt(*image, at + 8)) > 0) {
      SetWord(image, at + 8, value);
      return;
    }
  }
  ADD_FAILURE() << "no function entry";
}

// An image that ends inside the header gives kErrEof, while one whose header is whole but whose
// body is short gives kErrInit. A count beyond its area gives that area's own overflow code. The
// value 1 << 30 is positive as a signed word, but times 4 it is 2^32, which wraps to 0 in 32 bits,
// so a size check done in 32-bit bytes would miss it.
const Corruption kCorruptions[] = {
    {"header cut", [](std::vector<uint8_t>* i) { i->resize(40); }, kErrEof},
    {"empty", [](std::vector<uint8_t>* i) { i->clear(); }, kErrEof},
    {"body cut", [](std::vector<uint8_t>* i) { i->resize(i->size() / 2); }, kErrInit},
    {"trailer cut", [](std::vector<uint8_t>* i) { i->resize(i->size() - 2); }, kErrInit},
    {"descriptor top too big", [](std::vector<uint8_t>* i) { SetWord(i, 0, 1u << 30); },
     kErrStackOverflow},
    {"data top too big", [](std::vector<uint8_t>* i) { SetWord(i, 4, 1u << 30); },
     kErrDataOverflow},
    {"heap too big", [](std::vector<uint8_t>* i) { SetWord(i, 8, 1u << 30); }, kErrVarOverflow},
    {"code too big", [](std::vector<uint8_t>* i) { SetWord(i, 16, 1u << 30); },
     kErrCodeOverflow},
    {"negative top", [](std::vector<uint8_t>* i) { SetWord(i, 0, 0xFFFFFFF0u); }, kErrInit},
    {"no definitions", [](std::vector<uint8_t>* i) { SetWord(i, 12, 0); }, kErrInit},
    {"frame past top", [](std::vector<uint8_t>* i) { SetWord(i, 24, WordAt(*i, 0)); }, kErrInit},
    {"frame not a frame", [](std::vector<uint8_t>* i) { SetWord(i, 24, 3); }, kErrInit},
    {"unknown code region", [](std::vector<uint8_t>* i) { SetWord(i, 28, 9); }, kErrInit},
    {"code position past code",
     [](std::vector<uint8_t>* i) {
       // The region is set to a valid one first, so that the refusal comes from the position and
       // not from an unknown region.
       SetWord(i, 28, kCodeRegionCodeArea);
       SetWord(i, 36, 1u << 28);
     },
     kErrInit},
    {"thread list not a block", [](std::vector<uint8_t>* i) { SetWord(i, 40, 7); }, kErrInit},
    {"semaphore table not a block", [](std::vector<uint8_t>* i) { SetWord(i, 48, 3); }, kErrInit},
    {"heap blocks overrun",
     [](std::vector<uint8_t>* i) { SetWord(i, SectionsOf(*i).heap, InUseHeapHeader(0x3FFFFFF)); },
     kErrInit},
    {"function offset past code",
     [](std::vector<uint8_t>* i) { FirstFunctionCode(i, 1u << 28); }, kErrInit},
    {"function entry names no name",
     [](std::vector<uint8_t>* i) { SetWord(i, SectionsOf(*i).table + 16, 0xFFFFFFFFu); },
     kErrInit},
    {"empty name record", [](std::vector<uint8_t>* i) { (*i)[SectionsOf(*i).names] = 0; },
     kErrInit},
    {"name record overruns",
     [](std::vector<uint8_t>* i) { (*i)[SectionsOf(*i).names] = 255; }, kErrInit},
    {"frame link loops",
     [](std::vector<uint8_t>* i) { SetWord(i, SectionsOf(*i).desc + 8, 0); }, kErrInit},
};

TEST(ContextImageTest, CorruptImagesAreRefused) {
  ImageEngine saved(kSmallBlock);
  ASSERT_EQ(saved.Run(kSetup), "");
  const std::vector<uint8_t> good = saved.Save();
  for (const Corruption& c : kCorruptions) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> image = good;
    c.apply(&image);
    ImageEngine target(kSmallBlock);
    EXPECT_EQ(target.Load(image), c.code);
    // Rows that expect kErrEof or an overflow code stop at the code itself. Those refused with
    // kErrInit go on to show that a reset is enough to make the engine usable.
    if (c.code == kErrInit) {
      // Nothing half-loaded stays: after a reset the engine runs again.
      ResetWorkspace(target.ctx);
      EXPECT_NE(target.Run("disp(1 + 1)").find("2"), std::string::npos);
    }
  }
  // The control case: a loader that refused every image would pass many of the rows above, so the
  // undamaged image must still load.
  ImageEngine target(kSmallBlock);
  EXPECT_EQ(target.Load(good), kOk);
}

TEST(ContextImageTest, ClearFreeSpaceZeroesOnlyUnusedParts) {
  ImageEngine e(kSmallBlock);
  ASSERT_EQ(e.Run(kSetup), "");
  ASSERT_EQ(e.Run("t = 'abcdef';"), "");
  const std::vector<uint8_t> before = e.Save();
  ClearFreeSpace(e.ctx);
  // Equal images before and after show that nothing in use was cleared. The loops below show the
  // other half, that the unused parts really are zero.
  EXPECT_EQ(e.Save(), before);
  const uint32_t* d = DescriptorBase(e.ctx);
  for (int32_t i = e.ctx->descriptor_top; i < e.ctx->descriptor_capacity; ++i)
    ASSERT_EQ(d[i], 0u) << i;
  const uint16_t* code = CodeBase(e.ctx);
  // The free gap lies between the code, which grows up, and the names, which grow down.
  // name_low_mark is in bytes and negative, and halving rounds towards zero: -5 gives -2, and the
  // extra -1 ends the loop before word code_size - 3, which holds the lowest name byte.
  for (int32_t i = e.ctx->code_used; i < e.ctx->code_size + e.ctx->name_low_mark / 2 - 1; ++i)
    ASSERT_EQ(code[i], 0u) << i;
  EXPECT_EQ(e.Run("twice(2)").find("error"), std::string::npos);

  // With a cooperative thread running, the base thread's stacks are cleared.
  ImageEngine t(kSmallBlock, true);
  ASSERT_EQ(t.Run(kThreadFunctions), "");
  ASSERT_EQ(t.StartUntilAThreadRuns(kThreadCommand), kErrSuspended);
  // Without a running thread the check for 0 after the clear would hold by itself and prove
  // nothing.
  ASSERT_NE(t.ctx->current_thread, 0);
  ClearFreeSpace(t.ctx);
  EXPECT_EQ(t.ctx->current_thread, 0);
  // Read after the clear on purpose: ClearFreeSpace has gone back to the base thread, so the stack
  // base and data_top now describe that thread's stack.
  const uint64_t* data = DataStackBase(t.ctx);
  for (int32_t i = t.ctx->data_top; i < t.ctx->data_capacity; ++i) ASSERT_EQ(data[i], 0u) << i;
  EXPECT_EQ(t.Finish(), kOk);
  EXPECT_EQ(t.output, ThreadScenarioOutput(kSmallBlock));
}

// Saving while a cooperative thread runs saves the base thread's state; the
// thread's stays in its record and both resume, in the saving engine and
// in the one that loads the image.
TEST(ContextImageTest, SavingWhileAThreadRunsKeepsItResumable) {
  const std::string want = ThreadScenarioOutput(kSmallBlock);
  // Pins the expected output to literal text, so that the later comparisons cannot succeed on
  // output that is empty or wrong in the same way everywhere.
  ASSERT_EQ(want, "      1021\n         6\n");
  ImageEngine a(kSmallBlock, true);
  ASSERT_EQ(a.Run(kThreadFunctions), "");
  ASSERT_EQ(a.Run("x = 7;"), "");
  // Taken before the command starts. The later comparison with the base stack must find a
  // difference, which shows that the image holds a command under way and not an idle engine.
  const std::vector<uint8_t> base_before = ThreadStackBytes(a.ctx, 0);
  ASSERT_EQ(a.StartUntilAThreadRuns(kThreadCommand), kErrSuspended);
  const int32_t id = a.ctx->current_thread;
  ASSERT_NE(id, 0);
  // Must be taken before Save, which leaves the base thread current. Finding the same bytes
  // afterwards shows that the thread's state was put away in its record without loss.
  const std::vector<uint8_t> thread_before = ThreadStackBytes(a.ctx, id);
  const std::vector<uint8_t> image = a.Save();
  EXPECT_EQ(a.ctx->current_thread, 0);
  EXPECT_EQ(ThreadStackBytes(a.ctx, id), thread_before);
  EXPECT_EQ(WordAt(image, 40), static_cast<uint32_t>(a.ctx->thread_list));
  // The image's descriptor stack is the base thread's, not the thread's.
  EXPECT_EQ(WordAt(image, 0), static_cast<uint32_t>(a.ctx->descriptor_top));
  EXPECT_NE(ThreadStackBytes(a.ctx, 0), base_before);  // the command started

  // The loading engine is fresh, or has a thread of its own running.
  ImageEngine b(kSmallBlock, true);
  ImageEngine c(kSmallBlock, true);
  ASSERT_EQ(c.Run(kThreadFunctions), "");
  ASSERT_EQ(c.StartUntilAThreadRuns(kThreadCommand), kErrSuspended);
  ASSERT_NE(c.ctx->current_thread, 0);
  for (ImageEngine* e : {&b, &c}) {
    ASSERT_EQ(e->Load(image), kOk);
    EXPECT_EQ(e->ctx->current_thread, 0);
    // The heap is loaded at the same word indexes, so the list head can be compared as a plain
    // number, and the record it points at byte for byte.
    ASSERT_EQ(e->ctx->thread_list, a.ctx->thread_list);
    EXPECT_EQ(std::memcmp(HeapBase(e->ctx) + e->ctx->thread_list,
                          HeapBase(a.ctx) + a.ctx->thread_list, kThreadRecordSize),
              0);
    EXPECT_EQ(ThreadStackBytes(e->ctx, id), thread_before);
    EXPECT_EQ(ThreadStackBytes(e->ctx, 0), ThreadStackBytes(a.ctx, 0));
  }
  // The three engines hold separate copies of the suspended command, so finishing one must not
  // affect the next. The saving engine is included because saving took it off its running thread.
  for (ImageEngine* e : {&a, &b, &c}) {
    EXPECT_EQ(e->Finish(), kOk);
    EXPECT_EQ(e->output, want);
    EXPECT_EQ(e->ctx->thread_list, 0);
    // Neither b nor c ever ran x = 7, so the sum shows that x came in with the image, while b is
    // what the finished command left in the workspace.
    EXPECT_EQ(e->Run("disp(x + b)"), "        13\n");
  }
}

// Runs setup on both engines, then `a` on the first and `b` on the second:
// each must print nothing.
void RunSetupThenEach(ImageEngine& x, ImageEngine& y, const char* setup, const char* a,
                      const char* b) {
  // A failed ASSERT returns from this helper and not from the test that called it. Callers
  // therefore wrap the call in ASSERT_NO_FATAL_FAILURE, or they would go on with engines that are
  // half set up.
  ASSERT_EQ(x.Run(setup), "");
  ASSERT_EQ(y.Run(setup), "");
  ASSERT_EQ(x.Run(a), "");
  ASSERT_EQ(y.Run(b), "");
}

// A struct whose fields were written in place (s.a = v over a field of its
// size) saves the image that the same writes save with the fast paths off,
// and the loaded engine goes on updating it.
TEST(ContextImageTest, FieldsWrittenInPlaceSaveAsTheGeneralPathSaves) {
  const char setup[] = "s = struct('a', 0, 'b', 'x'); s.c.d = [1 -2];";
  // The 50 additions bring s.a to 1275. Halving s.c.d with a change of sign 50 times scales it by
  // 2^-50, which is exact in binary and ends positive, so dividing by its first element later
  // gives 1 and -2 again.
  const char writes[] = "for k = 1:50, s.a = s.a + k; s.c.d = s.c.d * -0.5; end";
  ImageEngine fused(kSmallBlock);
  ImageEngine general(kSmallBlock);
  SetFastPaths(general.ctx, false);
  ASSERT_NO_FATAL_FAILURE(RunSetupThenEach(fused, general, setup, writes, writes));
  // Proves that the in-place path ran. Without this the test might compare two runs of the general
  // path and pass for no reason.
  EXPECT_GT(fused.ctx->path_counts[kPathUpdateStoredField], 0u);
  const std::vector<uint8_t> image = fused.Save();
  EXPECT_EQ(image, general.Save());
  ImageEngine loaded(kSmallBlock);
  ASSERT_EQ(loaded.Load(image), kOk);
  const char more[] =
      "s.a = s.a + 1; s.c.d = s.c.d * 4; disp(s.a); disp(s.c.d / s.c.d(1)); disp(s.b)";
  const std::string after = loaded.Run(more);
  // 1275 from the loop plus the 1 added after loading. The check keeps the comparison below from
  // passing on two equal error messages.
  EXPECT_NE(after.find("1276"), std::string::npos) << after;
  EXPECT_EQ(after, fused.Run(more));
}

}  // namespace
}  // namespace kvx

namespace kvx {
namespace {

// Cells and struct arrays grown in place at their end save an image that
// loads with the same elements as one grown with the fast paths off, and
// the loaded engine goes on growing them in place.
TEST(ContextImageTest, ContainersGrownInPlaceRoundTrip) {
  const char setup[] =
      "c = cell(1, 1); d = num2cell([1; 2]); s = struct('a', 0, 'b', 1); s(2).a = 1;";
  // Covers three kinds of growth: c along a row from 1 to 31 cells, d from a column of two, and s
  // by naming one field, which leaves the other empty. The second number in each new cell of c is
  // a negative zero, whose sign a careless copy could lose.
  const char growth[] =
      "for k = 1:30, c{end+1} = k * [1 -0]; d(end+1) = {-k}; s(end+1).b = k; end";
  const char more[] = "c{end+1} = 'n'; d(end+1) = {'n'}; s(end+1).a = 'n';";
  ImageEngine fast(kSmallBlock);
  ImageEngine general(kSmallBlock);
  SetFastPaths(general.ctx, false);
  ASSERT_NO_FATAL_FAILURE(RunSetupThenEach(fast, general, setup, growth, growth));
  EXPECT_GT(fast.ctx->path_counts[kPathAppendStored], 0u);
  ImageEngine loaded(kSmallBlock);
  ASSERT_EQ(loaded.Load(fast.Save()), kOk);
  const char probe[] =
      "disp(size(c)); disp(size(d)); disp(size(s)); disp(fieldnames(s));"
      "for k = 1:numel(c), disp(c{k}); end; for k = 1:numel(d), disp(d{k}); end;"
      "for k = 1:numel(s), disp(s(k).a); disp(s(k).b); end; disp(1 ./ c{31}(2))";
  const std::string want = general.Run(probe);
  // c{31} is 30 * [1 -0], so 1 divided by its second number is -inf if the sign of the zero was
  // kept, and inf if it was not.
  EXPECT_NE(want.find("-inf"), std::string::npos) << want;
  EXPECT_EQ(loaded.Run(probe), want);
  // Both engines grow by one more element before the probe runs again, so the loaded containers
  // are tested as something to append to and not just to read.
  ASSERT_EQ(loaded.Run(more), "");
  ASSERT_EQ(general.Run(more), "");
  EXPECT_EQ(loaded.Run(probe), general.Run(probe));
}

// An engine that has just read an element of a stored cell loads an image
// in which the same block holds a cell of the same size laid out otherwise:
// its reads give the loaded elements, not ones found before the load.
TEST(ContextImageTest, LoadedContainersAreReadAfresh) {
  // d has the same total size as c but another layout. d{1} grows from 1 number to 5, d{30}
  // shrinks from 2 to none and d{31} from 3 to 1, so +4 - 2 - 2 = 0. Elements 2 to 29 thus start 4
  // words later, and a position remembered from c would read the wrong words.
  const char setup[] =
      "c = cell(1, 60); for k = 1:60, c{k} = k * ones(1, mod(k, 4)); end\n"
      "d = c; d{1} = [1 1 1 1 1]; d{30} = []; d{31} = 31;\n";
  const char probe[] = "disp([numel(c{20}), sum(c{20}), numel(c{2}), sum(c{41})])";
  ImageEngine saved(kSmallBlock);
  ASSERT_EQ(saved.Run(setup), "");
  ASSERT_EQ(saved.Run("c = d;"), "");
  const std::vector<uint8_t> image = saved.Save();
  ImageEngine loaded(kSmallBlock);
  ASSERT_EQ(loaded.Run(setup), "");
  // These reads give the engine the chance to remember where elements of c lie, just before the
  // load replaces the block's contents.
  ASSERT_EQ(loaded.Run("x = c{40}; y = c{20};"), "");
  ASSERT_EQ(loaded.Load(image), kOk);
  // c{20} is empty since mod(20, 4) is 0, c{2} has two numbers and c{41} holds the single 41, so
  // the line shows 0 0 2 41.
  const std::string want = saved.Run(probe);
  EXPECT_EQ(loaded.Run(probe), want);
  EXPECT_NE(want.find("4"), std::string::npos) << want;
}

}  // namespace
}  // namespace kvx

namespace kvx {
namespace {

// Functions of every header form a build compiles: plain, no inputs, an
// ignored input, no outputs, varargin with varargout, namedargin, a
// defined constant.
const char kBlockSetup[] =
    "function y = twice(a)\n  y = 2 * a;\nendfunction\n"
    "function r = none()\n  r = 5;\nendfunction\n"
    "function [p, q] = pair(~, b)\n  p = b; q = -b;\nendfunction\n"
    "function show(a)\n  disp(a);\nendfunction\n"
    "function varargout = spread(varargin)\n  varargout = varargin;\nendfunction\n"
    "function r = opts(x, namedargin)\n  r = x + namedargin.k;\nendfunction\n"
    "define seven = 7\n"
    "g = inline('u * 3', 'u');\n";
// Calls each form once. The numbers are 8 from twice, 5 from none, 7 and -7 from pair, 8 from
// show, 1 and 2 from spread, 1 + 2 = 3 from opts, 3 * 3 = 9 from g and 7 from the constant.
const char kBlockProbe[] =
    "disp(twice(4)); disp(none()); [p, q] = pair(1, 7); disp([p q]); show(8);"
    "[a, b] = spread(1, 2); disp([a b]); disp(opts(1, k=2)); disp(g(3)); disp(seven)";

// Byte offset in the image of the function block of the named function.
size_t BlockOffset(const std::vector<uint8_t>& image, const std::string& name) {
  const Sections s = SectionsOf(image);
  const int64_t name_bytes = WordAt(image, 20);
  for (size_t at = s.table + 16; at < s.code; at += 16) {
    const int32_t head = int32_t(WordAt(image, at));
    const int32_t code = int32_t(WordAt(image, at + 8));
    // Skips entries that are not compiled functions, and heads that reach back past the start of
    // the names, which would make the record offset wrong. The head is widened before it is
    // negated because the lowest 32-bit value has no positive counterpart.
    if (head >= 0 || code <= 0 || -int64_t{head} > name_bytes) continue;
    // The head counts back from the end of the names: with 20 name bytes and a head of -6 the
    // record starts at byte 14. Its first byte is the length and the characters follow, so
    // comparing lengths first keeps a prefix from matching.
    const size_t record = s.names + size_t(name_bytes + head);
    if (image[record] == name.size() &&
        std::memcmp(image.data() + record + 1, name.data(), name.size()) == 0)
      return s.code + 2 * size_t(code - 1);
  }
  ADD_FAILURE() << "no compiled function " << name;
  return 0;
}

// Reads a signed 16-bit word, low byte first, so FF FF is -1, the slot of an ignored input. Words
// count from the start of the block, and the input slots begin at kBlockHeaderWords.
int16_t BlockWord(const std::vector<uint8_t>& image, const char* name, int word) {
  const size_t at = BlockOffset(image, name) + 2 * size_t(word);
  return int16_t(image[at] | image[at + 1] << 8);
}
void SetBlockWord(std::vector<uint8_t>* image, const char* name, int word, int value) {
  const size_t at = BlockOffset(*image, name) + 2 * size_t(word);
  (*image)[at] = uint8_t(value);
  (*image)[at + 1] = uint8_t(value >> 8);
}
// Adds to the flags already there, so the block keeps its own form and gains just the
// contradiction the row is about.
void AddBlockFlags(std::vector<uint8_t>* image, const char* name, int flags) {
  SetBlockWord(image, name, kBlockFlagsWord, BlockWord(*image, name, kBlockFlagsWord) | flags);
}

// One field of one function block damaged.
struct BlockDamage {
  // There is no expected code as in Corruption, because ExpectDamagesRefused wants kErrInit for
  // every row.
  const char* what;
  void (*apply)(std::vector<uint8_t>*);
};
// Each damage applied alone to the good image: the image is refused with
// 600, and the engine that refused it still runs commands.
template <size_t N>
void ExpectDamagesRefused(const std::vector<uint8_t>& good, const BlockDamage (&damages)[N]) {
  for (const BlockDamage& d : damages) {
    SCOPED_TRACE(d.what);
    std::vector<uint8_t> image = good;
    d.apply(&image);
    // A damage that happens to write the value already there would leave a good image, and the
    // refusal expected below would then test nothing.
    ASSERT_NE(image, good);
    ImageEngine target(kSmallBlock);
    EXPECT_EQ(target.Load(image), kErrInit);
    ResetWorkspace(target.ctx);
    EXPECT_NE(target.Run("disp(1 + 1)").find("2"), std::string::npos);
  }
}
// A valid input slot is -1 for an ignored input or lies from 0 to the variable count - 1. The rows
// take the nearest values outside, such as the count itself and -2, as well as far ones like
// 0x7FFF. The flag rows ask for more inputs or outputs than the function has: twice has one input,
// which cannot be both varargin and namedargin.
const BlockDamage kBlockDamages[] = {
    {"input slot at the variable count",
     [](std::vector<uint8_t>* i) {
       SetBlockWord(i, "twice", kBlockHeaderWords, BlockWord(*i, "twice", kBlockVariablesWord));
     }},
    {"input slot far past the variables",
     [](std::vector<uint8_t>* i) { SetBlockWord(i, "pair", kBlockHeaderWords + 1, 0x7FFF); }},
    {"input slot below -1",
     [](std::vector<uint8_t>* i) { SetBlockWord(i, "pair", kBlockHeaderWords, -2); }},
    {"negative variable count",
     [](std::vector<uint8_t>* i) { SetBlockWord(i, "none", kBlockVariablesWord, -1); }},
    {"variable count below an input slot",
     [](std::vector<uint8_t>* i) { SetBlockWord(i, "twice", kBlockVariablesWord, 1); }},
    {"names past the code",
     [](std::vector<uint8_t>* i) { SetBlockWord(i, "twice", kBlockVariablesWord, 0x7FFF); }},
    {"negative input count",
     [](std::vector<uint8_t>* i) { SetBlockWord(i, "none", kBlockNarginWord, -1); }},
    {"inputs past the code",
     [](std::vector<uint8_t>* i) { SetBlockWord(i, "none", kBlockNarginWord, 0x7FFF); }},
    {"negative output count",
     [](std::vector<uint8_t>* i) { SetBlockWord(i, "twice", kBlockNargoutWord, -1); }},
    {"varargin without inputs",
     [](std::vector<uint8_t>* i) { AddBlockFlags(i, "none", kBlockVarargin); }},
    {"varargin and namedargin in one input",
     [](std::vector<uint8_t>* i) { AddBlockFlags(i, "twice", kBlockVarargin | kBlockNamedargin); }},
    {"varargout without outputs",
     [](std::vector<uint8_t>* i) { AddBlockFlags(i, "show", kBlockVarargout); }},
    {"varargout slot past the variables",
     [](std::vector<uint8_t>* i) {
       SetBlockWord(i, "spread", kBlockNargoutWord,
                    BlockWord(*i, "spread", kBlockVariablesWord) + 1);
     }},
    {"block header past the code",
     [](std::vector<uint8_t>* i) {
       const Sections s = SectionsOf(*i);
       for (size_t at = s.table + 16; at < s.code; at += 16)
         if (int32_t(WordAt(*i, at)) < 0 && int32_t(WordAt(*i, at + 8)) > 0) {
           // Code offsets start at 1. With 100 code words the offset 98 is the word at index 97,
           // which leaves 97, 98 and 99, too few for a block header. The offset itself lies within
           // the code, so checking where the block starts is not enough.
           SetWord(i, at + 8, WordAt(*i, 16) - 2);  // the last three code words
           return;
         }
     }},
};

TEST(ContextImageTest, DamagedFunctionBlocksAreRefused) {
  ImageEngine saved(kSmallBlock);
  ASSERT_EQ(saved.Run(kBlockSetup), "");
  const std::string want = saved.Run(kBlockProbe);
  std::string numbers;  // the printed numbers, one blank between them
  // Blanks and newlines shrink to one blank, and leading ones vanish because numbers is still
  // empty. The final newline leaves a blank at the end, which is why the expected text ends in
  // one.
  for (char c : want)
    if (c != ' ' && c != '\n') numbers += c;
    else if (!numbers.empty() && numbers.back() != ' ') numbers += ' ';
  ASSERT_EQ(numbers, "8 5 7 -7 8 1 2 3 9 7 ") << want;
  const std::vector<uint8_t> good = saved.Save();
  // The row with slot -2 relies on -1 being legal, and this shows that the good image really
  // contains it.
  ASSERT_EQ(BlockWord(good, "pair", kBlockHeaderWords), -1);  // the ignored input
  ASSERT_NE(BlockWord(good, "seven", kBlockFlagsWord) & kBlockConstant, 0);
  ExpectDamagesRefused(good, kBlockDamages);
  // The intact image loads and its functions run as in the saving engine.
  ImageEngine target(kSmallBlock);
  ASSERT_EQ(target.Load(good), kOk);
  EXPECT_EQ(target.Run(kBlockProbe), want);
}

}  // namespace
}  // namespace kvx

namespace kvx {
namespace {

const char kSlotSetup[] = "x = [1 2 3]; global gv; gv = 'text';";

// Image offset of the heap block whose data starts at index.
size_t HeapBlockAt(const std::vector<uint8_t>& image, uint32_t index) {
  return SectionsOf(image).heap + 8 * size_t{index};
}
// Image offset of the base frame's slot of a variable, of x (the image of
// kSlotSetup) and of the global's value word.
size_t SlotOf(const std::vector<uint8_t>& image, const char* name) {
  // The base frame lies at the very start of the descriptor section: header words, then one slot
  // per unit of capacity, then the names. The names therefore start after the capacity, not after
  // the number of variables in use.
  const size_t frame = kContextImageHeaderBytes;
  const uint32_t vars = WordAt(image, frame + 4 * kFrameVariables);
  const size_t names = frame + 4 * (size_t{kFrameHeaderWords} + WordAt(image, frame + 4 * kFrameCapacity));
  // The compared length includes the terminating zero, so looking for x does not stop at a longer
  // name that begins with x.
  for (uint32_t i = 0; i < vars; ++i)
    if (std::memcmp(image.data() + names + kFrameNameBytes * i, name, std::strlen(name) + 1) == 0)
      return frame + 4 * (size_t{kFrameHeaderWords} + i);
  ADD_FAILURE() << "no variable " << name;
  return 0;
}
size_t SlotOfX(const std::vector<uint8_t>& image) { return SlotOf(image, "x"); }
// In a global's entry the third word is the heap index of its value, the place where a function's
// entry has its code offset.
size_t GlobalValueWord(const std::vector<uint8_t>& image) {
  const Sections s = SectionsOf(image);
  for (size_t at = s.table + 16; at < s.code; at += 16)
    if (WordAt(image, at) == uint32_t(kDefHeadVariable)) return at + 8;
  ADD_FAILURE() << "no global";
  return 0;
}

// The heap index in a slot must be the start of a block, so being off by one is refused even
// though it lies within the heap. The value's size word, 4 bytes into the block, must also fit the
// block, and 200 is far more than these small values have. A slot of -1 is legal and just leaves x
// undefined.
const Corruption kSlotDamages[] = {
    {"slot past the heap", [](std::vector<uint8_t>* i) { SetWord(i, SlotOfX(*i), 1u << 30); },
     kErrInit},
    {"slot inside a block",
     [](std::vector<uint8_t>* i) { SetWord(i, SlotOfX(*i), WordAt(*i, SlotOfX(*i)) + 1); },
     kErrInit},
    {"slot value past its block",
     [](std::vector<uint8_t>* i) {
       SetWord(i, HeapBlockAt(*i, WordAt(*i, SlotOfX(*i))) + 4, 200);
     },
     kErrInit},
    {"global value past its block",
     [](std::vector<uint8_t>* i) {
       SetWord(i, HeapBlockAt(*i, WordAt(*i, GlobalValueWord(*i))) + 4, 200);
     },
     kErrInit},
    {"unbound slot", [](std::vector<uint8_t>* i) { SetWord(i, SlotOfX(*i), uint32_t(-1)); }, kOk},
};

// Also with the data stack almost full, which leaves the check too little
// room to index the heap blocks first.
TEST(ContextImageTest, DamagedVariableSlotsAreRefused) {
  for (bool full : {false, true}) {
    ImageEngine saved(kSmallBlock);
    ASSERT_EQ(saved.Run(kSlotSetup), "");
    // Leaves eight free words on the data stack once a matrix of this size is pushed. It has to be
    // worked out before the push, which moves data_top.
    const int32_t fill = saved.ctx->data_capacity - saved.ctx->data_top - 8;
    if (full) {
      ASSERT_EQ(PushZeroMatrix(saved.ctx, 1, fill, false), kOk);
    }
    const std::vector<uint8_t> good = saved.Save();
    ASSERT_EQ(saved.ctx->current_frame, 0);
    ASSERT_GT(int32_t(WordAt(good, SlotOfX(good))), 0);
    // The engine once loaded, with the stack emptied: it runs command text.
    auto empty = [full](ImageEngine& e) {
      if (full) DropValues(e.ctx, 0, 1);
    };
    for (const Corruption& c : kSlotDamages) {
      SCOPED_TRACE(std::string(c.what) + (full ? ", data stack full" : ""));
      std::vector<uint8_t> image = good;
      c.apply(&image);
      ASSERT_NE(image, good);
      ImageEngine target(kSmallBlock);
      EXPECT_EQ(target.Load(image), c.code);
      // A refused image is followed by a reset, which clears the stacks. The accepted one still
      // carries the large matrix, which has to be dropped to make room for running a command.
      if (c.code == kErrInit)
        ResetWorkspace(target.ctx);
      else
        empty(target);
      EXPECT_NE(target.Run("clear x; disp(1 + 1)").find("2"), std::string::npos);
    }
    ImageEngine target(kSmallBlock);
    ASSERT_EQ(target.Load(good), kOk);
    empty(target);
    // The saving engine still has its matrix too, and must lose it before it can run the probe for
    // comparison.
    empty(saved);
    const char probe[] = "global gv; disp(sum(x)); disp(gv)";
    EXPECT_EQ(target.Run(probe), saved.Run(probe));
  }
}

}  // namespace
}  // namespace kvx

namespace kvx {
namespace {

// Inline functions in variables: alone, with a captured value, and inside
// a cell array.
const char kInlineSetup[] =
    "g = inline('u * 3', 'u'); h = inline('a + k', 'a', struct('k', 2));"
    "c = {1, inline('v - 1', 'v')};";
const char kInlineProbe[] = "disp(g(2)); disp(h(5)); f = c{2}; disp(f(10))";

// Image offset of the data of the variable's value.
size_t ValueAt(const std::vector<uint8_t>& image, const char* name) {
  // A stored value begins with a 16-byte header whose second word is the size in 8-byte words, and
  // its data follows. From the offset returned here that size word is found at -12.
  return HeapBlockAt(image, WordAt(image, SlotOf(image, name))) + 16;
}
// Image offset of the data of the first inline function among the elements
// of the container held by the variable.
size_t ElementInlineAt(const std::vector<uint8_t>& image, const char* name) {
  const size_t data = ValueAt(image, name);
  const size_t end = data + 8 * size_t{WordAt(image, data - 12)};
  // Elements lie one after another, each a 16-byte header and its data. One of size 3 takes 16 +
  // 24 = 40 bytes, which is the step to the next. The container's own size word gives the end of
  // the walk.
  for (size_t at = data; at < end; at += 16 + 8 * size_t{WordAt(image, at + 4)})
    if (WordAt(image, at) == kFlagBlock && WordAt(image, at + 8) == kBlockInlineFunction)
      return at + 16;
  ADD_FAILURE() << "no inline function in " << name;
  return 0;
}
void SetHalf(std::vector<uint8_t>* image, size_t at, int value) {
  (*image)[at] = uint8_t(value);
  (*image)[at + 1] = uint8_t(value >> 8);
}
// Offset of word `word` of the function block of the inline data at `data`.
size_t InlineWord(size_t data, int word) { return data + 2 + 2 * size_t(word); }

const BlockDamage kInlineDamages[] = {
    {"input slot past the variables",
     [](std::vector<uint8_t>* i) {
       SetHalf(i, InlineWord(ValueAt(*i, "g"), kBlockHeaderWords), 40);
     }},
    {"negative variable count",
     [](std::vector<uint8_t>* i) {
       SetHalf(i, InlineWord(ValueAt(*i, "g"), kBlockVariablesWord), -3);
     }},
    {"block words past the data",
     [](std::vector<uint8_t>* i) { SetHalf(i, ValueAt(*i, "g"), 0x7FFF); }},
    {"block words cut before the code",
     [](std::vector<uint8_t>* i) { SetHalf(i, ValueAt(*i, "g"), kBlockHeaderWords); }},
    {"captured value input slot",
     [](std::vector<uint8_t>* i) {
       SetHalf(i, InlineWord(ValueAt(*i, "h"), kBlockHeaderWords + 1), 0x7000);
     }},
    {"captured value past the data",
     [](std::vector<uint8_t>* i) {
       const size_t data = ValueAt(*i, "h");
       const size_t words = WordAt(*i, data - 12);
       // The captured struct's header is the last but its size words; find it
       // from the text length.
       const size_t text_at = 2 + 2 * size_t(int16_t((*i)[data] | (*i)[data + 1] << 8));
       const size_t l = size_t(int16_t((*i)[data + text_at] | (*i)[data + text_at + 1] << 8));
       const size_t captured = data + (text_at + 2 + l + 7) / 8 * 8;
       // A failure here leaves just the lambda, with the image unchanged, and the check in
       // ExpectDamagesRefused that the image differs from the good one then stops the run.
       ASSERT_LT(captured, data + 8 * words);
       SetWord(i, captured + 4, WordAt(*i, captured + 4) + 1);
     }},
    {"inline in a cell, input slot",
     [](std::vector<uint8_t>* i) {
       SetHalf(i, InlineWord(ElementInlineAt(*i, "c"), kBlockHeaderWords), -2);
     }},
    {"cell element past the cell",
     [](std::vector<uint8_t>* i) {
       const size_t data = ValueAt(*i, "c");
       // One word more in the first element shifts where all later elements are looked for, so the
       // walk runs past the end of the cell.
       SetWord(i, data + 4, WordAt(*i, data + 4) + 1);  // the dims element
     }},
};

TEST(ContextImageTest, DamagedInlineFunctionsInVariablesAreRefused) {
  ImageEngine saved(kSmallBlock);
  ASSERT_EQ(saved.Run(kInlineSetup), "");
  const std::string want = saved.Run(kInlineProbe);
  ASSERT_EQ(want, "         6\n         7\n         9\n");
  const std::vector<uint8_t> good = saved.Save();
  ExpectDamagesRefused(good, kInlineDamages);
  ImageEngine target(kSmallBlock);
  ASSERT_EQ(target.Load(good), kOk);
  EXPECT_EQ(target.Run(kInlineProbe), want);
}

}  // namespace
}  // namespace kvx

namespace kvx {
namespace {

// An engine with a number and an inline function left on its stacks.
struct StackImage {
  ImageEngine engine{kSmallBlock};
  std::vector<uint8_t> image;
  StackImage() {
    // Fatal assertions return from the function they stand in and cannot be used in a constructor,
    // hence EXPECT here. The number is pushed before the inline function, because the damages
    // expect the function on top and the number just below.
    EXPECT_EQ(engine.Run("y = 1;"), "");
    EXPECT_EQ(PushReal(engine.ctx, 4.0), kOk);
    EXPECT_EQ(CompileInlineFunctionText(engine.ctx, "y * 3", 5, 0, 1), kOk);
    image = engine.Save();
  }
};

// Image offsets of the top value's descriptor and data.
size_t TopDescriptor(const std::vector<uint8_t>& image) {
  return SectionsOf(image).data - 4 * kDescriptorWords;
}
// The top value's data ends where the heap section begins, so its start is found by going back by
// the size in its descriptor. On the stacks the header lives in the descriptor, and the data has
// none in front of it.
size_t TopData(const std::vector<uint8_t>& image) {
  return SectionsOf(image).heap - 8 * size_t{WordAt(image, TopDescriptor(image) + 4)};
}

const Corruption kStackDamages[] = {
    {"inline input slot past its variables",
     [](std::vector<uint8_t>* i) {
       // Claiming an input makes a later word of the block count as an input slot, which must then
       // be checked against the variables.
       SetHalf(i, InlineWord(TopData(*i), kBlockNarginWord), 1);
     },
     kErrInit},
    {"inline block words past its data",
     [](std::vector<uint8_t>* i) { SetHalf(i, TopData(*i), 0x7FFF); }, kErrInit},
    {"values past the data top",
     [](std::vector<uint8_t>* i) {
       // Adding the whole data top to the size makes the value larger than everything on the data
       // stack, so its start would lie below the stack.
       SetWord(i, TopDescriptor(*i) + 4, WordAt(*i, TopDescriptor(*i) + 4) + WordAt(*i, 4));
     },
     kErrInit},
    {"a lower value one word past the stack's start",
     [](std::vector<uint8_t>* i) { SetWord(i, TopDescriptor(*i) - 8, 2); },  // the number's size
     kErrInit},
};

TEST(ContextImageTest, DamagedValuesOnTheStacksAreRefused) {
  StackImage saved;
  const std::vector<uint8_t>& good = saved.image;
  ASSERT_EQ(WordAt(good, TopDescriptor(good)), kFlagBlock);
  ASSERT_EQ(WordAt(good, TopDescriptor(good) + 8), kBlockInlineFunction);
  for (const Corruption& c : kStackDamages) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> image = good;
    c.apply(&image);
    ASSERT_NE(image, good);
    ImageEngine target(kSmallBlock);
    EXPECT_EQ(target.Load(image), c.code);
  }
  ImageEngine target(kSmallBlock);
  ASSERT_EQ(target.Load(good), kOk);
  EXPECT_EQ(target.ctx->descriptor_top, saved.engine.ctx->descriptor_top);
  EXPECT_EQ(target.ctx->data_top, saved.engine.ctx->data_top);
}

}  // namespace
}  // namespace kvx

namespace kvx {
namespace {

// Image offsets of the first thread record and of its descriptor stack.
size_t ThreadRecordAtImage(const std::vector<uint8_t>& image) {
  return HeapBlockAt(image, WordAt(image, 40));
}
// The state area is stored right behind the record in the same heap block. The start of the
// descriptor stack minus the start of the area is the offset within it, and adding the record size
// skips the record itself.
size_t ThreadStackAt(const std::vector<uint8_t>& image) {
  const size_t rec = ThreadRecordAtImage(image);
  return rec + WordAt(image, rec + kThreadDescStart) - WordAt(image, rec + kThreadStateArea) +
         kThreadRecordSize;
}

const Corruption kThreadDamages[] = {
    {"thread code position past the code",
     [](std::vector<uint8_t>* i) {
       SetWord(i, ThreadRecordAtImage(*i) + kThreadCodeOffset, 1u << 28);
     },
     kErrInit},
    {"thread frame slot past the heap",
     [](std::vector<uint8_t>* i) {
       SetWord(i, ThreadStackAt(*i) + 4 * kFrameHeaderWords, 1u << 30);
     },
     kErrInit},
    {"thread frame variables past its stack",
     [](std::vector<uint8_t>* i) { SetWord(i, ThreadStackAt(*i) + 4 * kFrameVariables, 1000); },
     kErrInit},
    {"thread frame linked past its stack",
     [](std::vector<uint8_t>* i) { SetWord(i, ThreadStackAt(*i) + 4 * kFrameLink, 5); },
     kErrInit},
    {"thread stack misaligned",
     [](std::vector<uint8_t>* i) {
       const size_t rec = ThreadRecordAtImage(*i);
       // Moves the stack by two bytes, half a descriptor word. The capacity is cut by one as well
       // so that the stack does not run past its old end, and the refusal has to come from the
       // alignment.
       SetWord(i, rec + kThreadDescStart, WordAt(*i, rec + kThreadDescStart) + 2);
       SetWord(i, rec + kThreadDescCapacity, WordAt(*i, rec + kThreadDescCapacity) - 1);
     },
     kErrInit},
};

TEST(ContextImageTest, DamagedThreadStacksAreRefused) {
  ImageEngine a(kSmallBlock, true);
  ASSERT_EQ(a.Run(kThreadFunctions), "");
  ASSERT_EQ(a.StartUntilAThreadRuns(kThreadCommand), kErrSuspended);
  const std::vector<uint8_t> good = a.Save();
  ASSERT_NE(WordAt(good, 40), 0u);
  // These two checks make sure the damages hit something that matters: the code position is
  // checked against the code area in this region, and the first slot of the thread's frame is
  // bound to a heap block.
  ASSERT_EQ(WordAt(good, ThreadRecordAtImage(good) + kThreadCodeRegion), kCodeRegionCodeArea);
  ASSERT_GT(int32_t(WordAt(good, ThreadStackAt(good) + 4 * kFrameHeaderWords)), 0);  // n
  for (const Corruption& c : kThreadDamages) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> image = good;
    c.apply(&image);
    ASSERT_NE(image, good);
    ImageEngine target(kSmallBlock, true);
    EXPECT_EQ(target.Load(image), c.code);
  }
  ImageEngine target(kSmallBlock, true);
  ASSERT_EQ(target.Load(good), kOk);
  EXPECT_EQ(target.Finish(), kOk);
  EXPECT_EQ(target.output, ThreadScenarioOutput(kSmallBlock));
}

// A block that several variables hold (y = x, a global given x) counts its
// holders in its header; a loaded image counts them again from its frames
// and globals, whatever counts it carries (an image made before blocks had
// holders has other words there). A write then copies, a clear frees.
TEST(ContextImageTest, HoldersAreCountedAgainOnLoad) {
  ImageEngine saved(kSmallBlock);
  ASSERT_EQ(saved.Run("global G; x = (1:1000) / 4; y = x; G = x; z = 1:300;"), "");
  const int32_t xb = BaseWorkspaceBlock(saved.ctx, "x");
  const int32_t zb = BaseWorkspaceBlock(saved.ctx, "z");
  ASSERT_GT(xb, 0);
  ASSERT_GT(zb, 0);
  EXPECT_EQ(BaseWorkspaceBlock(saved.ctx, "y"), xb);
  // The count is of holders beyond the first: x, y and G share the block and give 2, while z alone
  // in its block gives 0.
  EXPECT_EQ(HeapShareCount(HeapBase(saved.ctx), xb), 2u);
  // Writes false counts into the headers before saving. Had the loader kept them, the checks after
  // the load would see 7 and 0x12345678 instead of 2 and 0.
  SetHeapShareCount(HeapBase(saved.ctx), xb, 7);
  SetHeapShareCount(HeapBase(saved.ctx), zb, 0x12345678);
  ImageEngine loaded(kSmallBlock);
  ASSERT_EQ(loaded.Load(saved.Save()), kOk);
  const int32_t lx = BaseWorkspaceBlock(loaded.ctx, "x");
  const int32_t lz = BaseWorkspaceBlock(loaded.ctx, "z");
  EXPECT_EQ(BaseWorkspaceBlock(loaded.ctx, "y"), lx);
  EXPECT_EQ(HeapShareCount(HeapBase(loaded.ctx), lx), 2u);
  EXPECT_EQ(HeapShareCount(HeapBase(loaded.ctx), lz), 0u);
  // x(1) is 1 / 4, so times 4 it is 1 again. Writing to y must give y a block of its own and leave
  // x and G as they were, which brings the count of their block down to 1.
  EXPECT_EQ(loaded.Run("y(1) = 5; global G\n"
                       "if x(1) * 4 ~= 1 || G(1) * 4 ~= 1 || y(1) ~= 5, error('wrong'); end"),
            "");
  EXPECT_EQ(HeapShareCount(HeapBase(loaded.ctx), lx), 1u);
  EXPECT_EQ(loaded.Run("clear z"), "");
  // The header is the word before the block's data. Clearing z frees the block because its count
  // was set back to 0 on load, whereas a leftover count would make it look as if others still held
  // it.
  EXPECT_FALSE(HeapHeaderInUse(ReadHeapHeader(HeapBase(loaded.ctx), lz - 1)));
}

}  // namespace
}  // namespace kvx
