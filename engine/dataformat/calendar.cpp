/*
 * Converts calendar dates with a time of day to Julian dates and back for two built-ins. Both
 * directions pass through a whole day number: cal2julian collects its fields, calls
 * CalendarDayNumber and adds the time as a fraction of a day, while julian2cal splits off the day
 * number and hands it to CalendarFromDayNumber. No state is kept between calls.
 */
#include "engine/dataformat/calendar.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "engine/core/arg_signature.h"
#include "engine/core/error_codes.h"
#include "engine/core/value_access.h"

namespace kvx {

namespace {

constexpr double kSecondsPerDay = 86400.0;
constexpr int kCalendarFields = 6;

// The day number stands for noon, so midnight lies half a day earlier: day 2451545 at 12:00 gives
// 2451545 - 0.5 + 0.5 = 2451545.0.
double JulianDate(int64_t jdn, int64_t hour, int64_t minute, double second) {
  return static_cast<double>(jdn) - 0.5 +
         (static_cast<double>(hour) + (static_cast<double>(minute) + second / 60.0) / 60.0) / 24.0;
}

// A separate whole field: 104 unless it holds exactly one element.
int PopField(EngineContext* ctx, int32_t* out) {
  int64_t count = 1;
  DimsOut dims;
  dims.count = &count;
  if (GetDims(ctx, 0, dims) == kOk && count != 1) return kErrNonScalarArg;
  return PopIntScalar(ctx, false, out);
}

}  // namespace

// The whole fields are 32-bit values and the day numbers fit 32 bits; in 64
// bits no intermediate value of the two formulas can overflow.
int64_t CalendarDayNumber(int64_t year, int64_t month, int64_t day) {
  // Truncation makes a -1 for January and February and 0 for March to December, so the formula's
  // year starts in March; 1 January 2000 gives 2451545.
  const int64_t a = (month - 14) / 12;
  const int64_t b = year + 4800 + a;
  return 1461 * b / 4 + 367 * (month - 2 - 12 * a) / 12 - 3 * ((b + 100) / 100) / 4 + day - 32075;
}

CalendarDate CalendarFromDayNumber(int64_t j) {
  int64_t l = j + 68569;
  const int64_t n = 4 * l / 146097;
  l = l - (146097 * n + 3) / 4;
  const int64_t i = 4000 * (l + 1) / 1461001;
  l = l - 1461 * i / 4 + 31;
  const int64_t k = 80 * l / 2447;
  CalendarDate date;
  date.day = l - 2447 * k / 80;
  // k counts months with March as 1, so 11 and 12 are January and February; l is then 1 and
  // carries them into the next year.
  l = k / 11;
  date.month = k + 2 - 12 * l;
  date.year = 100 * (n - 49) + i + l;
  return date;
}

int BuiltinCal2julian(EngineContext* ctx, int nargin, int, uintptr_t) {
  if (int rc = CheckArgs(ctx, nargin, nullptr)) return rc;
  // Fields left out keep these defaults: cal2julian(2000, 1) means midnight of 1 January and gives
  // 2451544.5.
  int64_t field[5] = {0, 0, 1, 0, 0};
  double second = 0;
  if (nargin == 1) {
    int32_t rows = 0, cols = 0;
    double* re = nullptr;
    if (int rc = PopMatrix(ctx, &rows, &cols, &re, nullptr)) return rc;
    const int64_t count = int64_t{rows} * cols;
    if (count < 3 || count > kCalendarFields) return kErrBadSize;
    for (int64_t k = 0; k < count && k < 5; ++k) {
      // Truncated without a check of their fraction; values a 32-bit field
      // cannot hold are refused.
      if (!(std::fabs(re[k]) < 2147483648.0)) return kErrOutOfRangeArg;
      field[k] = static_cast<int64_t>(re[k]);
    }
    if (count == kCalendarFields) second = re[5];
  } else {
    if (nargin == kCalendarFields) {
      if (int rc = PopRealScalar(ctx, &second)) return rc;
    }
    // Arguments come off the stack last first, so the seconds must be popped before this loop.
    for (int k = std::min(nargin, 5) - 1; k >= 0; --k) {
      int32_t v = 0;
      if (int rc = PopField(ctx, &v)) return rc;
      field[k] = v;
    }
  }
  const int64_t jdn = CalendarDayNumber(field[0], field[1], field[2]);
  return PushReal(ctx, JulianDate(jdn, field[3], field[4], second));
}

int BuiltinJulian2cal(EngineContext* ctx, int, int nargout, uintptr_t) {
  double jd = 0;
  if (int rc = PopRealScalar(ctx, &jd)) return rc == kErrWrongType ? kErrWrongType46 : rc;
  // Days change at midnight, where jd ends in .5: 2451545.25 gives day 2451545 and s = 0.75 *
  // 86400 = 64800, which is 18:00.
  const double day = std::floor(jd + 0.5);
  // The negated test refuses NaN too, before the cast to an integer.
  if (!(day >= INT32_MIN && day <= INT32_MAX)) return kErrOutOfRangeArg;
  const int64_t j = static_cast<int64_t>(day);
  const double s = (jd - day + 0.5) * kSecondsPerDay;
  const double hour = std::floor(s / 3600.0);
  const double minute = std::floor(std::fmod(s / 60.0, 60.0));
  const double second = std::floor(std::fmod(s, 60.0) * 10000.0 + 0.5) * 0.0001;
  const CalendarDate date = CalendarFromDayNumber(j);
  const double values[kCalendarFields] = {static_cast<double>(date.year),
                                          static_cast<double>(date.month),
                                          static_cast<double>(date.day), hour, minute, second};
  if (nargout <= 1) {
    double* re = nullptr;
    if (int rc = PushMatrix(ctx, 1, kCalendarFields, &re, nullptr)) return rc;
    for (int k = 0; k < kCalendarFields; ++k) re[k] = values[k];
    return kOk;
  }
  // Pushed in reverse, so the year ends on top as the first output.
  for (int k = std::min(nargout, kCalendarFields) - 1; k >= 0; --k)
    if (int rc = PushReal(ctx, values[k])) return rc;
  return kOk;
}

}  // namespace kvx
