#include "engine/core/page_moves.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kvx {

void SetPageMoveMapping(EngineContext* ctx, void* start, size_t bytes) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(start);
  ctx->page_move_start = start != nullptr && bytes > 0 ? at : 0;
  ctx->page_move_end = ctx->page_move_start != 0 ? at + bytes : 0;
}

#if defined(__linux__)

#ifndef MREMAP_DONTUNMAP
#define MREMAP_DONTUNMAP 4
#endif
#ifndef MAP_FIXED_NOREPLACE
#define MAP_FIXED_NOREPLACE 0x100000
#endif

namespace {

void* SystemRemap(void* old_address, size_t old_size, size_t new_size, int flags,
                  void* new_address) {
  return mremap(old_address, old_size, new_size, flags, new_address);
}

std::atomic<PageRemapCall> g_remap{&SystemRemap};
// Set after an exchange failed: this process copies from then on.
std::atomic<bool> g_failed{false};
// Exchanges still allowed before the mappings are counted again; attempts
// to skip before counting again after the count refused.
std::atomic<int64_t> g_exchanges_left{0};
std::atomic<int64_t> g_skip{0};
std::atomic<uint64_t> g_exchanges{0};

// An exchange splits at most the destination's and the source's mappings
// at both ends and holds one parking mapping while it runs.
constexpr int64_t kMappingsPerExchange = 6;
constexpr int64_t kSkippedAfterRefusal = 64;

int64_t CountMappings() {
  const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char buf[4096];
  int64_t lines = 0;
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) {
    for (ssize_t i = 0; i < n; ++i) lines += buf[i] == '\n';
  }
  close(fd);
  return n < 0 ? -1 : lines;
}

// Exchanges keep the process's mappings below an eighth of its limit, so
// that allocations and libraries loaded later always find room.
int64_t MappingBound() {
  static const int64_t bound = [] {
    int64_t limit = 65530;
    const int fd = open("/proc/sys/vm/max_map_count", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      char buf[32] = {};
      const ssize_t n = read(fd, buf, sizeof buf - 1);
      if (n > 0) {
        const long long v = std::strtoll(buf, nullptr, 10);
        if (v > 0) limit = v;
      }
      close(fd);
    }
    return limit / 8;
  }();
  return bound;
}

bool TakeExchange() {
  if (g_failed.load(std::memory_order_relaxed)) return false;
  if (g_exchanges_left.fetch_sub(1, std::memory_order_relaxed) > 0) return true;
  if (g_skip.load(std::memory_order_relaxed) > 0) {
    g_skip.fetch_sub(1, std::memory_order_relaxed);
    return false;
  }
  const int64_t count = CountMappings();
  const int64_t room = count < 0 ? 0 : (MappingBound() - count) / kMappingsPerExchange;
  if (room <= 0) {
    g_exchanges_left.store(0, std::memory_order_relaxed);
    g_skip.store(kSkippedAfterRefusal, std::memory_order_relaxed);
    return false;
  }
  g_exchanges_left.store(room - 1, std::memory_order_relaxed);
  return true;
}

// Gives fresh zero pages to every page of [p, p + len) that has no mapping
// (a failed move may have unmapped its destination). False when that
// fails.
bool MapGaps(uint8_t* p, size_t len, size_t page) {
  if (msync(p, len, MS_ASYNC) == 0) return true;  // all mapped
  if (errno != ENOMEM) return false;
  constexpr int kFlags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
  if (len <= page)
    return mmap(p, len, PROT_READ | PROT_WRITE, kFlags | MAP_FIXED, -1, 0) == p;
  void* r = mmap(p, len, PROT_READ | PROT_WRITE, kFlags | MAP_FIXED_NOREPLACE, -1, 0);
  if (r == p) return true;  // none of it was mapped
  if (r != MAP_FAILED) munmap(r, len);  // placed elsewhere: no such flag here
  const size_t half = len / 2 / page * page;
  return MapGaps(p, half, page) && MapGaps(p + half, len - half, page);
}

void MapGapsOrDie(uint8_t* p, size_t len, size_t page) {
  if (!MapGaps(p, len, page)) std::abort();
}

