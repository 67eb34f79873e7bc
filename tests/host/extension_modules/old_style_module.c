/* An old-style test module: function descriptors whose functions reach the
 * engine only through the callback table. With the environment variable
 * KVX_TEST_DESCRIPTORS set it hands over that many generated descriptors
 * (at most 250) instead. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host/extension_abi.h"

static int32_t g_install_version;
static int32_t g_shutdowns;
static int32_t g_shutdown_version;

/* Installs seen with their table's version word, and shutdowns likewise. */
int32_t KvxTestOldStyleState(int32_t* install_version, int32_t* shutdown_version) {
  *install_version = g_install_version;
  *shutdown_version = g_shutdown_version;
  return g_shutdowns;
}

/* oldsum(m[, s]): the sum of the matrix m, plus the scalar s, read after
 * the result was pushed (the argument then lies one value deeper). */
static int32_t Sum(KvxExtensionCallbacks* cb, int32_t nargin, int32_t nargout) {
  int32_t rows = 0, cols = 0, k;
  double *re = 0, *im = 0, *out = 0, total = 0, s = 0, si = 0;
  (void)nargout;
  if (!cb->GetExtensionArgMatrix(cb, 1, &rows, &cols, &re, &im)) return 0;
  for (k = 0; k < rows * cols; ++k) total += re[k];
  if (!cb->PushExtensionMatrix(cb, 1, 1, &out, 0)) return 0;
  if (nargin > 1 && !cb->GetExtensionArgScalar(cb, 2, &s, &si)) return 0;
  *out = total + s;
  return 1;
}

/* oldupper(text): the text in upper case, through a text buffer. */
static int32_t Upper(KvxExtensionCallbacks* cb, int32_t nargin, int32_t nargout) {
  char* text = 0;
  char* data = 0;
  int32_t length = 0, k;
  (void)nargin;
  (void)nargout;
  if (!cb->GetExtensionArgText(cb, 1, &text, &length)) return 0;
  if (!cb->BeginExtensionText(cb, length + 8, &data)) return 0;
  for (k = 0; k < length; ++k)
    data[k] = (char)(text[k] >= 'a' && text[k] <= 'z' ? text[k] - 'a' + 'A' : text[k]);
  cb->text_length = length; /* less than was reserved */
  return cb->EndExtensionText(cb);
}

/* oldprint(text): the text as a line, then "a", "b" in line mode and "c"
 * without an end of line. */
static int32_t Print(KvxExtensionCallbacks* cb, int32_t nargin, int32_t nargout) {
  char* text = 0;
  int32_t length = 0;
  (void)nargin;
  (void)nargout;
  if (!cb->GetExtensionArgText(cb, 1, &text, &length)) return 0;
  if (cb->PrintExtensionLine(cb, text) != 0) return 0;
  return cb->WriteExtensionText(cb, 1, "a\nb\nc", -1, 1);
}

static int32_t Fail(KvxExtensionCallbacks* cb, int32_t nargin, int32_t nargout) {
  (void)nargin;
  (void)nargout;
  return cb->RaiseExtensionError(cb, "ext:bad", "bad thing happened");
}

/* Fails without any failing callback. */
static int32_t Nothing(KvxExtensionCallbacks* cb, int32_t nargin, int32_t nargout) {
  (void)cb;
  (void)nargin;
  (void)nargout;
  return 0;
}

/* Pushes 1, 2 and 3 whatever was requested. */
static int32_t Three(KvxExtensionCallbacks* cb, int32_t nargin, int32_t nargout) {
  (void)nargin;
  (void)nargout;
  return cb->PushExtensionComplex(cb, 1, 0) && cb->PushExtensionComplex(cb, 2, 0) &&
         cb->PushExtensionComplex(cb, 3, 0);
}

/* Pushes only what was requested (none for a bare statement). */
static int32_t AsAsked(KvxExtensionCallbacks* cb, int32_t nargin, int32_t nargout) {
  int32_t k;
  (void)nargin;
  for (k = 0; k < nargout; ++k)
    if (!cb->PushExtensionLogical(cb, k + 1)) return 0;
  return 1;
}

