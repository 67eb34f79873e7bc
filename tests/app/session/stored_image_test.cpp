// The stored application image: a dump restored into a fresh block holds the
// same state and dumps to the same bytes; damaged images are refused
// without a crash; the framing's size rules.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/builtins/application_host.h"
#include "app/handlers/command_prompt.h"
#include "app/handlers/handler_executor.h"
#include "app/handlers/host_interface.h"
#include "app/handlers/instance_lifecycle.h"
#include "app/language/application_loading.h"
#include "app/language/make_checks.h"
#include "app/menus/keydown_handlers.h"
#include "app/session/stored_image.h"
#include "app/store/image_file.h"
#include "app/store/instance_values.h"
#include "app/store/instances.h"
#include "app/store/le_words.h"
#include "app/store/memory_expansion.h"
#include "app/store/name_table.h"
#include "app/store/record_list.h"
#include "app/store/var_store.h"
#include "engine/core/error_codes.h"
#include "engine/core/function_block.h"
#include "engine/core/registry.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/value_format.h"
#include "tests/support/captured_output.h"

namespace kvx {
namespace {

using testing::Captured;

const char kApp[] =
    "title \"Image\"\n"
    "variable a = 1:5\n"
    "variable b = 'text'\n"
    "variable c = 3\n"
    "restore said\n"
    "beforedump told\n"
    "function {@\n"
    "function said\n"
    "  disp('restored');\n"
    "endfunction\n"
    "function told\n"
    "  disp('dumping');\n"
    "endfunction\n"
    "@}\n";

// A block with a captured output table and, optionally, an application.
struct Runtime {
  Captured captured;
  std::vector<LibraryEntry> table;
  std::unique_ptr<ApplicationHost> host;
  int32_t id = -1;

  explicit Runtime(size_t bytes = size_t{1} << 20, size_t max = size_t{64} << 20) {
    ApplicationHostOptions o;
    o.block_bytes = bytes;
    o.max_bytes = max;
    host = std::make_unique<ApplicationHost>(o);
    EXPECT_EQ(host->init_result(), kOk);
    table = captured.Table();
    EXPECT_EQ(RegisterFunctionTable(block(), table.data()), kOk);
  }
  ZvMemoryBlock* block() { return host->block(); }
  ZvMemoryBlock** ref() { return host->block_ref(); }

  void Load(const char* source) {
    ZvParseRequest request;
    request.name = "image.zv";
    request.text = source;
    request.text_length = static_cast<int32_t>(std::strlen(source));
    request.keep_source = true;
    ASSERT_EQ(LoadApplicationWithRetry(ref(), &id, request), kOk);
    block()->current_figure = id;
    ASSERT_EQ(InitializeInstance(ref(), id), kOk);
  }
};

// An image in memory, framed as in a file.
struct Image {
  std::string path;
  explicit Image(const char* tag) {
    path = std::string(::testing::TempDir()) + "/stored_image_" + tag + "_" +
           std::to_string(reinterpret_cast<uintptr_t>(this)) + ".img";
  }
  ~Image() { std::remove(path.c_str()); }

