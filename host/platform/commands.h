// Command ids of the desktop host and the routing of commands: a command
// goes to the view, then the document, then the main frame, then the
// application object; the first target that knows it handles it. Update
// handlers are asked the same way before a menu opens and for the tool bar.
#pragma once

#include <QString>

namespace kvx {

enum CommandId : int {
  kCmdResetData = 10002,
  kCmdSaveCallback = 10004,  // in no standard menu
  kCmdManipulate = 10020,  // 10020 .. 10024: the interaction modes 1 .. 5
  kCmdSelectMode = 10024,
  kCmdRegisterFileTypes = 10103,
  kCmdInteractiveHighlight = 10108,
  kCmdThickLines = 10109,
  kCmdFigureFont = 10110,
  kCmdBackgroundColor = 10111,
  kCmdHelp = 10211,
  kCmdAboutApplication = 10212,
  kCmdHelpApplication = 10213,
  kCmdVisitWebSite = 10214,
  kCmdPrint = 57607,
  kCmdPrintPreview = 57609,
  kCmdPageSetup = 57606,
  kCmdCopy = 57634,
  kCmdSelectAll = 57642,
  kCmdUndo = 57643,
  kCmdRedo = 57644,
  kCmdAppAbout = 57664,
  kCmdExit = 57665,
};

// What an update handler says about a command's item.
struct CommandState {
  bool enabled = true;
  bool checked = false;
  QString text;  // empty: the item keeps its text
};

class CommandTarget {
 public:
  virtual ~CommandTarget() = default;
  // True when the target handled the command.
  virtual bool OnCommand(int id) = 0;
  // True when the target has an update handler for the command.
  virtual bool OnUpdateCommand(int id, CommandState* state) = 0;
};

}  // namespace kvx
