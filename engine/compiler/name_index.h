// The compiler's lookup of variable names by hash: an index for one compile
// in the free data stack, or one for a workspace frame's names kept from
// compile to compile in memory the host lends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// The slot of the n-byte name in the first count entries of a variable-name
// table, -1 when it is not there. Looked up in the compile's hash index when
// one is set up, else by comparing every entry.
[[nodiscard]] int LookUpVariableName(EngineContext* ctx, const char* table, int count,
                                     const char* name, int n);

// Sets up the hash index for the compile's variable names (`names`, of
// which `given` are in use): the room's index when they are those of the
// current scope's workspace frame, else one in the far end of the free data
// stack (left out while the compile runs) when it may hold expected_names
// or more. The destructor gives the data-stack room back and restores the
// index it found.
class CompileNameIndexScope {
 public:
  CompileNameIndexScope(EngineContext* ctx, const char* names, int given, int expected_names);
  ~CompileNameIndexScope();
  CompileNameIndexScope(const CompileNameIndexScope&) = delete;
  CompileNameIndexScope& operator=(const CompileNameIndexScope&) = delete;

 private:
  EngineContext* ctx_;
  CompileNameIndex saved_;
  int32_t words_ = 0;
};

// Lends the context `bytes` of host memory (null or 0: none) for an index of
// a workspace frame's variable names that each compile in that scope takes
// up where the last one left it, so that text adding names one at a time
// (eval in a loop) does not compare each new name with all the others. The memory must stay
// valid while the context is used and serve no other context; pages that the
// index does not need are never touched. Memory only: nothing of it is saved.
void SetNameIndexRoom(EngineContext* ctx, void* room, size_t bytes);

// Address space for that index, reserved when made (pages take memory only
// once the index writes them) and released when it goes.
class NameIndexRoom {
 public:
  NameIndexRoom();
  ~NameIndexRoom();
  NameIndexRoom(const NameIndexRoom&) = delete;
  NameIndexRoom& operator=(const NameIndexRoom&) = delete;

  // Lends the room to the context; nothing when it could not be reserved.
  void LendTo(EngineContext* ctx) const;

 private:
  void* start_ = nullptr;
  size_t bytes_ = 0;
};

}  // namespace kvx