  int Dump(Runtime& rt, const char* credit = "By us") {
    ImageFileWriter w;
    w.file = std::fopen(path.c_str(), "wb");
    if (w.file == nullptr) return -1;
    const int rc = DumpState(rt.ref(), 12345678u, credit, static_cast<int32_t>(std::strlen(credit)),
                             true, &WriteImageItem, &ImageWriterPosition, &w);
    std::fclose(w.file);
    return rc;
  }
  int Restore(Runtime& rt, std::string* credit = nullptr, uint32_t* max = nullptr) {
    ImageFileReader r;
    if (!OpenImageFile(path.c_str(), -1, &r)) return -1;
    const int rc = RestoreState(rt.ref(), max, credit, nullptr, &ReadImageItem, &ImageReaderPosition,
                                &r, nullptr, nullptr);
    CloseImageFile(&r);
    return rc;
  }
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
      int c;
      while ((c = std::fgetc(f)) != EOF) out.push_back(static_cast<uint8_t>(c));
      std::fclose(f);
    }
    return out;
  }
  void Write(const std::vector<uint8_t>& bytes) const {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
};

std::vector<uint8_t> AreaBytes(ZvMemoryBlock* block, const uint8_t* p, size_t n) {
  (void)block;
  return std::vector<uint8_t>(p, p + n);
}

TEST(StoredImage, RestoreGivesTheSameStateAndTheSameImage) {
  Runtime a;
  a.Load(kApp);
  Image first("same");
  ASSERT_EQ(first.Dump(a), kOk);
  EXPECT_NE(a.captured.out[1].find("dumping"), std::string::npos);
  EXPECT_NE(a.captured.out[1].find("restored"), std::string::npos);

  Runtime b;
  std::string credit;
  uint32_t max = 0;
  ASSERT_EQ(first.Restore(b, &credit, &max), kOk);
  EXPECT_EQ(credit, "By us");
  EXPECT_EQ(max, 12345678u);
  EXPECT_EQ(b.captured.out[1], "restored\n");
  ZvMemoryBlock* x = a.block();
  ZvMemoryBlock* y = b.block();
  EXPECT_EQ(y->current_figure, x->current_figure);
  EXPECT_EQ(y->next_instance_id, x->next_instance_id);
  ASSERT_EQ(y->record_words_used, x->record_words_used);
  EXPECT_EQ(AreaBytes(y, reinterpret_cast<uint8_t*>(BlockRecordList(y)), 4 * y->record_words_used),
            AreaBytes(x, reinterpret_cast<uint8_t*>(BlockRecordList(x)), 4 * x->record_words_used));
  const size_t names = NameTableUsedSize(BlockNameTable(x));
  ASSERT_EQ(NameTableUsedSize(BlockNameTable(y)), names);
  EXPECT_EQ(std::memcmp(BlockNameTable(y) + 8, BlockNameTable(x) + 8, names - 8), 0);
  ASSERT_EQ(y->instance_count, 1);
  EXPECT_EQ(std::memcmp(InstanceRecordAt(y, 0), InstanceRecordAt(x, 0), kInstanceRecordBytes), 0);
  // The variables: same value cells.
  for (const char* name : {"a", "b", "c"}) {
    int32_t vid = 0;
    ASSERT_EQ(FindNameId(BlockNameTable(y), name, -1, &vid), kOk);
    int32_t ux = 0, uy = 0;
    uint64_t *dx = nullptr, *dy = nullptr;
    ASSERT_EQ(GetVariableValue(BlockVarStore(x), a.id, 0, vid, &ux, &dx), kOk);
    ASSERT_EQ(GetVariableValue(BlockVarStore(y), a.id, 0, vid, &uy, &dy), kOk);
    ASSERT_EQ(ux, uy) << name;
    EXPECT_EQ(std::memcmp(dx, dy, 8 * static_cast<size_t>(ux)), 0) << name;
  }
  // The restored block runs the application's code.
  b.captured.out[1].clear();
  int32_t header = 0;
  ASSERT_EQ(FindInstanceHeader(y, a.id, &header), kOk);
  int32_t at = -1;
  ASSERT_EQ(FindNextRecord(y, a.id, &at, kRecordRestore), kOk);
  HandlerRun run;
  run.event_code = kEventRestore;
  ASSERT_EQ(ExecuteHandler(b.ref(), a.id, at + 2 - header, run), kOk);
  EXPECT_EQ(b.captured.out[1], "restored\n");

  // Dumped again: the same bytes, once the capacities are those a restore
  // sets (the name table over its whole area, room for one more instance
  // record).
  Image second("again"), third("third");
  ASSERT_EQ(second.Dump(b), kOk);
  Runtime c;
  ASSERT_EQ(second.Restore(c), kOk);
  ASSERT_EQ(third.Dump(c), kOk);
  EXPECT_EQ(third.Bytes(), second.Bytes());
}

TEST(StoredImage, RefusesDamagedImagesWithoutACrash) {
  Runtime a;
  a.Load(kApp);
  Image image("damaged");
  ASSERT_EQ(image.Dump(a), kOk);
  const std::vector<uint8_t> good = image.Bytes();
  ASSERT_GT(good.size(), 200u);
  std::mt19937 random(31);
  int refused = 0;
  for (int round = 0; round < 60; ++round) {
    std::vector<uint8_t> bad = good;
    if (round % 3 == 0) {
      bad.resize(random() % (bad.size() - 4));  // truncated
    } else {
      // A few altered bytes, the trailer kept so the image is found.
      for (int k = 0; k < 1 + round % 4; ++k) bad[random() % (bad.size() - 4)] ^= uint8_t(1 + random() % 255);
    }
    image.Write(bad);
    Runtime b(size_t{1} << 20);
    const int rc = image.Restore(b);
    if (rc != kOk) ++refused;
  }
  EXPECT_GT(refused, 40);
}

// An image is outside input: each inconsistency below, made in the writer's
// block before the dump, is refused with 600 by the restore.
TEST(StoredImage, RefusesInconsistentState) {
  using Damage = void (*)(Runtime&);
  struct Case {
    const char* what;
    Damage damage;
  };
  const Case cases[] = {
      {"grid of 36", [](Runtime& rt) {
         InstanceRecordAt(rt.block(), 0)->rows = 6;
         InstanceRecordAt(rt.block(), 0)->columns = 6;
       }},
      {"language naming the header", [](Runtime& rt) { InstanceRecordAt(rt.block(), 0)->language = 0; }},
      {"subplot figure naming the header",
       [](Runtime& rt) { InstanceRecordAt(rt.block(), 0)->subplots[0].figure = 0; }},
      {"draw handler outside the records",
       [](Runtime& rt) { InstanceRecordAt(rt.block(), 0)->subplots[0].drawHandler = 100000; }},
      {"second header of the instance",
       [](Runtime& rt) { ASSERT_EQ(AppendInstanceHeader(rt.block(), rt.id, "twice", -1), kOk); }},
      {"header of no instance",
       [](Runtime& rt) { ASSERT_EQ(AppendInstanceHeader(rt.block(), 77, "none", -1), kOk); }},
      {"record of kind 0", [](Runtime& rt) {
         RecordWriter w(rt.block(), 0);
         w.PutWord(1);
         ASSERT_EQ(w.Finish(), kOk);
       }},
      {"name entered twice", [](Runtime& rt) {
         uint8_t* t = BlockNameTable(rt.block());
         std::memcpy(t + 8 + 32 + 4, t + 8 + 4, 28);
       }},
  };
  for (const Case& c : cases) {
    Runtime a;
    a.Load(kApp);
    c.damage(a);
    Image image("inconsistent");
    ASSERT_EQ(image.Dump(a), kOk) << c.what;
    Runtime b;
    EXPECT_EQ(image.Restore(b), kErrInit) << c.what;
  }
}

// Inline functions of the saved state, a stored variable's value and an
// expression handler's compiled form, are called as they lie: a damaged
// function block in either is refused with 600.
const char kInlineApp[] =
    "title \"Inline\"\n"
    "variable f = inline('u * 3', 'u')\n"
    "variable c = 3\n"
    "variable w\n"
    "make w = c + 1\n";

// The data of the first stored value that is an inline function.
uint8_t* StoredInline(Runtime& rt) {
  ValueCellInfo cell{};
  for (int32_t index = -1; NextValueCell(BlockVarStore(rt.block()), &index, &cell);) {
    uint32_t header[2];
    std::memcpy(header, cell.data, sizeof header);
    uint32_t aux = 0;
    std::memcpy(&aux, cell.data + 8, sizeof aux);
    if (cell.count > 0 && IsBlockValue(header[0]) && aux == kBlockInlineFunction)
      return const_cast<uint8_t*>(cell.data) + 16;
  }
  ADD_FAILURE() << "no stored inline function";
  return nullptr;
}

// The data of the first handler's inline function.
uint8_t* HandlerInline(Runtime& rt) {
  ZvMemoryBlock* block = rt.block();
  for (int32_t at = 0; at < RecordListFill(block); at += RecordLengthAt(block, at)) {
    const int32_t word = HandlerBlockWord(block, at);
    HandlerBlockView view;
    if (word > 0 && ReadHandlerBlock(block, at, word, &view) && view.inline_words != nullptr)
      return reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(view.inline_words)) + 16;
  }
  ADD_FAILURE() << "no inline handler";
  return nullptr;
}

