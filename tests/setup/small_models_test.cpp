// The meter's value, the background's bands, the error text and the test of
// a display.
#include <gtest/gtest.h>

#include "setup/display.h"
#include "setup/error_text.h"
#include "setup/gradient.h"
#include "setup/progress_model.h"

TEST(ProgressModel, ClampsAndReportsOnlyChanges) {
  setup::TProgressModel M;
  EXPECT_EQ(M.Percent(), 0);
  EXPECT_EQ(M.Text(), "0%");
  struct Step {
    int Value;
    bool Changed;
    int Shown;
  };
  // The flag compares clamped values: 150 clamps to 100 and counts as a change from 45, but 100
  // and 255 both clamp to the 100 already shown and do not; -3 clamps to 0 and does.
  const Step Steps[] = {{45, true, 45}, {45, false, 45}, {150, true, 100}, {100, false, 100},
                        {255, false, 100}, {-3, true, 0}, {0, false, 0}, {1, true, 1}};
  for (const Step& S : Steps) {
    EXPECT_EQ(M.SetPercent(S.Value), S.Changed) << S.Value;
    EXPECT_EQ(M.Percent(), S.Shown) << S.Value;
  }
  M.SetPercent(45);
  EXPECT_EQ(M.Text(), "45%");
  // 45% of 335 is 150.75, so the expected 150 shows that the filled width is rounded down.
  EXPECT_EQ(M.FilledWidth(335), 150);
}

TEST(Gradient, BandsRunFromBlueToBlackRounded) {
  using setup::BandColour;
  using setup::TRgb;
  EXPECT_EQ(BandColour(0), (TRgb{0, 0, 255}));
  EXPECT_EQ(BandColour(255), (TRgb{0, 0, 0}));
  EXPECT_EQ(BandColour(1), (TRgb{0, 0, 254}));
  EXPECT_EQ(BandColour(128), (TRgb{0, 0, 127}));  // 255 - 128 exactly
  // Rounding shows with other end colours: 100 * 1 / 255 = 0.39 -> 0, 100 * 2 / 255 = 0.78 -> 1.
  EXPECT_EQ(BandColour(1, TRgb{0, 0, 0}, TRgb{100, 100, 100}).FR, 0);
  EXPECT_EQ(BandColour(2, TRgb{0, 0, 0}, TRgb{100, 100, 100}).FR, 1);
}

TEST(Gradient, RowsMapToBands) {
  // With 768 rows and 256 bands each band is 3 rows tall: band 1 starts at row 3, band 256 ends
  // the rows at 768, and row 4 lies in band 1.
  EXPECT_EQ(setup::BandTop(0, 768), 0);
  EXPECT_EQ(setup::BandTop(1, 768), 3);
  EXPECT_EQ(setup::BandTop(256, 768), 768);
  EXPECT_EQ(setup::BandOfRow(767, 768), 255);
  EXPECT_EQ(setup::BandOfRow(4, 768), 1);
  // Fewer rows than bands: some bands get no row, none is out of range.
  EXPECT_EQ(setup::BandOfRow(99, 100), 255);
  // With 100 rows, row 0 already maps to band 2, so the first bands are skipped while the last row
  // still lands on band 255.
  EXPECT_EQ(setup::BandOfRow(0, 100), 2);
}

TEST(ErrorText, AppendsAFullStopOnlyWhenMissing) {
  EXPECT_EQ(setup::ErrorMessageText("Directory does not exist"), "Directory does not exist.");
  EXPECT_EQ(setup::ErrorMessageText("Cannot open file C:\\x."), "Cannot open file C:\\x.");
  // Only a full stop counts as an ending; a question mark still gets one appended.
  EXPECT_EQ(setup::ErrorMessageText("Is it?"), "Is it?.");
}

TEST(Display, SessionsCountQtsInvisiblePlatformsDoNot) {
  struct Case {
    const char* Name;
    setup::TDisplayEnvironment Environment;  // DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM, -platform
    bool Display;
  };
  // A platform list is judged by its first choice and options after a colon are ignored; offscreen
  // and minimal hide even a running session, and an explicit -platform overrides QT_QPA_PLATFORM
  // in both directions.
  const Case Cases[] = {
      {"nothing", {}, false},
      {"X11", {":0", "", "", ""}, true},
      {"Wayland alone", {"", "wayland-0", "", ""}, true},
      {"a platform by name", {"", "", "vnc", ""}, true},
      {"a list, first choice", {"", "", "wayland;xcb", ""}, true},
      {"offscreen on X11", {":0", "", "offscreen", ""}, false},
      {"offscreen with options", {"", "wayland-0", "offscreen:fontengine=freetype", ""}, false},
      {"minimal", {":0", "", "minimal", ""}, false},
      {"-platform offscreen wins", {":0", "", "xcb", "offscreen"}, false},
      {"-platform wayland wins", {"", "", "offscreen", "wayland"}, true},
  };
  for (const Case& C : Cases) EXPECT_EQ(setup::HaveDisplay(C.Environment), C.Display) << C.Name;
}
