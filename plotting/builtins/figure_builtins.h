// Figure, subplot-layout and handler-service built-ins of the "!Morvalen"
// library: creating and selecting figures, the subplot command, the layout
// get/set built-ins, scale synchronisation, clearing and redraw requests,
// the idle switch and the language of a running application.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/store/main_table.h"
#include "engine/core/context.h"

namespace kvx {

// The figure table: figure([n]), currentfigure([n]), drawnow([n]),
// figuretitle(text).
[[nodiscard]] int BuiltinFigure(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
[[nodiscard]] int BuiltinCurrentFigure(EngineContext* ctx, int nargin, int nargout,
                                       uintptr_t selector);
[[nodiscard]] int BuiltinDrawnow(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
[[nodiscard]] int BuiltinFigureTitle(EngineContext* ctx, int nargin, int nargout,
                                     uintptr_t selector);

// subplot(m, n, i) or subplot(mni): selects subplot i of an m x n grid,
// made first when the grid differs; 400 with a message naming the figure
// when that grid would replace one in which another subplot shows a
// declared figure (a grid placed by subplots or the Layout menu).
[[nodiscard]] int BuiltinSubplot(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
// firstrun(): true while the running instance's first-run byte is set.
[[nodiscard]] int BuiltinFirstRun(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);

// The rows of the layout built-ins with the common get/set pattern:
// subplots, subplotprops, subplotsync, subplotpos, subplotsize,
// subplotspring and subplotparam.
const MainTableRow* LayoutBuiltinRows(size_t* count);

// scalesync(subplots [, mode]) and scaleoverview(range [, mode]).
[[nodiscard]] int BuiltinScaleSync(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
[[nodiscard]] int BuiltinScaleOverview(EngineContext* ctx, int nargin, int nargout,
                                       uintptr_t selector);
// clf() and redraw().
[[nodiscard]] int BuiltinClf(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
[[nodiscard]] int BuiltinRedraw(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);

// idlestate([on]) and zvcurrentlanguage([name]).
[[nodiscard]] int BuiltinIdleState(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
[[nodiscard]] int BuiltinCurrentLanguage(EngineContext* ctx, int nargin, int nargout,
                                         uintptr_t selector);

}  // namespace kvx
