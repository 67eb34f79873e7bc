#include "richtext/mathml/mathml_typeset.h"

#include "richtext/mathml/mathml_reader.h"

namespace kvx {

int TypesetMathText(const MathTypesetRequest* request) {
  if (request == nullptr || request->text == nullptr || request->length <= 0) return 0;
  MathMLReader reader{};
  MathMLInit(&reader, 1);
  MathMLSetDeviceCallbacks(&reader, MeasureText, DrawTypesetText, DrawTypesetRule,
                           request->context);
  MathMLSetAllocator(&reader, AllocTypesetScratch, FreeTypesetScratch, request->context);
  MathMetrics* root = nullptr;
  int rc = MathMLLayout(&reader, request->text, request->length, &root);
  if (rc == 0 && root != nullptr) {
    const uint32_t a = request->alignment;
    root->x = (a & TextAlignFlags::Left)    ? request->x
              : (a & TextAlignFlags::Right) ? request->x - root->width
                                            : request->x - root->width / 2;
    root->y = request->y;
    if (a & TextAlignFlags::Top)
      root->y -= root->ascent;
    else if (a & TextAlignFlags::Bottom)
      root->y -= root->descent;
    reader.showBoxes = request->switches;
    reader.showOrigins = request->switches;
    rc = MathMLDraw(&reader, request->text, request->length);
  }
  MathMLFree(&reader);
  return rc;
}

}  // namespace kvx
