// MS-DOS date and time: date = (year - 1980) << 9 | month << 5 | day,
// time = hour << 11 | minute << 5 | seconds / 2, both read as local time.
#include "platform/dos_time.h"

#include <cstdint>
#include <ctime>
#include <optional>

namespace plat {
namespace {

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// The offset from UTC in force at T; nothing when T cannot be converted.
std::optional<long> OffsetAt(std::time_t T) {
  std::tm tm{};
  if (localtime_r(&T, &tm) == nullptr) return std::nullopt;
  return tm.tm_gmtoff;
}

// The time a valid local time stands for when the zone's offset from UTC is
// the same a day before it, a day after it and at the answer, which then is
// the only one; nothing otherwise, and mktime decides. mktime reads the
// zone's file again on every call, which costs a file system call for every
// file stamped; the zone read once is used here (a program that changes TZ
// calls tzset, as the C library asks of it).
std::optional<std::time_t> LocalTimeAwayFromChanges(const std::tm& Local) {
  constexpr std::time_t kDay = 24 * 3600;
  std::tm fields = Local;
  const std::time_t asUtc = timegm(&fields);
  const std::optional<long> offset = OffsetAt(asUtc);
  if (!offset || OffsetAt(asUtc - kDay) != offset || OffsetAt(asUtc + kDay) != offset) return std::nullopt;
  const std::time_t t = asUtc - *offset;
  if (OffsetAt(t) != offset) return std::nullopt;
  return t;
}

}  // namespace

DosDateTimeFields SplitDosDateTime(std::uint16_t DosDate, std::uint16_t DosTime) {
  return {1980u + (DosDate >> 9u), (DosDate >> 5u) & 0x0Fu, DosDate & 0x1Fu,
          static_cast<unsigned>(DosTime >> 11u), (DosTime >> 5u) & 0x3Fu, (DosTime & 0x1Fu) * 2u};
}

std::optional<std::time_t> DosDateTimeToTime(std::uint16_t DosDate, std::uint16_t DosTime) {
  const DosDateTimeFields F = SplitDosDateTime(DosDate, DosTime);
  const int year = static_cast<int>(F.Year), month = static_cast<int>(F.Month), day = static_cast<int>(F.Day);
  const int hour = static_cast<int>(F.Hour), minute = static_cast<int>(F.Minute), second = static_cast<int>(F.Second);
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 || minute > 59 ||
      second > 59)
    return std::nullopt;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  if (std::optional<std::time_t> t = LocalTimeAwayFromChanges(tm)) return t;
  tm.tm_isdst = -1;  // let the time zone rules decide
  std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  return t;
}

std::uint32_t TimeToDosDateTime(std::time_t Time) {
  std::tm tm{};
  if (localtime_r(&Time, &tm) == nullptr) return (1u << 5 | 1u) << 16;
  int year = tm.tm_year + 1900;
  // Outside what the layout can hold: the nearest value it can.
  if (year < 1980) return (1u << 5 | 1u) << 16;  // 1980-01-01 00:00:00
  if (year > 2107) return ((127u << 9 | 12u << 5 | 31u) << 16) | (23u << 11 | 59u << 5 | 29u);
  std::uint32_t date = static_cast<std::uint32_t>((year - 1980) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
  int sec = tm.tm_sec > 59 ? 59 : tm.tm_sec;  // a leap second
  std::uint32_t time = static_cast<std::uint32_t>(tm.tm_hour << 11 | tm.tm_min << 5 | sec / 2);
  return date << 16 | time;
}

}  // namespace plat