void SetBlockWord(uint8_t* inline_data, int word, int16_t value) {
  std::memcpy(inline_data + 2 + 2 * word, &value, sizeof value);
}

TEST(StoredImage, RefusesDamagedInlineFunctions) {
  using Damage = void (*)(Runtime&);
  struct Case {
    const char* what;
    Damage damage;
  };
  const Case cases[] = {
      {"stored value's input slot past its variables",
       [](Runtime& rt) { SetBlockWord(StoredInline(rt), kBlockHeaderWords, 0x7000); }},
      {"stored value's block longer than its data",
       [](Runtime& rt) {
         const int16_t words = 0x7FFF;
         std::memcpy(StoredInline(rt), &words, sizeof words);
       }},
      {"handler's input count over its code",
       [](Runtime& rt) { SetBlockWord(HandlerInline(rt), kBlockNarginWord, 1); }},
      {"handler's varargout without outputs",
       [](Runtime& rt) {
         SetBlockWord(HandlerInline(rt), kBlockFlagsWord, kBlockNoNames | kBlockVarargout);
         SetBlockWord(HandlerInline(rt), kBlockNargoutWord, 0);
       }},
  };
  for (const Case& c : cases) {
    Runtime a;
    a.Load(kInlineApp);
    c.damage(a);
    Image image("inline");
    ASSERT_EQ(image.Dump(a), kOk) << c.what;
    Runtime b;
    EXPECT_EQ(image.Restore(b), kErrInit) << c.what;
  }
  Runtime a;
  a.Load(kInlineApp);
  Image image("inline");
  ASSERT_EQ(image.Dump(a), kOk);
  Runtime b;
  EXPECT_EQ(image.Restore(b), kOk);
}

