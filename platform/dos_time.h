#pragma once
// MS-DOS date and time (the layout ZIP entries use) and host time.
#include <cstdint>
#include <ctime>
#include <optional>

namespace plat {

// The local time an MS-DOS date and time stand for; nothing when invalid
// (month 0 or above 12, day 0, hour above 23, ...).
std::optional<std::time_t> DosDateTimeToTime(std::uint16_t DosDate, std::uint16_t DosTime);
// The MS-DOS date (high 16 bits) and time (low 16 bits) of a local time.
std::uint32_t TimeToDosDateTime(std::time_t Time);

}  // namespace plat
