// Old-style modules loaded at run time by name and called through a
// numeric handle: the three built-ins over the host's handle slots.
#include <cstring>
#include <string>

#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "host/extension_callbacks.h"
#include "host/extension_loader.h"
#include "host/shared_module.h"

namespace kvx {
namespace {

constexpr int kMaxModuleNameBytes = 250;

// The selector must hold the address of an ExtensionHost that is still alive; the cast cannot
// check this.
ExtensionHost* Host(uintptr_t selector) { return reinterpret_cast<ExtensionHost*>(selector); }

// The slot named by the real scalar at depth: 46 for a non-numeric value,
// 107 for a number naming no slot in use.
int SlotAt(EngineContext* ctx, ExtensionHost* host, int depth, ExtensionHost::HandleSlot** out) {
  double x = 0;
  if (GetRealScalar(ctx, depth, &x) != kOk) return kErrWrongType46;
  // k stays signed and is range-tested before it becomes an index, so -1 fails here instead of
  // wrapping to a huge position.
  const int64_t k = TruncateToInt64(x);
  if (k < 0 || k >= kExtensionHandleSlots || !host->handles[static_cast<size_t>(k)].in_use)
    return kErrBadArg;
  *out = &host->handles[static_cast<size_t>(k)];
  return kOk;
}

// ShutdownFn is code inside the module, so it has to run before the module is closed, and the slot
// is cleared last because both steps read slot->module. A module without that export is just
// closed.
void Release(EngineContext* ctx, ExtensionHost::HandleSlot* slot) {
  if (auto shutdown =
          reinterpret_cast<KvxShutdownFn>(FindModuleExport(slot->module, "ShutdownFn"))) {
    KvxExtensionCallbacks cb;
    FillExtensionCallbacks(ctx, &cb);
    shutdown(&cb);
  }
  CloseSharedModule(slot->module);
  *slot = {};
}

std::string HandleFolder(const ExtensionHost& host) {
  return !host.handle_folder.empty() ? host.handle_folder
                                     : ProgramFolder() + "/" + kRuntimeExtensionFolder;
}

}  // namespace

// Turns the file name on the stack into a slot number. The slot is claimed only at the end,
// through in_use, so each earlier error return leaves it free.
int BuiltinLoadExtensionHandle(EngineContext* ctx, int nargin, int, uintptr_t selector) {
  ExtensionHost* host = Host(selector);
  if (nargin != 1) return kErrIncorrectNargin;
  ExtensionHost::HandleSlot* slot = nullptr;
  // The lowest free slot wins: with 0 and 2 in use, the next module gets 1.
  for (auto& s : host->handles) {
    if (!s.in_use) {
      slot = &s;
      break;
    }
  }
  if (slot == nullptr) return kErrTooManyOpenFiles;
  if (!IsChar(ctx, 0)) return kErrWrongType46;
  char name[kMaxModuleNameBytes + 1] = {};
  int length = 0;
  if (int rc = CopyTextToBuffer(ctx, 0, name, kMaxModuleNameBytes, &length)) return rc;
  if (length == 0) return kErrBadArg;
  const std::string file(name, static_cast<size_t>(length));
  // Only a bare file name inside the folder is loaded.
  if (file.find('/') != std::string::npos || file.find('\\') != std::string::npos ||
      file.find("..") != std::string::npos || file.find('\0') != std::string::npos)
    return kErrIoErr;
  // A name without a dot gets the suffix, while one that has a dot is opened as written.
  const std::string path = HandleFolder(*host) + "/" + file +
                           (file.find('.') == std::string::npos ? kExtensionSuffix : "");
  SharedModule module = OpenSharedModule(path.c_str());
  if (module == nullptr) return kErrIoErr;
  auto install = reinterpret_cast<KvxInstallFn>(FindModuleExport(module, "InstallFn"));
  if (install == nullptr) {
    CloseSharedModule(module);
    return kErrIoErr;
  }
  KvxExtensionCallbacks cb;
  FillExtensionCallbacks(ctx, &cb);
  slot->module = module;
  slot->functions = nullptr;
  slot->count = install(&cb, &slot->functions);
  // A module that leaves the pointer null gets a count of 0, so the name search in
  // BuiltinCallExtensionHandle never reads a missing table.
  if (slot->functions == nullptr) slot->count = 0;
  DropValues(ctx, 0, 1);
  // The handle is the slot's index, so the third slot gives 2. If the push fails, Release undoes
  // the installation, since the caller would have no number to unload it by.
  if (int rc = PushReal(ctx, static_cast<double>(slot - host->handles.data()))) {
    Release(ctx, slot);
    return rc;
  }
  slot->in_use = true;
  // Each slot gets its own id, slot 2 for example kHandleModuleTypeIds + 2, so typed blocks made
  // by one loaded module are not read as another's.
  slot->type_id = kHandleModuleTypeIds + static_cast<int32_t>(slot - host->handles.data());
  return kOk;
}

int BuiltinUnloadExtensionHandle(EngineContext* ctx, int nargin, int nargout, uintptr_t selector) {
  if (nargin != 1) return kErrIncorrectNargin;
  ExtensionHost::HandleSlot* slot = nullptr;
  if (int rc = SlotAt(ctx, Host(selector), 0, &slot)) return rc;
  Release(ctx, slot);
  DropValues(ctx, 0, 1);
  return nargout < 0 ? PushVoid(ctx) : kOk;
}

// Depth counts from the top of the stack: with nargin = 5 the handle lies at depth 4, the name at
// 3 and the function's own arguments at 2 to 0.
int BuiltinCallExtensionHandle(EngineContext* ctx, int nargin, int nargout, uintptr_t selector) {
  if (nargin < 2) return kErrIncorrectNargin;
  ExtensionHost::HandleSlot* slot = nullptr;
  if (int rc = SlotAt(ctx, Host(selector), nargin - 1, &slot)) return rc;
  char name[sizeof(KvxExtensionFunctionDescriptor::name)] = {};
  int length = 0;
  if (CopyTextToBuffer(ctx, nargin - 2, name, sizeof name - 1, &length) != kOk) return kErrUndefFun;
  const KvxExtensionFunctionDescriptor* d = nullptr;
  // The first descriptor with an equal name wins, and the comparison is bounded by the size of the
  // name field.
  for (int32_t k = 0; k < slot->count && d == nullptr; ++k)
    if (strncmp(slot->functions[k].name, name, sizeof name) == 0) d = &slot->functions[k];
  if (d == nullptr || d->function == nullptr) return kErrUndefFun;
  const int n = nargin - 2;
  DropValues(ctx, n, 2);  // the handle and the name
  if (n < d->min_inputs || n > d->max_inputs) return kErrIncorrectNargin;
  // A negative nargout counts as 0 for the limits only. The call below still gets the original
  // value, which decides whether a void marker is left.
  const int outputs = nargout < 0 ? 0 : nargout;
  if (outputs < d->min_outputs || outputs > d->max_outputs) return kErrIncorrectNargout;
  // The module's values carry its own id, not the Call built-in's.
  return CallExtensionFunction(ctx, d->function, n, nargout, slot->type_id);
}

}  // namespace kvx
