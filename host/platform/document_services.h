// What the document, the figure view, the main frame and the document
// commands use of the program around them: the block and its host, the
// settings, the drawing tables, the input entries, the message dialogs and
// the address opener. The application object implements it and owns those
// parts, so none of them includes the application.
#pragma once

#include <QSettings>
#include <QString>
#include <QUrl>

#include <cstdint>

#include "app/store/zv_memory.h"
#include "host/platform/app_context.h"
#include "host/platform/change_subscriptions.h"
#include "host/platform/drawing_device.h"
#include "host/platform/framework_input.h"

namespace kvx {

class DocumentServices {
 public:
  virtual ~DocumentServices() = default;

  // The host of the current block (replaced with the block), or null.
  virtual AppContext* host() = 0;
  virtual ZvMemoryBlock* block() = 0;
  // The block pointer's address; it stays valid while the block moves.
  virtual ZvMemoryBlock** block_ref() = 0;
  virtual QSettings& settings() = 0;
  virtual DrawingHost& drawing() = 0;
  virtual ViewInputEntries& input() = 0;
  // The documents' change subscriptions.
  virtual NotificationList& subscriptions() = 0;
  // The number of the next document: 0 for the first, counting up.
  virtual uint32_t TakeDocumentNumber() = 0;
  // The folder of the application file the library reader also searches.
  virtual void SetApplicationFolder(const QString& folder) = 0;
  // The file the application came from; empty before one is open.
  virtual const QString& document_path() const = 0;
  // Shows a failed operation's message.
  virtual void ReportError(int code, const QString& fallback) = 0;
  // After an input event: shows a handler's failure; true when one failed.
  virtual bool ReportHandlerError() = 0;
  // Hands an address to the desktop's default handler for it.
  virtual bool OpenLink(const QUrl& url) = 0;
};

}  // namespace kvx
