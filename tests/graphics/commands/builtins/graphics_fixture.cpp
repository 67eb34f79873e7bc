/*
 * Copies the elements of a display list without their style cells, so that tests can compare
 * headers and data alone.
 */
#include "graphics_fixture.h"

#include "graphics/commands/display_list.h"

namespace kvx::testing {

std::vector<double> GraphicsFixture::DataCells(size_t skip) {
  const std::vector<double> all = Cells();
  std::vector<double> out;
  size_t pos = skip;
  while (pos + kElementHeaderCells <= all.size()) {
    const int32_t kind = static_cast<int32_t>(all[pos]);
    const size_t length = static_cast<size_t>(all[pos + 3]);
    const size_t style = static_cast<size_t>(ElementStyleCells(kind));
    // The copied length, all[pos + 3], still counts the style cells that the next loop leaves out.
    for (size_t k = 0; k < kElementHeaderCells; ++k) out.push_back(all[pos + k]);
    for (size_t k = kElementHeaderCells + style; k < kElementHeaderCells + length && pos + k < all.size();
         ++k)
      out.push_back(all[pos + k]);
    pos += kElementHeaderCells + length;
  }
  return out;
}

}  // namespace kvx::testing