// The current figure's extensions are listed and loaded in order; without a
// loader such an image gives 12; with no current figure the list is empty
// and no loader is needed.
TEST(StoredImage, ExtensionList) {
  const char app[] =
      "extension \"mod1\"\n"
      "extension \"mod2\"\n"
      "function {@\nfunction f\nendfunction\n@}\n";
  struct Loaded {
    std::vector<std::string> names;
    static void Load(ZvMemoryBlock*, const char* name, int32_t length, void* argument) {
      static_cast<Loaded*>(argument)->names.emplace_back(name, static_cast<size_t>(length));
    }
  };
  for (const bool current : {true, false}) {
    Runtime a;
    a.Load(app);
    if (!current) a.block()->current_figure = -1;
    Image image("extensions");
    ASSERT_EQ(image.Dump(a), kOk);
    for (const bool with_loader : {true, false}) {
      Runtime b;
      Loaded loaded;
      ImageFileReader r;
      ASSERT_TRUE(OpenImageFile(image.path.c_str(), -1, &r));
      const int rc = RestoreState(b.ref(), nullptr, nullptr, nullptr, &ReadImageItem,
                                  &ImageReaderPosition, &r, with_loader ? &Loaded::Load : nullptr,
                                  &loaded);
      CloseImageFile(&r);
      if (!current) {
        EXPECT_EQ(rc, kOk);
        EXPECT_TRUE(loaded.names.empty());
      } else if (with_loader) {
        EXPECT_EQ(rc, kOk);
        EXPECT_EQ(loaded.names, (std::vector<std::string>{"mod1", "mod2"}));
      } else {
        EXPECT_EQ(rc, kErrIllegal);
      }
    }
  }
}

// An extension module's built-in, as its table registers it.
int ExtensionTriple(EngineContext* ctx, int, int, uintptr_t) {
  double x = 0;
  if (const int rc = PopRealScalar(ctx, &x); rc != kOk) return rc;
  return PushReal(ctx, 3 * x);
}

