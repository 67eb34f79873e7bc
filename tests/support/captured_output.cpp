/*
 * Collects hook output in one string per channel, finding the capture object through the address
 * that its table entry carries.
 */
#include "tests/support/captured_output.h"

#include "engine/core/error_codes.h"

namespace kvx::testing {

int Captured::Write(EngineContext*, int32_t fd, const char* bytes, int32_t length, uintptr_t data) {
  if (fd < 1 || fd > 3) return kErrBadFileID;
  auto* c = reinterpret_cast<Captured*>(data);
  c->out[fd].append(bytes, length < 0 ? std::strlen(bytes) : static_cast<size_t>(length));
  return kOk;
}

std::vector<LibraryEntry> Captured::Table(int8_t eol_mode) {
  LibraryEntry marker{};
  std::strcpy(marker.name, "!testhost");
  LibraryEntry write = HookEntry("+write", &Write, eol_mode);
  // This is a raw address, so the object must stay in place while the table is registered.
  write.selector = reinterpret_cast<uintptr_t>(this);
  return {marker, write, LibraryEntry{}};
}

}  // namespace kvx::testing
