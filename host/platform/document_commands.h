// The document's commands on the figures of its instance: the scale lock,
// scale types, 3-D options, frame, grid and synchronisation options over
// the selected subplots, sandbox and idle switches, the layouts, the plot
// choice and the application's own menu items; each with its update
// handler (enabled state and mark). The document runs them after its own
// commands; they know it through the small interface below.
#pragma once

#include <cstdint>

#include "host/platform/commands.h"
#include "host/platform/document_services.h"
#include "host/platform/menu_bar.h"

namespace kvx {

// What the commands use of the document they act on.
class CommandDocument {
 public:
  virtual ~CommandDocument() = default;
  virtual int32_t instance_id() const = 0;
  virtual void SetModifiedFlag(bool modified) = 0;
  // After a user action: the views of changed figures paint again.
  virtual void UpdateAfterAction() = 0;
  // Every view paints the figure again.
  virtual void RepaintViews() = 0;
};

// True when the id is one of these commands. The menu tables (null: none)
// are those of the menu bar the application's items were built into.
bool RunDocumentCommand(DocumentServices* services, CommandDocument* doc, const MenuTables* tables,
                        int id);
bool UpdateDocumentCommand(DocumentServices* services, CommandDocument* doc,
                           const MenuTables* tables, int id, CommandState* state);

}  // namespace kvx
