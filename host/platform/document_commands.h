// The document's commands on the figures of its instance: the scale lock,
// scale types, 3-D options, frame, grid and synchronisation options over
// the selected subplots, sandbox and idle switches, the layouts, the plot
// choice and the application's own menu items; each with its update
// handler (enabled state and mark).
#pragma once

#include "host/platform/commands.h"

namespace kvx {

class DesktopApp;
class ZVDoc;

// True when the id is one of these commands.
bool RunDocumentCommand(DesktopApp* app, ZVDoc* doc, int id);
bool UpdateDocumentCommand(DesktopApp* app, ZVDoc* doc, int id, CommandState* state);

}  // namespace kvx