/* [text, status, pushed] = oldtextpush(): a matrix pushed while a text
 * buffer is open fails; the outputs are turned so the first is on top. */
static int32_t TextThenPush(KvxExtensionCallbacks* cb, int32_t nargin, int32_t nargout) {
  char* data = 0;
  double* re = 0;
  int32_t status, pushed;
  (void)nargin;
  (void)nargout;
  if (!cb->BeginExtensionText(cb, 3, &data)) return 0;
  memcpy(data, "abc", 3);
  if (cb->PushExtensionMatrix(cb, 1, 1, &re, 0)) return 0;
  status = cb->status;
  pushed = cb->pushed;
  if (!cb->EndExtensionText(cb)) return 0;
  if (!cb->PushExtensionComplex(cb, status, 0)) return 0;
  if (!cb->PushExtensionComplex(cb, pushed, 0)) return 0;
  return cb->FinishExtensionOutputs(cb);
}

/* [re, im] = oldscalar(x): x as doubles. */
static int32_t Scalar(KvxExtensionCallbacks* cb, int32_t nargin, int32_t nargout) {
  double re = 0, im = 0;
  (void)nargin;
  (void)nargout;
  if (!cb->GetExtensionArgScalar(cb, 1, &re, &im)) return 0;
  return cb->PushExtensionComplex(cb, re, 0) && cb->PushExtensionComplex(cb, im, 0) &&
         cb->FinishExtensionOutputs(cb);
}

/* oldarg(i): reads argument i; out of range fails with 125. */
static int32_t Arg(KvxExtensionCallbacks* cb, int32_t nargin, int32_t nargout) {
  double i = 0, im = 0, x = 0;
  (void)nargin;
  (void)nargout;
  if (!cb->GetExtensionArgScalar(cb, 1, &i, &im)) return 0;
  if (!cb->GetExtensionArgScalar(cb, (int32_t)i, &x, &im)) return 0;
  return cb->PushExtensionComplex(cb, x, 0);
}

/* oldscratch(): [bytes handed out are usable, status after asking for more
 * than is left, pushed value fits behind the scratch area]. */
static int32_t Scratch(KvxExtensionCallbacks* cb, int32_t nargin, int32_t nargout) {
  double* re = 0;
  char* bytes;
  int32_t left, huge_status;
  (void)nargin;
  (void)nargout;
  left = cb->scratch_left;
  bytes = (char*)cb->AllocExtensionScratch(cb, 64);
  if (!bytes || cb->scratch_left != left - 64) return 0;
  memset(bytes, 7, 64);
  if (cb->AllocExtensionScratch(cb, cb->scratch_left + 1)) return 0;
  huge_status = cb->status;
  if (!cb->PushExtensionMatrix(cb, 1, 3, &re, 0)) return 0;
  re[0] = bytes[63];
  re[1] = huge_status;
  re[2] = cb->scratch_left < left - 64;
  return 1;
}

/* oldfill(): pushing more than the scratch area left fails with 3. */
static int32_t Fill(KvxExtensionCallbacks* cb, int32_t nargin, int32_t nargout) {
  double* re = 0;
  (void)nargin;
  (void)nargout;
  if (!cb->AllocExtensionScratch(cb, cb->scratch_left - 64)) return 0;
  if (cb->PushExtensionMatrix(cb, 100, 1, &re, 0)) return 1;
  return cb->PushExtensionComplex(cb, cb->status, 0) &&
         cb->PushExtensionComplex(cb, cb->pushed, 0) && cb->FinishExtensionOutputs(cb);
}

/* oldopts(lead, options...): the options after the leading input merged
 * into the defaults alpha = 1, beta = 'b', gamma = []. */
