// Conversion between Gregorian calendar dates with a time of day and Julian
// dates (days counted from noon of 24 November -4713, astronomical years,
// no switch to the Julian calendar).
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// Day number of a calendar date by the Fliegel-Van Flandern formula with
// truncating division; month and day carry over outside their ranges.
int64_t CalendarDayNumber(int64_t year, int64_t month, int64_t day);

struct CalendarDate {
  int64_t year, month, day;
};
// The calendar date of a day number (the inverse formula).
CalendarDate CalendarFromDayNumber(int64_t day_number);

// cal2julian([y m d h mi s]) or cal2julian(y, m [, d, h, mi, s]): the Julian date.
[[nodiscard]] int BuiltinCal2julian(EngineContext* ctx, int nargin, int nargout,
                                    uintptr_t selector);
// julian2cal(jd): [y m d h mi s] as a row, or as up to six separate outputs.
[[nodiscard]] int BuiltinJulian2cal(EngineContext* ctx, int nargin, int nargout,
                                    uintptr_t selector);

}  // namespace kvx