// A loader that registers the module "triple" in front of the tables, as
// the host's loader does; other names load nothing.
struct TripleModule {
  LibraryEntry rows[3] = {};
  std::vector<std::string> loaded;
  TripleModule() {
    std::strcpy(rows[0].name, "!triple");
    std::strcpy(rows[1].name, "tripleit");
    rows[1].function = &ExtensionTriple;
    rows[1].min_inputs = rows[1].max_inputs = rows[1].min_outputs = rows[1].max_outputs = 1;
  }
  static void Load(ZvMemoryBlock* block, const char* name, int32_t length, void* argument) {
    auto* m = static_cast<TripleModule*>(argument);
    m->loaded.emplace_back(name, static_cast<size_t>(length));
    if (m->loaded.back() == "triple") (void)RegisterLibrary(BlockEngine(block), m->rows, true);
  }
};

// An image written while an extension's table was registered restores once
// the image's extensions are loaded, and its code calls the extension; when
// the module cannot be had the tables differ and the image is refused.
TEST(StoredImage, ImageWithAnExtensionRestoresAfterLoadingIt) {
  const char app[] =
      "title \"Ext\"\n"
      "extension \"triple\"\n"
      "variable v = 2\n"
      "keydown v = tripleit(v)\n";
  for (const char* module : {"triple", "missing"}) {
    SCOPED_TRACE(module);
    Runtime a;
    TripleModule writer_module;
    TripleModule::Load(a.block(), "triple", 6, &writer_module);
    a.Load(app);
    Image image("extension");
    ASSERT_EQ(image.Dump(a), kOk);
    Runtime b;
    TripleModule reader_module;
    std::string wanted = module;
    ImageFileReader r;
    ASSERT_TRUE(OpenImageFile(image.path.c_str(), -1, &r));
    const int rc = RestoreState(
        b.ref(), nullptr, nullptr, nullptr, &ReadImageItem, &ImageReaderPosition, &r,
        wanted == "triple" ? &TripleModule::Load
                           : [](ZvMemoryBlock*, const char*, int32_t, void*) {},
        &reader_module);
    CloseImageFile(&r);
    if (wanted != "triple") {
      EXPECT_EQ(rc, kErrInit);
      continue;
    }
    ASSERT_EQ(rc, kOk);
    EXPECT_EQ(reader_module.loaded, (std::vector<std::string>{"triple"}));
    ASSERT_EQ(DispatchKeydown(b.ref(), b.block()->current_figure, 'x'), kOk);
    int32_t v = 0;
    ASSERT_EQ(FindNameId(BlockNameTable(b.block()), "v", -1, &v), kOk);
    ASSERT_EQ(PushVariableValue(b.block(), b.block()->current_figure, 0, v), kOk);
    double x = 0;
    ASSERT_EQ(PopRealScalar(BlockEngine(b.block()), &x), kOk);
    EXPECT_EQ(x, 6);
  }
}

// Raw item bytes written by hand, for the checks after the size checks.
TEST(StoredImage, RefusesAnImageOfOtherTables) {
  Runtime a;
  a.Load(kApp);
  Image image("tables");
  ASSERT_EQ(image.Dump(a), kOk);
  // A block without the captured table has other entries.
  ApplicationHostOptions o;
  o.block_bytes = size_t{1} << 20;
  ApplicationHost other(o);
  ImageFileReader r;
  ASSERT_TRUE(OpenImageFile(image.path.c_str(), -1, &r));
  ZvMemoryBlock* block = other.block();
  EXPECT_EQ(RestoreState(&block, nullptr, nullptr, nullptr, &ReadImageItem, &ImageReaderPosition, &r,
                         nullptr, nullptr),
            kErrInit);
  CloseImageFile(&r);
}

