#pragma once
// MS-DOS date and time (the layout ZIP entries use) and host time.
#include <cstdint>
#include <ctime>
#include <optional>

namespace plat {

// The fields of an MS-DOS date and time as they are stored, unchecked (a
// month 0 stays 0); seconds are the stored two-second count doubled.
struct DosDateTimeFields {
  unsigned Year, Month, Day, Hour, Minute, Second;
};
DosDateTimeFields SplitDosDateTime(std::uint16_t DosDate, std::uint16_t DosTime);
// The local time an MS-DOS date and time stand for; nothing when invalid
// (month 0 or above 12, day 0, hour above 23, ...).
std::optional<std::time_t> DosDateTimeToTime(std::uint16_t DosDate, std::uint16_t DosTime);
// The MS-DOS date (high 16 bits) and time (low 16 bits) of a local time.
std::uint32_t TimeToDosDateTime(std::time_t Time);

}  // namespace plat