static int32_t Options(KvxExtensionCallbacks* cb, int32_t nargin, int32_t nargout) {
  char* text = 0;
  double* re = 0;
  (void)nargout;
  if (!cb->PushExtensionEmptyStruct(cb) || !cb->PushExtensionComplex(cb, 1, 0) ||
      !cb->AddExtensionStructField(cb, "alpha") || !cb->BeginExtensionText(cb, 1, &text))
    return 0;
  text[0] = 'b';
  if (!cb->EndExtensionText(cb) || !cb->AddExtensionStructField(cb, "beta") ||
      !cb->PushExtensionMatrix(cb, 0, 0, &re, 0) || !cb->AddExtensionStructField(cb, "gamma"))
    return 0;
  return cb->SetExtensionOptionFields(cb, nargin - 1);
}

/* oldbox(n): a value of the module's own type holding the bytes 1 .. n. */
static int32_t Box(KvxExtensionCallbacks* cb, int32_t nargin, int32_t nargout) {
  double n = 0, im = 0;
  unsigned char* data = 0;
  int32_t k;
  (void)nargin;
  (void)nargout;
  if (!cb->GetExtensionArgScalar(cb, 1, &n, &im) ||
      !cb->PushExtensionTypedBlock(cb, (int32_t)n, (void**)&data))
    return 0;
  for (k = 0; k < (int32_t)n; ++k) data[k] = (unsigned char)(k + 1);
  return 1;
}

/* oldunbox(b): [byte count, sum of the bytes] of a value of the module's type. */
static int32_t Unbox(KvxExtensionCallbacks* cb, int32_t nargin, int32_t nargout) {
  int32_t size = 0, k;
  unsigned char* data = 0;
  double* out = 0;
  (void)nargin;
  (void)nargout;
  if (!cb->GetExtensionArgTypedBlock(cb, 1, &size, (void**)&data) ||
      !cb->PushExtensionMatrix(cb, 1, 2, &out, 0))
    return 0;
  out[0] = size;
  out[1] = 0;
  for (k = 0; k < size; ++k) out[1] += data[k];
  return 1;
}

/* oldpair(): {"x": 1} in a list: a struct and a list built from outputs. */
static int32_t Pair(KvxExtensionCallbacks* cb, int32_t nargin, int32_t nargout) {
  (void)nargin;
  (void)nargout;
  return cb->PushExtensionEmptyList(cb) && cb->PushExtensionEmptyStruct(cb) &&
         cb->PushExtensionComplex(cb, 1, 0) && cb->AddExtensionStructField(cb, "x") &&
         cb->AppendExtensionListElement(cb);
}

/* Tries to move an output into the input below it. */
static int32_t IntoInput(KvxExtensionCallbacks* cb, int32_t nargin, int32_t nargout) {
  (void)nargin;
  (void)nargout;
  return cb->PushExtensionComplex(cb, 1, 0) && cb->AppendExtensionListElement(cb);
}

/* oldarray(x): [ndims, first dim, last dim, element size, type] of x. */
static int32_t Array(KvxExtensionCallbacks* cb, int32_t nargin, int32_t nargout) {
  int32_t ndims = 0, size = 0, type = 0;
  int32_t* dims = 0;
  void* data = 0;
  double* out = 0;
  (void)nargin;
  (void)nargout;
  if (!cb->GetExtensionArgArray(cb, 1, &ndims, &dims, &size, &type, &data)) return 0;
  if (!cb->PushExtensionMatrix(cb, 1, 5, &out, 0)) return 0;
  out[0] = ndims;
  out[1] = dims[0];
  out[2] = dims[ndims - 1];
  out[3] = size;
  out[4] = type;
  return 1;
}

/* oldmake(type, size): a 1 x 3 array of that element type holding 1, 2, 3
 * (imaginary parts 0), after asking how many elements would fit. */