// The header's first chunk of a framed image: its stored length, its
// inflated 116 bytes, and the offset of the item after it.
struct HeaderChunk {
  std::vector<uint8_t> bytes;
  size_t next = 0;
};
HeaderChunk ReadHeaderChunk(const std::vector<uint8_t>& image) {
  HeaderChunk h;
  if (image.size() < 4) return h;
  const uint32_t stored = LoadU32(image.data());
  if (image.size() < 4 + size_t{stored}) return h;
  h.bytes.resize(kImageHeaderBytes);
  uLongf n = static_cast<uLongf>(h.bytes.size());
  if (uncompress(h.bytes.data(), &n, image.data() + 4, stored) != Z_OK || n != kImageHeaderBytes)
    h.bytes.clear();
  h.next = 4 + size_t{stored};
  return h;
}
std::vector<uint8_t> FrameChunk(const std::vector<uint8_t>& bytes) {
  uLongf n = compressBound(static_cast<uLong>(bytes.size()));
  std::vector<uint8_t> out(4 + n);
  EXPECT_EQ(compress(out.data() + 4, &n, bytes.data(), static_cast<uLong>(bytes.size())), Z_OK);
  out.resize(4 + n);
  StoreU32(out.data(), static_cast<uint32_t>(n));
  return out;
}