// Exchanges the len bytes (whole granules) at dst and src, which lie in one
// private anonymous mapping. True when dst holds src's former content (src
// then holds anything); false when nothing but dst's content changed, to
// be overwritten by a copy.
//
// Each step moves with MREMAP_DONTUNMAP, so that a source range stays
// mapped (reading zeros); only a failed move may leave its destination
// unmapped. After a failed step the ranges are made whole and valid before
// returning, and the parking range is left alone (another thread may own
// whatever an unmapped part of it now holds).
bool ExchangePages(uint8_t* dst, uint8_t* src, size_t len, size_t granule, size_t page) {
  if (!TakeExchange()) return false;
  // The parking range starts on a granule too, so that every step moves
  // whole page tables.
  const size_t reserved = len + granule;
  void* room = mmap(nullptr, reserved, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (room == MAP_FAILED) return false;
  const uintptr_t room_at = reinterpret_cast<uintptr_t>(room);
  void* park = reinterpret_cast<void*>((room_at + granule - 1) / granule * granule);
  const PageRemapCall remap = g_remap.load(std::memory_order_relaxed);
  constexpr int kMove = MREMAP_MAYMOVE | MREMAP_FIXED | MREMAP_DONTUNMAP;
  // 1. The destination's pages are parked; it reads zeros.
  if (remap(dst, len, len, kMove, park) != park) {
    g_failed.store(true, std::memory_order_relaxed);
    MapGapsOrDie(dst, len, page);
    return false;
  }
  // 2. The value's pages go to the destination; the source reads zeros.
  if (remap(src, len, len, kMove, dst) != dst) {
    g_failed.store(true, std::memory_order_relaxed);
    // Each page of the value now lies in one of the two ranges, moved or
    // not, and the other reads zeros (or had no mapping, now zeros too).
    MapGapsOrDie(dst, len, page);
    MapGapsOrDie(src, len, page);
    auto* d = reinterpret_cast<uint64_t*>(dst);
    const auto* s = reinterpret_cast<const uint64_t*>(src);
    for (size_t i = 0; i < len / 8; ++i) d[i] |= s[i];
    return true;
  }
  // 3. The destination's old pages go to the source.
  if (remap(park, len, len, kMove, src) != src) {
    g_failed.store(true, std::memory_order_relaxed);
    MapGapsOrDie(src, len, page);
    return true;
  }
  munmap(room, reserved);
  g_exchanges.fetch_add(1, std::memory_order_relaxed);
  return true;
}

size_t PageSize() {
  static const size_t page = [] {
    const long p = sysconf(_SC_PAGESIZE);
    return p > 0 ? static_cast<size_t>(p) : size_t{4096};
  }();
  return page;
}

}  // namespace

size_t PageMoveGranule() {
  // What one page-table page maps: its entries are 8 bytes.
  static const size_t granule = PageSize() * (PageSize() / 8);
  return granule;
}

PageRemapCall SetPageRemapCall(PageRemapCall call) {
  g_failed.store(false, std::memory_order_relaxed);
  return g_remap.exchange(call != nullptr ? call : &SystemRemap);
}

uint64_t PageExchangeCount() { return g_exchanges.load(std::memory_order_relaxed); }

void CopyMovingPages(EngineContext* ctx, void* dst, const void* src, size_t bytes) {
  auto* d = static_cast<uint8_t*>(dst);
  auto* s = static_cast<uint8_t*>(const_cast<void*>(src));
  // Every variable store comes here: a small value is copied at once.
  if (!PageMovesAllowed(ctx, bytes)) {
    std::memcpy(d, s, bytes);
    return;
  }
  const uintptr_t da = reinterpret_cast<uintptr_t>(d), sa = reinterpret_cast<uintptr_t>(s);
  const size_t granule = PageMoveGranule();
  const bool inside = da >= ctx->page_move_start && sa >= ctx->page_move_start &&
                      da <= ctx->page_move_end && sa <= ctx->page_move_end &&
                      bytes <= ctx->page_move_end - da && bytes <= ctx->page_move_end - sa;
  if (!inside || (da - sa) % granule != 0) {
    std::memcpy(d, s, bytes);
    return;
  }
  // The whole granules strictly inside the destination.
  const size_t head = (granule - da % granule) % granule;
  const size_t whole = (bytes - head) / granule * granule;
  if (whole == 0 || !ExchangePages(d + head, s + head, whole, granule, PageSize())) {
    std::memcpy(d, s, bytes);
    return;
  }
  std::memcpy(d, s, head);
  std::memcpy(d + head + whole, s + head + whole, bytes - head - whole);
}

#else

size_t PageMoveGranule() { return 4096; }
PageRemapCall SetPageRemapCall(PageRemapCall) { return nullptr; }
uint64_t PageExchangeCount() { return 0; }
void CopyMovingPages(EngineContext*, void* dst, const void* src, size_t bytes) {
  std::memcpy(dst, src, bytes);
}

#endif

}  // namespace kvx
