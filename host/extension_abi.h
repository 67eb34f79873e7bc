/* The binary interface between the runtime and its extension modules:
 * shared objects found in the "ZVRuntimeExt" folder beside the program.
 * Modules compile against this header alone (it is plain C).
 *
 * New-style modules export
 *   uint32_t GetKVXExtensionsVersion(void);            (must return 60000)
 *   void InstallKVXExtensions(void* engine, int32_t mode,
 *                             const KvxLibraryEntry** table);
 *   void ShutdownKVXExtensions(void* engine);          (optional)
 * and call the engine through the function vector at the start of the
 * engine context. Old-style modules export
 *   int32_t InstallFn(KvxExtensionCallbacks* cb,
 *                     const KvxExtensionFunctionDescriptor** functions);
 *   void ShutdownFn(KvxExtensionCallbacks* cb);        (optional)
 * and reach the engine only through the callback table.
 *
 * On 64-bit hosts every word that holds a function or data address is
 * pointer sized, so the table and the descriptor are larger than the
 * 32-bit layout; the order and meaning of the fields are unchanged. */
#ifndef KVX_HOST_EXTENSION_ABI_H
#define KVX_HOST_EXTENSION_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KVX_EXTENSIONS_VERSION 60000u
#define KVX_EXTENSION_CALLBACKS_VERSION 61

/* A row of a library table, as the engine reads it. */
typedef int32_t (*KvxBuiltinFunction)(void* engine, int32_t nargin, int32_t nargout,
                                      uintptr_t selector);
typedef struct KvxLibraryEntry {
  KvxBuiltinFunction function; /* none for markers */
  uintptr_t selector;
  int32_t aux;
  char name[32]; /* NUL-terminated; a table ends at a row with an empty name */
  int8_t min_inputs, max_inputs, min_outputs, max_outputs;
} KvxLibraryEntry;

/* Element types of the array callbacks. */
enum {
  KVX_EXT_SIGNED = 0,
  KVX_EXT_UNSIGNED = 1,
  KVX_EXT_REAL = 2,
  KVX_EXT_COMPLEX = 3,
  KVX_EXT_CHAR = 4,
  KVX_EXT_LOGICAL = 5
};

/* A value on the stack: kind 1 array, 2 list, 3 struct, 4 struct array,
 * 0 any other value. Valid until the stack changes below the value. */
typedef struct KvxExtensionValueHandle {
  int32_t kind;
  void* descriptor;
  void* data;
} KvxExtensionValueHandle;

typedef struct KvxExtensionCallbacks KvxExtensionCallbacks;
/* Short names for the callbacks' parameter lists below. */
typedef KvxExtensionCallbacks KvxCb;
typedef const KvxExtensionValueHandle KvxConstHandle;

/* Callbacks return 1 on success and 0 on failure with the error code in
 * `status` (unless their comment says otherwise). Arguments count from 1. */
