/*
 * Gives seven subplot builtins their entry points. Each one passes its context, argument counts
 * and selector unchanged to BuiltinNotBuiltYet and returns that function's result. Nothing is read
 * or checked here and no state is shared, so a call's whole effect, including what it reports to
 * its caller, comes from that common handler.
 */
#include "app/main_table.h"
#include "graphics/commands/builtins/figure_builtins.h"

namespace kvx {

int BuiltinSubplots(EngineContext* ctx, int nargin, int nargout, uintptr_t selector) {
  return BuiltinNotBuiltYet(ctx, nargin, nargout, selector);
}
int BuiltinSubplotProps(EngineContext* ctx, int nargin, int nargout, uintptr_t selector) {
  return BuiltinNotBuiltYet(ctx, nargin, nargout, selector);
}
int BuiltinSubplotSync(EngineContext* ctx, int nargin, int nargout, uintptr_t selector) {
  return BuiltinNotBuiltYet(ctx, nargin, nargout, selector);
}
int BuiltinSubplotPos(EngineContext* ctx, int nargin, int nargout, uintptr_t selector) {
  return BuiltinNotBuiltYet(ctx, nargin, nargout, selector);
}
int BuiltinSubplotSize(EngineContext* ctx, int nargin, int nargout, uintptr_t selector) {
  return BuiltinNotBuiltYet(ctx, nargin, nargout, selector);
}
int BuiltinSubplotSpring(EngineContext* ctx, int nargin, int nargout, uintptr_t selector) {
  return BuiltinNotBuiltYet(ctx, nargin, nargout, selector);
}
int BuiltinSubplotParam(EngineContext* ctx, int nargin, int nargout, uintptr_t selector) {
  return BuiltinNotBuiltYet(ctx, nargin, nargout, selector);
}

}  // namespace kvx
