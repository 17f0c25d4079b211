// MS-DOS date and time, read as local time.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <utility>

#include "platform/dos_time.h"

namespace {

constexpr std::uint16_t Date(int y, int m, int d) { return static_cast<std::uint16_t>((y - 1980) << 9 | m << 5 | d); }
constexpr std::uint16_t Time(int h, int m, int s) { return static_cast<std::uint16_t>(h << 11 | m << 5 | s / 2); }

// Runs the test body in a fixed time zone and restores the old one.
class DosTime : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    FOld = tz != nullptr ? std::optional<std::string>(tz) : std::nullopt;
    ::setenv("TZ", "EST5", 1);
    ::tzset();
  }
  void TearDown() override {
    if (FOld) ::setenv("TZ", FOld->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }
  std::optional<std::string> FOld;
};

TEST_F(DosTime, IsReadAsLocalTime) {
  auto t = plat::DosDateTimeToTime(Date(2020, 1, 1), Time(0, 0, 0));
  ASSERT_TRUE(t);
  EXPECT_EQ(*t, 1577836800 + 5 * 3600);  // midnight UTC-5
}

TEST_F(DosTime, RoundTrips) {
  const std::pair<std::uint16_t, std::uint16_t> cases[] = {
      {Date(1980, 1, 1), Time(0, 0, 0)},   {Date(2000, 2, 29), Time(23, 59, 58)},
      {Date(1999, 12, 31), Time(12, 30, 4)}, {Date(2107, 12, 31), Time(23, 59, 58)},
  };
  for (auto [d, t] : cases) {
    auto time = plat::DosDateTimeToTime(d, t);
    ASSERT_TRUE(time) << d << " " << t;
    EXPECT_EQ(plat::TimeToDosDateTime(*time), static_cast<std::uint32_t>(d) << 16 | t);
  }
  // Odd seconds round down; times before 1980 become its first second.
  EXPECT_EQ(plat::TimeToDosDateTime(*plat::DosDateTimeToTime(Date(2001, 5, 6), Time(7, 8, 10)) + 1) & 0xFFFF,
            Time(7, 8, 10));
  EXPECT_EQ(plat::TimeToDosDateTime(0), static_cast<std::uint32_t>(Date(1980, 1, 1)) << 16);
}

TEST_F(DosTime, InvalidValuesGiveNothing) {
  const std::pair<std::uint16_t, std::uint16_t> cases[] = {
      {Date(2000, 0, 1), 0},  {Date(2000, 13, 1), 0}, {Date(2000, 1, 0), 0},
      {Date(2001, 2, 29), 0}, {Date(2000, 4, 31), 0}, {Date(2000, 1, 1), Time(24, 0, 0)},
      {Date(2000, 1, 1), Time(0, 60, 0)}, {Date(2000, 1, 1), 30},  // 60 seconds
  };
  for (auto [d, t] : cases) EXPECT_FALSE(plat::DosDateTimeToTime(d, t)) << d << " " << t;
}

}  // namespace

// In a zone with daylight saving time every half hour of the days around
// both changes, and of a summer and a winter day, reads as the C library's
// mktime reads it (the local time that does not exist and the one that
// occurs twice included).
TEST_F(DosTime, AgreesWithTheCLibraryAroundOffsetChanges) {
  ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  ::tzset();
  const std::pair<int, int> days[] = {{3, 30}, {3, 31}, {4, 1}, {7, 15}, {10, 26}, {10, 27}, {10, 28}, {12, 24}};
  for (auto [month, day] : days) {
    for (int half = 0; half < 48; ++half) {
      const int hour = half / 2, minute = (half % 2) * 30;
      std::tm tm{};
      tm.tm_year = 2024 - 1900;
      tm.tm_mon = month - 1;
      tm.tm_mday = day;
      tm.tm_hour = hour;
      tm.tm_min = minute;
      tm.tm_isdst = -1;
      const std::time_t want = std::mktime(&tm);
      auto got = plat::DosDateTimeToTime(Date(2024, month, day), Time(hour, minute, 0));
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, want) << month << "-" << day << " " << hour << ":" << minute;
    }
  }
}