struct KvxExtensionCallbacks {
  int32_t version[2]; /* both KVX_EXTENSION_CALLBACKS_VERSION */
  int32_t (*GetExtensionArgMatrix)(KvxCb*, int32_t i, int32_t* rows, int32_t* cols, double** re,
                                   double** im);
  int32_t (*GetExtensionArgText)(KvxCb*, int32_t i, char** text, int32_t* length);
  int32_t (*PushExtensionMatrix)(KvxCb*, int32_t rows, int32_t cols, double** re, double** im);
  int32_t (*BeginExtensionText)(KvxCb*, int32_t length, char** data);
  int32_t (*EndExtensionText)(KvxCb*);
  void* (*AllocExtensionScratch)(KvxCb*, int32_t n);
  int32_t (*PrintExtensionLine)(KvxCb*, const char* text); /* the write's error code */
  int32_t (*GetExtensionArgArray)(KvxCb*, int32_t i, int32_t* ndims, int32_t** dims,
                                  int32_t* element_size, int32_t* type, void** data);
  int32_t (*PushExtensionArray)(KvxCb*, int32_t ndims, int32_t* dims, int32_t element_size,
                                int32_t type, void** data);
  int32_t (*GetExtensionArgHandle)(KvxCb*, int32_t i, KvxExtensionValueHandle* out);
  int32_t (*GetExtensionHandleArray)(KvxCb*, KvxConstHandle* h, int32_t* ndims, int32_t** dims,
                                     int32_t* element_size, int32_t* type, void** data);
  int32_t (*GetExtensionHandleLength)(KvxCb*, KvxConstHandle* h, int32_t* count);
  int32_t (*GetExtensionListElement)(KvxCb*, KvxConstHandle* h, int32_t i,
                                     KvxExtensionValueHandle* out);
  int32_t (*GetExtensionFieldName)(KvxCb*, KvxConstHandle* h, int32_t i, char* name);
  int32_t (*GetExtensionField)(KvxCb*, KvxConstHandle* h, const char* name,
                               KvxExtensionValueHandle* out);
  int32_t (*GetExtensionArrayField)(KvxCb*, KvxConstHandle* h, int32_t i, const char* name,
                                    KvxExtensionValueHandle* out);
  int32_t (*PushExtensionEmptyList)(KvxCb*);
  int32_t (*AppendExtensionListElement)(KvxCb*);
  int32_t (*PushExtensionEmptyStruct)(KvxCb*);
  int32_t (*AddExtensionStructField)(KvxCb*, const char* name);
  int32_t (*ReshapeExtensionTop)(KvxCb*, int32_t ndims, const int32_t* dims);
  int32_t (*WriteExtensionText)(KvxCb*, int32_t channel, const char* text, int32_t length,
                                int32_t line_mode);
  int32_t (*RaiseExtensionError)(KvxCb*, const char* identifier, const char* message);
  int32_t (*GetExtensionArgScalar)(KvxCb*, int32_t i, double* re, double* im);
  int32_t (*PushExtensionTypedBlock)(KvxCb*, int32_t n, void** data);
  int32_t (*GetExtensionArgTypedBlock)(KvxCb*, int32_t i, int32_t* size, void** data);
  int32_t (*SetExtensionOptionFields)(KvxCb*, int32_t n);
  int32_t (*PushExtensionComplex)(KvxCb*, double re, double im);
  int32_t (*PushExtensionLogical)(KvxCb*, int32_t flag);
  int32_t (*CheckExtensionAbort)(KvxCb*);
  int32_t (*GetExtensionDeferredCallSize)(KvxCb*, int32_t i, int32_t k, int32_t* size);
  int32_t (*PackExtensionDeferredCall)(KvxCb*, int32_t i, int32_t k, void* buffer);
  int32_t (*FinishExtensionOutputs)(KvxCb*);
  void* engine;           /* the engine context of the call */
  int32_t nargin;         /* inputs of the current call */
  int32_t nargout;        /* outputs requested; negative: statement without assignment */
  int32_t pushed;         /* outputs pushed so far */
  int32_t status;         /* error code of the last failing callback */
  int32_t text_length;    /* length of the open text buffer, -1 when none is open */
  int32_t text_capacity;  /* characters reserved for the open text buffer */
  uint8_t* scratch;       /* start of the scratch area still available */
  int32_t scratch_left;   /* its bytes (at most INT32_MAX) */
  int32_t outputs_turned; /* set while FinishExtensionOutputs has turned them */
};

/* An extension function: status 0 error, 2 asks for one line of input,
 * any other value done. */
typedef int32_t (*KvxExtensionFunction)(KvxExtensionCallbacks* cb, int32_t nargin, int32_t nargout);

/* A function of an old-style module; a leading '<' in the name marks a
 * method of the module's own value type. */
typedef struct KvxExtensionFunctionDescriptor {
  char name[32];
  KvxExtensionFunction function;
  int32_t min_inputs, max_inputs, min_outputs, max_outputs;
} KvxExtensionFunctionDescriptor;

/* The exported entry points, by the names given at the top. */
typedef uint32_t (*KvxExtensionsVersionFn)(void);
typedef void (*KvxInstallExtensionsFn)(void* engine, int32_t mode, const KvxLibraryEntry** table);
typedef void (*KvxShutdownExtensionsFn)(void* engine);
typedef int32_t (*KvxInstallFn)(KvxExtensionCallbacks* cb,
                                const KvxExtensionFunctionDescriptor** functions);
typedef void (*KvxShutdownFn)(KvxExtensionCallbacks* cb);

#define KVX_EXTENSION_CALLBACKS_SIZE (8 + 34 * sizeof(void*) + 24 + sizeof(void*) + 8)
#define KVX_EXTENSION_DESCRIPTOR_SIZE (32 + sizeof(void*) + 16)

#ifdef __cplusplus
static_assert(sizeof(KvxExtensionCallbacks) == KVX_EXTENSION_CALLBACKS_SIZE, "layout");
static_assert(sizeof(KvxExtensionFunctionDescriptor) == KVX_EXTENSION_DESCRIPTOR_SIZE, "layout");
}
#else
_Static_assert(sizeof(KvxExtensionCallbacks) == KVX_EXTENSION_CALLBACKS_SIZE, "layout");
_Static_assert(sizeof(KvxExtensionFunctionDescriptor) == KVX_EXTENSION_DESCRIPTOR_SIZE, "layout");
#endif

#endif