static int32_t Make(KvxExtensionCallbacks* cb, int32_t nargin, int32_t nargout) {
  double type = 0, size = 0, im = 0;
  int32_t dims[2] = {1, -1}, k;
  unsigned char* data = 0;
  (void)nargin;
  (void)nargout;
  if (!cb->GetExtensionArgScalar(cb, 1, &type, &im) ||
      !cb->GetExtensionArgScalar(cb, 2, &size, &im))
    return 0;
  if (!cb->PushExtensionArray(cb, 2, dims, (int32_t)size, (int32_t)type, (void**)&data)) return 0;
  if (dims[1] < 3 || cb->pushed != 0) return cb->RaiseExtensionError(cb, "ext:fit", "no room");
  dims[1] = 3;
  if (!cb->PushExtensionArray(cb, 2, dims, (int32_t)size, (int32_t)type, (void**)&data)) return 0;
  memset(data, 0, (size_t)(type == KVX_EXT_COMPLEX ? 6 : 3) * (size_t)size);
  for (k = 0; k < 3; ++k) {
    unsigned char* e = data + k * (int32_t)size;
    if (size == 8 && type >= KVX_EXT_REAL) {
      double v = k + 1;
      memcpy(e, &v, 8);
    } else if (size == 4 && type >= KVX_EXT_REAL) {
      float v = (float)(k + 1);
      memcpy(e, &v, 4);
    } else if (type == KVX_EXT_CHAR) {
      uint16_t v = (uint16_t)('a' + k);
      memcpy(e, &v, 2);
    } else {
      e[0] = (unsigned char)(k + 1); /* little-endian integers and logicals */
    }
  }
  return 1;
}

/* oldfits(extra): a column of as many doubles as fit, plus extra; the
 * status when they do not. Both dims free: the status too. */
static int32_t Fits(KvxExtensionCallbacks* cb, int32_t nargin, int32_t nargout) {
  double extra = 0, im = 0;
  int32_t dims[2] = {-1, 1};
  void* data = 0;
  (void)nargin;
  (void)nargout;
  if (!cb->GetExtensionArgScalar(cb, 1, &extra, &im)) return 0;
  if (extra < 0) dims[1] = -1;
  if (!cb->PushExtensionArray(cb, 2, dims, 8, KVX_EXT_REAL, &data))
    return cb->PushExtensionComplex(cb, cb->status, 0);
  dims[0] += (int32_t)extra;
  if (cb->PushExtensionArray(cb, 2, dims, 8, KVX_EXT_REAL, &data)) {
    memset(data, 0, (size_t)dims[0] * 8);
    return 1;
  }
  return cb->PushExtensionComplex(cb, cb->status, 0);
}

/* The first element of an array handle as a double (0 when not real). */
static double First(KvxExtensionCallbacks* cb, const KvxExtensionValueHandle* h) {
  int32_t ndims = 0, size = 0, type = 0;
  int32_t* dims = 0;
  void* data = 0;
  double x = 0;
  if (!cb->GetExtensionHandleArray(cb, h, &ndims, &dims, &size, &type, &data)) return 0;
  if (type == KVX_EXT_REAL && size == 8 && dims[0] * dims[ndims - 1] > 0) memcpy(&x, data, 8);
  return x;
}

/* oldhandle(v): the kind of v's handle. */
static int32_t HandleKind(KvxExtensionCallbacks* cb, int32_t nargin, int32_t nargout) {
  KvxExtensionValueHandle h;
  (void)nargin;
  (void)nargout;
  return cb->GetExtensionArgHandle(cb, 1, &h) && cb->PushExtensionComplex(cb, h.kind, 0);
}

/* oldcount(v): elements, fields or records of a container. */
static int32_t Count(KvxExtensionCallbacks* cb, int32_t nargin, int32_t nargout) {
  KvxExtensionValueHandle h;
  int32_t n = 0;
  (void)nargin;
  (void)nargout;
  return cb->GetExtensionArgHandle(cb, 1, &h) && cb->GetExtensionHandleLength(cb, &h, &n) &&
         cb->PushExtensionComplex(cb, n, 0);
}

/* oldlistsum(c): the sum of the first elements of c's real elements. */
static int32_t ListSum(KvxExtensionCallbacks* cb, int32_t nargin, int32_t nargout) {
  KvxExtensionValueHandle h, e;
  int32_t n = 0, k;
  double total = 0;
  (void)nargin;
  (void)nargout;
  if (!cb->GetExtensionArgHandle(cb, 1, &h) || !cb->GetExtensionHandleLength(cb, &h, &n)) return 0;
  for (k = 1; k <= n + (nargin > 1); ++k) { /* a second input asks for one past the end */
    if (!cb->GetExtensionListElement(cb, &h, k, &e)) return 0;
    total += First(cb, &e);
  }
  return cb->PushExtensionComplex(cb, total, 0);
}

