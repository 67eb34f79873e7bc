#include "graphics/commands/style_record.h"

namespace kvx {

void InitStyleRecord(StyleRecord* record) {
  record->lineWidth = 0;
  record->markerSize = 0;
  record->lineStyle = kLineSolid;
  record->marker = 0;
  record->flags = StyleFlags::DefaultColors;
  record->reserved = 0;
  record->color = kColorBlack;
  record->fillColor = kColorBlack;
  record->markerEdgeColor = kColorBlack;
  record->markerFaceColor = kColorWhite;
}

}  // namespace kvx
