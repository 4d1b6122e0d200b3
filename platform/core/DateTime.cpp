#include "platform/core/DateTime.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "platform/core/Exceptions.h"

namespace {
bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return (m == 2 && IsLeap(y)) ? 29 : days[m - 1];
}

// Days from 1 January 1970 of a civil date (proleptic Gregorian calendar).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}

// 30 December 1899, day 0 of the framework's TDateTime, counted from 1970.
const int64_t kDateTimeEpochDays = DaysFromCivil(1899, 12, 30);

}  // namespace

void SplitDosDateTime(int32_t dos, int& year, int& month, int& day, int& hour, int& minute, int& second) {
    const uint32_t v = static_cast<uint32_t>(dos);
    const uint32_t date = v >> 16, time = v & 0xFFFF;
    year = static_cast<int>(date >> 9) + 1980;
    month = static_cast<int>((date >> 5) & 0x0F);
    day = static_cast<int>(date & 0x1F);
    hour = static_cast<int>(time >> 11);
    minute = static_cast<int>((time >> 5) & 0x3F);
    second = static_cast<int>((time & 0x1F) * 2);
}

int32_t PackDosDateTime(int year, int month, int day, int hour, int minute, int second) {
    const uint32_t date = uint32_t(day) | (uint32_t(month) << 5) | (uint32_t(year - 1980) << 9);
    const uint32_t time = uint32_t(second / 2) | (uint32_t(minute) << 5) | (uint32_t(hour) << 11);
    return static_cast<int32_t>((date << 16) | time);
}

bool TryEncodeDate(int year, int month, int day, TDateTime& out) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return false;
    out = static_cast<double>(DaysFromCivil(year, unsigned(month), unsigned(day)) - kDateTimeEpochDays);
    return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& out) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 ||
        msec > 999)
        return false;
    out = (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / 86400000.0;
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime r;
    if (!TryEncodeDate(year, month, day, r)) throw EConvertError("Invalid argument to date encode");
    return r;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
    TDateTime r;
    if (!TryEncodeTime(hour, minute, second, msec, r)) throw EConvertError("Invalid argument to time encode");
    return r;
}

bool TryFileDateToDateTime(int32_t dosDateTime, TDateTime& out) {
    int y, mo, d, h, mi, s;
    SplitDosDateTime(dosDateTime, y, mo, d, h, mi, s);
    TDateTime date, time;
    if (!TryEncodeDate(y, mo, d, date) || !TryEncodeTime(h, mi, s, 0, time)) return false;
    out = date + time;
    return true;
}

TDateTime FileDateToDateTime(int32_t dosDateTime) {
    int y, mo, d, h, mi, s;
    SplitDosDateTime(dosDateTime, y, mo, d, h, mi, s);
    return EncodeDate(y, mo, d) + EncodeTime(h, mi, s, 0);
}

int32_t DateTimeToFileDate(TDateTime value) {
    const double days = std::floor(value);
    int y, m, d;
    CivilFromDays(static_cast<int64_t>(days) + kDateTimeEpochDays, y, m, d);
    if (y < 1980 || y > 2107) return 0;
    int64_t ms = static_cast<int64_t>(std::llround((value - days) * 86400000.0));
    if (ms >= 86400000) ms = 86399999;
    const int h = static_cast<int>(ms / 3600000), mi = static_cast<int>(ms / 60000 % 60),
              s = static_cast<int>(ms / 1000 % 60);
    return PackDosDateTime(y, m, d, h, mi, s);
}

int32_t UnixToDosDateTime(int64_t unixSeconds) {
    const time_t t = static_cast<time_t>(unixSeconds);
    struct tm tm {};
    if (localtime_r(&t, &tm) == nullptr) return PackDosDateTime(1980, 1, 1, 0, 0, 0);
    const int year = tm.tm_year + 1900;
    // DOS dates cover 1980 to 2107; times outside are pinned to the nearest end.
    if (year < 1980) return PackDosDateTime(1980, 1, 1, 0, 0, 0);
    if (year > 2107) return PackDosDateTime(2107, 12, 31, 23, 59, 58);
    return PackDosDateTime(year, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

namespace {
long UtcOffsetAt(int64_t unixSeconds) {
    const time_t t = static_cast<time_t>(unixSeconds);
    struct tm tm {};
    return localtime_r(&t, &tm) ? tm.tm_gmtoff : 0;
}
}  // namespace

// Local time to Unix time without mktime, which looks at the zone file again
// on every call (one system call per extracted file). The offsets in force a
// day before and a day after the wall time bracket any change of offset near
// it; each is tried and kept when the instant it gives has that offset.
// Around a change the rule is:
//   - a time of the repeated hour (the clocks go back) is its first
//     occurrence, in daylight time: the earlier of the two instants;
//   - a time of the skipped hour (the clocks go forward) is read with the
//     offset in force before the change, so it lands as far past the change
//     as it lies past the start of the gap: 02:30 becomes 03:30.
// Both hold east and west of Greenwich alike, which mktime does not promise.
int64_t DosDateTimeToUnix(int32_t dosDateTime) {
    int y, mo, d, h, mi, s;
    SplitDosDateTime(dosDateTime, y, mo, d, h, mi, s);
    const int64_t asUtc = DaysFromCivil(y, unsigned(mo), unsigned(d)) * 86400 + h * 3600 + mi * 60 + s;
    const long before = UtcOffsetAt(asUtc - 86400), after = UtcOffsetAt(asUtc + 86400);
    const int64_t early = asUtc - before;
    if (before == after) return early;
    const int64_t late = asUtc - after;
    const bool earlyFits = UtcOffsetAt(early) == before, lateFits = UtcOffsetAt(late) == after;
    if (earlyFits && lateFits) return std::min(early, late);
    return lateFits && !earlyFits ? late : early;
}