/* oldfieldname(s, k): the name of field k. */
static int32_t FieldName(KvxExtensionCallbacks* cb, int32_t nargin, int32_t nargout) {
  KvxExtensionValueHandle h;
  double k = 0, im = 0;
  char name[32], *data = 0;
  int32_t n;
  (void)nargin;
  (void)nargout;
  if (!cb->GetExtensionArgHandle(cb, 1, &h) || !cb->GetExtensionArgScalar(cb, 2, &k, &im) ||
      !cb->GetExtensionFieldName(cb, &h, (int32_t)k, name))
    return 0;
  n = (int32_t)strlen(name);
  if (!cb->BeginExtensionText(cb, n, &data)) return 0;
  memcpy(data, name, (size_t)n);
  return cb->EndExtensionText(cb);
}

/* oldfield(s, name): the first element of the field. */
static int32_t Field(KvxExtensionCallbacks* cb, int32_t nargin, int32_t nargout) {
  KvxExtensionValueHandle h, f;
  char* name = 0;
  int32_t length = 0;
  (void)nargin;
  (void)nargout;
  return cb->GetExtensionArgHandle(cb, 1, &h) && cb->GetExtensionArgText(cb, 2, &name, &length) &&
         cb->GetExtensionField(cb, &h, name, &f) && cb->PushExtensionComplex(cb, First(cb, &f), 0);
}

/* oldrecord(sa, i, name): the first element of the field of record i. */
static int32_t Record(KvxExtensionCallbacks* cb, int32_t nargin, int32_t nargout) {
  KvxExtensionValueHandle h, f;
  char* name = 0;
  int32_t length = 0;
  double i = 0, im = 0;
  (void)nargin;
  (void)nargout;
  return cb->GetExtensionArgHandle(cb, 1, &h) && cb->GetExtensionArgScalar(cb, 2, &i, &im) &&
         cb->GetExtensionArgText(cb, 3, &name, &length) &&
         cb->GetExtensionArrayField(cb, &h, (int32_t)i, name, &f) &&
         cb->PushExtensionComplex(cb, First(cb, &f), 0);
}

/* oldrecords(rows): the structs x = 1 and x = 2 made one struct array,
 * shaped rows x (2 / rows) when rows is positive. */
static int32_t Records(KvxExtensionCallbacks* cb, int32_t nargin, int32_t nargout) {
  double rows = 0, im = 0;
  int32_t dims[2] = {0, 0}, k;
  (void)nargin;
  (void)nargout;
  if (!cb->GetExtensionArgScalar(cb, 1, &rows, &im) || !cb->PushExtensionEmptyList(cb)) return 0;
  for (k = 1; k <= 2; ++k) {
    if (!cb->PushExtensionEmptyStruct(cb) || !cb->PushExtensionComplex(cb, k, 0) ||
        !cb->AddExtensionStructField(cb, "x") || !cb->AppendExtensionListElement(cb))
      return 0;
  }
  dims[0] = (int32_t)rows;
  dims[1] = rows > 0 ? 2 / (int32_t)rows : 0;
  return cb->ReshapeExtensionTop(cb, rows > 0 ? 2 : 0, rows > 0 ? dims : 0);
}

/* olddefer(f, ...): [argument count packed, record longer than its head]
 * of a deferred call of f with the other inputs. */
static int32_t Defer(KvxExtensionCallbacks* cb, int32_t nargin, int32_t nargout) {
  int32_t size = 0;
  uint32_t argc = 0;
  unsigned char* buffer;
  (void)nargin;
  (void)nargout;
  if (!cb->GetExtensionDeferredCallSize(cb, 1, 1, &size)) return 0;
  buffer = (unsigned char*)cb->AllocExtensionScratch(cb, (size + 7) / 8 * 8);
  if (!buffer || !cb->PackExtensionDeferredCall(cb, 1, 1, buffer)) return 0;
  memcpy(&argc, buffer + 4 * sizeof(void*), 4);
  return cb->PushExtensionComplex(cb, argc, 0) &&
         cb->PushExtensionComplex(cb, size > (int32_t)(4 * sizeof(void*)), 0) &&
         cb->FinishExtensionOutputs(cb);
}

