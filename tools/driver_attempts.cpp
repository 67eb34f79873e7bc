/*
 * Keeps a stack of open attempts, driven by the three hooks: Begin pushes a level, Rewind readies
 * the innermost one for another run, End pops it. Held messages move to the enclosing level as
 * each one ends and leave on stderr when none can hold them. The levels share a single kept block
 * state, guarded by state_kept_, so at most one open level owns it.
 */
#include "tools/driver_attempts.h"

#include <cstdio>
#include <cstring>

#include "app/store/zv_memory.h"

namespace kvx {

void DriverAttempts::Install(ZvMemoryBlock* block) {
  AttemptHooks* hooks = BlockAttemptHooks(block);
  if (hooks == nullptr) return;
  hooks->begin = &OnBegin;
  hooks->rewind = &OnRewind;
  hooks->end = &OnEnd;
  // The hooks hold a bare pointer to this object, which must outlive their use.
  hooks->argument = this;
}

void DriverAttempts::OnBegin(ZvMemoryBlock* block, bool whole_block, void* argument) {
  static_cast<DriverAttempts*>(argument)->Begin(block, whole_block);
}

bool DriverAttempts::OnRewind(ZvMemoryBlock* block, void* argument) {
  return static_cast<DriverAttempts*>(argument)->Rewind(block);
}

void DriverAttempts::OnEnd(bool run_again, void* argument) {
  static_cast<DriverAttempts*>(argument)->End(run_again);
}

bool DriverAttempts::Hold(const char* bytes, size_t length) {
  if (levels_.empty() || levels_.back().printed) return false;
  levels_.back().held.append(bytes, length);
  return true;
}

void DriverAttempts::ReleaseBeforeOutput() {
  // Outermost first: an enclosing level's text was held before the inner level began.
  for (Level& level : levels_) {
    if (!level.held.empty()) {
      std::fflush(stdout);
      std::fwrite(level.held.data(), 1, level.held.size(), stderr);
      if (written_ != nullptr) *written_ += level.held.size();
    }
    level.held.clear();
    // The mark pointed into the text just cleared; left as it was, the length End computes from it
    // would wrap around.
    level.rewound = 0;
    level.printed = true;
  }
}

void DriverAttempts::Begin(ZvMemoryBlock* block, bool whole_block) {
  Level level;
  // Only a block that can grow is ever rewound: one at its limit keeps
  // nothing, so a command costs no copy of the block there.
  level.whole_block = whole_block && !state_kept_ && CanGrow();
  // Such a level asked for a copy and got none, so Rewind must refuse it.
  level.unkept = whole_block && !level.whole_block;
  if (fileio_ != nullptr) level.writes_before = fileio_->writes;
  if (level.whole_block) {
    KeepBlock(block);
    state_kept_ = true;
    if (fileio_ != nullptr) level.files_before = OpenFileioSlots(fileio_);
  }
  levels_.push_back(std::move(level));
}

bool DriverAttempts::Rewind(ZvMemoryBlock* block) {
  if (levels_.empty()) return false;
  Level& level = levels_.back();
  if (level.printed || level.unkept || !CanGrow()) return false;
  // What went to a file would be written again.
  if (fileio_ != nullptr && fileio_->writes != level.writes_before) return false;
  if (level.whole_block) {
    // The layout is compared before anything is written, so a refusal here leaves the block as the
    // attempt left it.
    if (!PutBlockBack(block)) return false;
    if (fileio_ != nullptr) CloseFileioFilesExcept(fileio_, level.files_before);
  }
  // The level stays open and its text stays held; the mark separates what came before the rewind
  // from what follows. With 12 bytes held here and 5 added later, End passes on 5 when running
  // again, else all 17.
  level.rewound = level.held.size();
  return true;
}

void DriverAttempts::End(bool run_again) {
  if (levels_.empty()) return;
  Level level = std::move(levels_.back());
  // Popped before PassOn, so that Hold there sees the enclosing level and not this one.
  levels_.pop_back();
  if (level.whole_block) state_kept_ = false;
  const size_t from = run_again ? level.rewound : 0;
  PassOn(level.held.data() + from, level.held.size() - from);
}

void DriverAttempts::PassOn(const char* bytes, size_t length) {
  if (length == 0 || Hold(bytes, length)) return;
  std::fflush(stdout);
  std::fwrite(bytes, 1, length, stderr);
  if (written_ != nullptr) *written_ += length;
}

void DriverAttempts::KeepBlock(ZvMemoryBlock* block) {
  std::memcpy(state_.area_size, block->area_size, sizeof state_.area_size);
  size_t total = kZvHeaderBytes;
  for (int area = kAreaEngine + 1; area < kZvAreaCount; ++area) total += block->area_size[area];
  state_.bytes.resize(total);
  const auto* base = reinterpret_cast<const uint8_t*>(block);
  std::memcpy(state_.bytes.data(), base, kZvHeaderBytes);
  size_t at = kZvHeaderBytes;
  for (int area = kAreaEngine + 1; area < kZvAreaCount; ++area) {
    // The record list is kept up to its fill; the rest of it is free room.
    const size_t bytes = area == kAreaRecordList
                             ? 4 * static_cast<size_t>(block->record_words_used)
                             : block->area_size[area];
    std::memcpy(state_.bytes.data() + at, base + AreaOffset(block, area), bytes);
    // Steps by the full area size even when fewer bytes were copied, so that PutBlockBack finds
    // each area at the same place.
    at += block->area_size[area];
  }
  state_.engine.Take(BlockEngine(block), block->area_size[kAreaEngine]);
}

bool DriverAttempts::PutBlockBack(ZvMemoryBlock* block) {
  // A block that grew during the attempt (a handler it ran) has another
  // layout: what was kept no longer fits it.
  if (std::memcmp(state_.area_size, block->area_size, sizeof state_.area_size) != 0) return false;
  auto* base = reinterpret_cast<uint8_t*>(block);
  // The header goes back first, so the record list's fill read below is the kept one and matches
  // the bytes that were saved.
  std::memcpy(base, state_.bytes.data(), kZvHeaderBytes);
  size_t at = kZvHeaderBytes;
  for (int area = kAreaEngine + 1; area < kZvAreaCount; ++area) {
    const size_t bytes = area == kAreaRecordList
                             ? 4 * static_cast<size_t>(block->record_words_used)
                             : block->area_size[area];
    std::memcpy(base + AreaOffset(block, area), state_.bytes.data() + at, bytes);
    at += block->area_size[area];
  }
  state_.engine.Restore(BlockEngine(block));
  NoteBlockContentRestored(block);
  return true;
}

}  // namespace kvx
