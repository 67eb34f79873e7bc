/*
 * Measures or draws one formula, given as UTF-8 MathML or as TeX that is first converted to
 * MathML. A request with a box only receives the measurements; otherwise the root box is aligned
 * and drawn. Both run on a local reader with memory from the request's pool.
 */
#include "richtext/mathml/mathml_typeset.h"

#include "richtext/mathml/mathml_reader.h"
#include "richtext/tex/mathml_writer.h"
#include "richtext/tex/tex_converter.h"

namespace kvx {

int TypesetMathText(const MathTypesetRequest* request) {
  if (request == nullptr || request->text == nullptr || request->length <= 0) return 0;
  MathMLReader reader{};
  MathMLInit(&reader, 1);
  MathMLSetDeviceCallbacks(&reader, MeasureText, DrawTypesetText, DrawTypesetRule,
                           request->context);
  MathMLSetAllocator(&reader, AllocTypesetScratch, FreeTypesetScratch, request->context);
  const char* text = request->text;
  int32_t length = request->length;
  if (request->tex != 0) {
    // The MathML of TeX notation in half of what is left of the pool.
    TypesetCallbackContext* pool = request->context;
    // Rounded down to whole 8-byte cells: with 1001 bytes left, 496 are taken, room for 248 units.
    // The rest is left for the layout.
    const int64_t bytes = (int64_t{pool->poolCapacity} - pool->poolUsed) / 2 & ~int64_t{7};
    auto* work = static_cast<char16_t*>(AllocTypesetScratch(bytes, pool));
    if (work == nullptr) return kSaxNoMemory;
    const int32_t units = static_cast<int32_t>(bytes / 2);
    if (const int rc = ConvertTexToMathML(text, length, &ReadTex8, &WriteMathML, nullptr,
                                          kTexDefaultFlags, work, units);
        rc != kTexOk)
      return rc;
    if (const int rc = GetMathMLOutputUtf8(work, &text, &length); rc != kTexOk) return rc;
  }
  MathMetrics* root = nullptr;
  int rc = MathMLLayout(&reader, text, length, &root);
  if (rc == 0 && root != nullptr && request->box != nullptr) {
    request->box->descent = root->descent;
    request->box->ascent = root->ascent;
    request->box->width = root->width;
  } else if (rc == 0 && root != nullptr) {
    const uint32_t a = request->alignment;
    // With x 100 and width 40 the box starts at 100 for Left, 60 for Right and 80 otherwise.
    root->x = (a & TextAlignFlags::Left)    ? request->x
              : (a & TextAlignFlags::Right) ? request->x - root->width
                                            : request->x - root->width / 2;
    root->y = request->y;
    if (a & TextAlignFlags::Top)
      root->y -= root->ascent;
    else if (a & TextAlignFlags::Bottom)
      root->y -= root->descent;
    // Set only now, because MathMLLayout clears both switches.
    reader.showBoxes = request->switches;
    reader.showOrigins = request->switches;
    rc = MathMLDraw(&reader, text, length);
  }
  MathMLFree(&reader);
  return rc;
}

}  // namespace kvx