// The library check lies in the header's spare bytes (49 to 51: the low 24
// bits of the name hash; 114 and 115: the low 16 bits of the entry count)
// and the extension-list length follows the header at once. An image of
// the earlier layout (check bytes zero, the 8-byte fingerprint after the
// header) still restores; one whose check differs is refused.
TEST(StoredImage, LibraryCheckInTheHeader) {
  Runtime a;
  a.Load(kApp);
  Image image("check");
  ASSERT_EQ(image.Dump(a), kOk);
  const std::vector<uint8_t> bytes = image.Bytes();
  const HeaderChunk header = ReadHeaderChunk(bytes);
  ASSERT_EQ(header.bytes.size(), kImageHeaderBytes);
  const LibraryFingerprint print = ComputeLibraryFingerprint(BlockEngine(a.block()));
  const uint8_t* h = header.bytes.data();
  EXPECT_EQ(uint32_t{h[49]} | uint32_t{h[50]} << 8 | uint32_t{h[51]} << 16, print.name_hash & 0xFFFFFF);
  EXPECT_EQ(uint32_t{h[114]} | uint32_t{h[115]} << 8, print.entries & 0xFFFF);
  ASSERT_GE(bytes.size(), header.next + 4);
  EXPECT_EQ(LoadU32(bytes.data() + header.next), 0u);  // no extensions
  const std::vector<uint8_t> rest(bytes.begin() + static_cast<std::ptrdiff_t>(header.next), bytes.end());

  struct Case {
    const char* name;
    bool earlier_layout;
    int flip;  // header byte whose low bit is flipped, -1 none
    int want;
  } cases[] = {
      {"this layout", false, -1, kOk},
      {"earlier layout", true, -1, kOk},
      {"other name hash", false, 50, kErrInit},
      {"other entry count", false, 114, kErrInit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> edited = header.bytes;
    if (c.flip >= 0) edited[static_cast<size_t>(c.flip)] ^= 1;
    std::vector<uint8_t> out;
    if (c.earlier_layout) {
      for (const size_t at : {49, 50, 51, 114, 115}) edited[at] = 0;
      out = FrameChunk(edited);
      uint8_t item[8];
      StoreU32(item, print.entries);
      StoreU32(item + 4, print.name_hash);
      out.insert(out.end(), item, item + 8);
    } else {
      out = FrameChunk(edited);
    }
    out.insert(out.end(), rest.begin(), rest.end());
    Image variant("check_variant");
    variant.Write(out);
    Runtime b;
    std::string credit;
    ASSERT_EQ(variant.Restore(b, &credit), c.want);
    if (c.want == kOk) {
      EXPECT_EQ(credit, "By us");
      EXPECT_EQ(b.block()->record_words_used, a.block()->record_words_used);
    }
  }
}

// A reader that counts the returns to the stored position.
struct CountingReader {
  ImageFileReader file;
  int returns = 0;
  static bool Read(void* destination, size_t size, void* argument) {
    return ReadImageItem(destination, size, &static_cast<CountingReader*>(argument)->file);
  }
  static bool Position(int mode, uint32_t* position, void* argument) {
    auto* r = static_cast<CountingReader*>(argument);
    if (mode == 1) ++r->returns;
    return ImageReaderPosition(mode, position, &r->file);
  }
};

// Growth during a restore: areas too small for the image grow the block;
// engine state that does not fit grows it and is read again from the
// stored position; without a position callback that is an error.
TEST(StoredImage, RestoreGrowsASmallBlock) {
  Runtime a;
  a.Load(kApp);
  // A large variable needs a larger engine and store than a small block has.
  const char command[] = "z = zeros(1, 4000);";
  ASSERT_EQ(ExecuteCommandText(a.ref(), command, static_cast<int32_t>(sizeof command - 1)), kOk);
  Image image("growth");
  ASSERT_EQ(image.Dump(a), kOk);
  for (const bool with_position : {true, false}) {
    Runtime b(size_t{64} << 10);
    const size_t before = b.host->size();
    CountingReader r;
    ASSERT_TRUE(OpenImageFile(image.path.c_str(), -1, &r.file));
    const int rc = RestoreState(b.ref(), nullptr, nullptr, nullptr, &CountingReader::Read,
                                with_position ? &CountingReader::Position : nullptr, &r, nullptr,
                                nullptr);
    CloseImageFile(&r.file);
    if (with_position) {
      ASSERT_EQ(rc, kOk);
      EXPECT_GT(r.returns, 0);
      EXPECT_GT(b.host->size(), before);
      EXPECT_EQ(b.block()->record_words_used, a.block()->record_words_used);
    } else {
      EXPECT_TRUE(IsMemoryClassCode(rc)) << rc;
    }
  }
}

// After a restore, applications that declare variables load as before one:
// in a block at its maximum, which cannot grow, and in a small block whose
// restore grew the display-list area alone, so that a standard split of the
// next larger size would shrink it.
TEST(StoredImage, ApplicationsLoadAfterARestore) {
  Runtime a;
  a.Load(kApp);
  Image image("loads");
  ASSERT_EQ(image.Dump(a), kOk);
  struct Case {
    const char* what;
    size_t first, max;
  } cases[] = {{"at its maximum", size_t{1} << 20, size_t{1} << 20},
               {"small", size_t{64} << 10, size_t{64} << 20}};
  for (const Case& c : cases) {
    Runtime b(c.first, c.max);
    ASSERT_EQ(image.Restore(b), kOk) << c.what;
    const char* sources[] = {"variable zz\n", "variable yy = 3\nvariable xx\n"};
    int32_t ids[2] = {-1, -1};
    for (int k = 0; k < 2; ++k) {
      ZvParseRequest request;
      request.text = sources[k];
      request.text_length = static_cast<int32_t>(std::strlen(sources[k]));
      request.keep_source = true;
      ASSERT_EQ(LoadApplicationWithRetry(b.ref(), &ids[k], request), kOk) << c.what << " " << k;
      ASSERT_EQ(InitializeInstance(b.ref(), ids[k]), kOk) << c.what << " " << k;
    }
    const struct {
      int32_t instance;
      const char* name;
    } declared[] = {{ids[0], "zz"}, {ids[1], "yy"}, {ids[1], "xx"}, {a.id, "a"}};
    for (const auto& d : declared) {
      int32_t vid = 0;
      ASSERT_EQ(FindNameId(BlockNameTable(b.block()), d.name, -1, &vid), kOk) << c.what << d.name;
      EXPECT_TRUE(HasVariable(BlockVarStore(b.block()), d.instance, vid)) << c.what << d.name;
    }
    // The restored application keeps its values.
    int32_t c_id = 0;
    ASSERT_EQ(FindNameId(BlockNameTable(b.block()), "c", -1, &c_id), kOk);
    ASSERT_EQ(PushVariableValue(b.block(), a.id, 0, c_id), kOk);
    double value = 0;
    EXPECT_EQ(GetRealScalar(BlockEngine(b.block()), 0, &value), kOk);
    EXPECT_EQ(value, 3) << c.what;
    DropValues(BlockEngine(b.block()), 0, 1);
  }
}

// The framing: 8 bytes raw, 9 framed; a stream that inflates to one byte
// more or less than asked fails; a stored length beyond compressBound or the
// file's end is refused.
TEST(ImageFile, FramingRules) {
  Image image("framing");
  std::vector<uint8_t> eight(8, 7), nine(9, 9);
  {
    ImageFileWriter w;
    w.file = std::fopen(image.path.c_str(), "wb");
    ASSERT_TRUE(WriteImageItem(eight.data(), 8, &w));
    ASSERT_TRUE(WriteImageItem(nine.data(), 9, &w));
    uint32_t zero = 0;
    ASSERT_TRUE(WriteImageItem(&zero, 4, &w));
    std::fclose(w.file);
  }
  std::vector<uint8_t> bytes = image.Bytes();
  ASSERT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8), eight);
  struct Case {
    size_t first, second;
    bool ok;
  };
  for (const Case c : {Case{8, 9, true}, Case{8, 10, false}, Case{8, 8, false}}) {
    ImageFileReader r;
    ASSERT_TRUE(OpenImageFile(image.path.c_str(), 0, &r));
    std::vector<uint8_t> got(16);
    ASSERT_TRUE(ReadImageItem(got.data(), c.first, &r));
    // A request of 8 bytes takes the length word raw: it is not the stream.
    EXPECT_EQ(ReadImageItem(got.data(), c.second, &r) && got[0] == 9, c.ok) << c.second;
    CloseImageFile(&r);
  }
  // A stored length above compressBound(9), and one past the file's end.
  for (uint32_t length : {uint32_t(compressBound(9) + 1), uint32_t(bytes.size())}) {
    std::vector<uint8_t> bad = bytes;
    std::memcpy(bad.data() + 8, &length, 4);
    image.Write(bad);
    ImageFileReader r;
    ASSERT_TRUE(OpenImageFile(image.path.c_str(), 0, &r));
    std::vector<uint8_t> got(16);
    ASSERT_TRUE(ReadImageItem(got.data(), 8, &r));
    EXPECT_FALSE(ReadImageItem(got.data(), 9, &r));
    CloseImageFile(&r);
  }
  // A start offset outside the file is no image.
  ImageFileReader r;
  EXPECT_FALSE(OpenImageFile(image.path.c_str(), static_cast<int64_t>(bytes.size()), &r));
}