/* olddeferbad(f, k): the size for input position k. */
static int32_t DeferBad(KvxExtensionCallbacks* cb, int32_t nargin, int32_t nargout) {
  int32_t size = 0;
  double k = 0, im = 0;
  (void)nargin;
  (void)nargout;
  if (!cb->GetExtensionArgScalar(cb, 2, &k, &im)) return 0;
  return cb->GetExtensionDeferredCallSize(cb, 1, (int32_t)k, &size) &&
         cb->PushExtensionComplex(cb, size > 0, 0);
}

static const KvxExtensionFunctionDescriptor g_functions[] = {
    {"<olddisp", &Nothing, 1, 1, 0, 0},
    {"oldsum", &Sum, 1, 2, 0, 1},
    {"oldupper", &Upper, 1, 1, 0, 1},
    {"oldprint", &Print, 1, 1, 0, 0},
    {"oldfail", &Fail, 0, 0, 0, 1},
    {"oldnothing", &Nothing, 0, 0, 0, 1},
    {"oldthree", &Three, 0, 0, 0, 3},
    {"oldasasked", &AsAsked, 0, 0, 0, 3},
    {"oldtextpush", &TextThenPush, 0, 0, 0, 3},
    {"oldscalar", &Scalar, 1, 1, 0, 2},
    {"oldarg", &Arg, 1, 3, 0, 1},
    {"oldscratch", &Scratch, 0, 0, 0, 1},
    {"oldfill", &Fill, 0, 0, 0, 2},
    {"oldopts", &Options, 1, 9, 0, 1},
    {"oldbox", &Box, 1, 1, 0, 1},
    {"oldunbox", &Unbox, 1, 1, 0, 1},
    {"oldpair", &Pair, 0, 0, 0, 1},
    {"oldintoinput", &IntoInput, 1, 1, 0, 1},
    {"oldarray", &Array, 1, 1, 0, 1},
    {"oldmake", &Make, 2, 2, 0, 1},
    {"oldfits", &Fits, 1, 1, 0, 1},
    {"oldhandle", &HandleKind, 1, 1, 0, 1},
    {"oldcount", &Count, 1, 1, 0, 1},
    {"oldlistsum", &ListSum, 1, 2, 0, 1},
    {"oldfieldname", &FieldName, 2, 2, 0, 1},
    {"oldfield", &Field, 2, 2, 0, 1},
    {"oldrecord", &Record, 3, 3, 0, 1},
    {"oldrecords", &Records, 1, 1, 0, 1},
    {"olddefer", &Defer, 1, 5, 0, 2},
    {"olddeferbad", &DeferBad, 2, 2, 0, 1},
    {"", &Nothing, 0, 0, 0, 0},
    {"oldnull", 0, 0, 0, 0, 0},
    {"oldlast", &Three, 0, 0, 0, 1},
};

static KvxExtensionFunctionDescriptor g_bulk[250];

int32_t InstallFn(KvxExtensionCallbacks* cb, const KvxExtensionFunctionDescriptor** functions) {
  const char* bulk = getenv("KVX_TEST_DESCRIPTORS");
  g_install_version = cb->version[0] == cb->version[1] && cb->engine ? cb->version[0] : -1;
  if (bulk != 0) {
    int32_t n = atoi(bulk), k;
    if (n > 250) n = 250;
    for (k = 0; k < n; ++k) {
      snprintf(g_bulk[k].name, sizeof g_bulk[k].name, "bulk%03d", (int)k);
      g_bulk[k].function = &Three;
      g_bulk[k].max_outputs = 1;
    }
    *functions = g_bulk;
    return n;
  }
  *functions = g_functions;
  return (int32_t)(sizeof g_functions / sizeof g_functions[0]);
}

void ShutdownFn(KvxExtensionCallbacks* cb) {
  ++g_shutdowns;
  g_shutdown_version = cb->version[0];
}
