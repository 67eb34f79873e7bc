/* A new-style test module: a ready library table whose functions call the
 * engine through its function vector. Built with WRONG_VERSION it reports
 * version 59999 and also exports InstallFn (so it loads as old style);
 * built with NO_ENTRY_POINTS it exports none of the entry points. */
#include "host/extension_abi.h"

/* Slots of the engine's function vector this module calls. */
enum { kSlotPushReal = 23, kSlotGetRealScalar = 48, kSlotDropValues = 78 };
typedef void (*Slot)(void);
typedef int32_t (*PushRealFn)(void* engine, double x);
typedef int32_t (*GetRealScalarFn)(void* engine, int32_t depth, double* out);
typedef void (*DropValuesFn)(void* engine, int32_t k, int32_t n);

static Slot ApiSlot(void* engine, int i) { return ((Slot*)engine)[i]; }

static int32_t g_mode;
static int32_t g_shutdowns;
static void* g_shutdown_engine;

/* The number of shutdowns seen and the engine of the last one. */
int32_t KvxTestShutdowns(void** engine) {
  if (engine) *engine = g_shutdown_engine;
  return g_shutdowns;
}

/* Replaces the scalar on top by 2 x + add. */
static int32_t TwiceAdding(void* engine, double add) {
  double x = 0;
  int32_t rc = ((GetRealScalarFn)ApiSlot(engine, kSlotGetRealScalar))(engine, 0, &x);
  if (rc != 0) return rc;
  ((DropValuesFn)ApiSlot(engine, kSlotDropValues))(engine, 0, 1);
  return ((PushRealFn)ApiSlot(engine, kSlotPushReal))(engine, 2 * x + add);
}

/* newtwice(x): 2 x. */
static int32_t Twice(void* engine, int32_t nargin, int32_t nargout, uintptr_t selector) {
  (void)nargin;
  (void)nargout;
  (void)selector;
  return TwiceAdding(engine, 0);
}

/* newtwiceplus(x): 2 x plus the row's selector. */
static int32_t TwicePlus(void* engine, int32_t nargin, int32_t nargout, uintptr_t selector) {
  (void)nargin;
  (void)nargout;
  return TwiceAdding(engine, (double)selector);
}

/* newmode(): the mode letter the module was installed with. */
static int32_t Mode(void* engine, int32_t nargin, int32_t nargout, uintptr_t selector) {
  (void)nargin;
  (void)nargout;
  (void)selector;
  return ((PushRealFn)ApiSlot(engine, kSlotPushReal))(engine, (double)g_mode);
}

static KvxLibraryEntry g_table[] = {
    {0, 0, 0, "!newmod", 0, 0, 0, 0},
    {&Twice, 0, 0, "newtwice", 1, 1, 0, 1},
    {&TwicePlus, 100, 0, "newtwiceplus", 1, 1, 0, 1},
    {&Mode, 0, 0, "newmode", 0, 0, 0, 1},
    {0, 0, 0, "", 0, 0, 0, 0},
};

/* The table the module hands over. */
const KvxLibraryEntry* KvxTestTable(void) { return g_table; }

#ifndef NO_ENTRY_POINTS
uint32_t GetKVXExtensionsVersion(void) {
#ifdef WRONG_VERSION
  return KVX_EXTENSIONS_VERSION - 1;
#else
  return KVX_EXTENSIONS_VERSION;
#endif
}

void InstallKVXExtensions(void* engine, int32_t mode, const KvxLibraryEntry** table) {
  (void)engine;
  g_mode = mode;
  *table = KvxTestTable();
}

void ShutdownKVXExtensions(void* engine) {
  ++g_shutdowns;
  g_shutdown_engine = engine;
}
#endif

#ifdef WRONG_VERSION
/* verold(): 59999, through the callback table. */
static int32_t VersionValue(KvxExtensionCallbacks* cb, int32_t nargin, int32_t nargout) {
  (void)nargin;
  (void)nargout;
  return cb->PushExtensionComplex(cb, 59999, 0);
}

static const KvxExtensionFunctionDescriptor g_functions[] = {
    {"verold", &VersionValue, 0, 0, 0, 1},
};

int32_t InstallFn(KvxExtensionCallbacks* cb, const KvxExtensionFunctionDescriptor** functions) {
  (void)cb;
  *functions = g_functions;
  return 1;
}
#endif