// An image appended to a program starts past it, where the last 4 bytes
// say; a program whose last 4 bytes are zeros (most executables end so) or
// name a place outside it holds none, though as a file of its own it would
// read from its start.
TEST(ImageFile, AnAppendedImageStartsPastTheProgram) {
  Image image("appended");
  const std::vector<uint8_t> program = {0x7f, 'E', 'L', 'F', 1, 2, 3, 4, 5, 6, 7, 8};
  auto with_tail = [&](uint32_t offset) {
    std::vector<uint8_t> bytes = program;
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(offset >> (8 * i)));
    return bytes;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool appended;
    uint64_t start;
  };
  const Case cases[] = {
      {"an image past the program", with_tail(8), true, 8},
      {"zeros at the end", with_tail(0), false, 0},
      {"a place outside the file", with_tail(1000), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    image.Write(c.bytes);
    ImageFileReader r;
    EXPECT_EQ(OpenAppendedImage(image.path.c_str(), &r), c.appended);
    EXPECT_EQ(r.file != nullptr, c.appended);
    if (c.appended) {
      EXPECT_EQ(r.position, c.start);
    }
    CloseImageFile(&r);
  }
  // The same file of zeros at the end reads as an image from its start.
  image.Write(with_tail(0));
  ImageFileReader r;
  EXPECT_TRUE(OpenImageFile(image.path.c_str(), -1, &r));
  EXPECT_EQ(r.position, 0u);
  CloseImageFile(&r);
}

}  // namespace
}  // namespace kvx
