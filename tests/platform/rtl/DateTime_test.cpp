/*
 * Checks conversions between calendar fields, day numbers and texts. A date-time here is one
 * number: its whole part counts days from 1899-12-30 and its fraction is the time of day. The
 * first tests pin EncodeDate, EncodeTime and their decoders to fixed numbers, and the later ones
 * build inputs and expected values with those two functions, so an error there shows further down
 * too. Calls without a TFormatSettings rely on the default month/day/year formats. Checks that
 * read the clock compare with bounds or with CurrentYear.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "SysUtils.h"

TEST(DateTime, EncodeDecodeTable) {
  // dow counts from 1 for Sunday to 7 for Saturday. Day 2 is 1900-01-01, so 1900-03-01 is 2 + 31 +
  // 28 = 61: the year 1900 has no 29 February. The rows of year 1 and year 9999 are the ends of
  // the valid range.
  struct Case { Word y, m, d; double serial; Integer dow; } cases[] = {
      {1899, 12, 30, 0, 7}, {1899, 12, 31, 1, 1}, {1900, 1, 1, 2, 2}, {1899, 12, 29, -1, 6},
      {1900, 3, 1, 61, 5}, {2000, 2, 29, 36585, 3}, {2026, 12, 15, 46371, 3}, {1, 1, 1, -693593, 2},
      {9999, 12, 31, 2958465, 6}, {1752, 9, 14, -53797, 5},
  };
  for (auto c : cases) {
    EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.serial) << c.y << "-" << c.m << "-" << c.d;
    Word y, m, d;
    DecodeDate(c.serial, y, m, d);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(m, c.m);
    EXPECT_EQ(d, c.d);
    EXPECT_EQ(DayOfWeek(c.serial), c.dow) << c.serial;
  }
  TDateTime dt;
  EXPECT_FALSE(TryEncodeDate(2023, 2, 29, dt));
  EXPECT_FALSE(TryEncodeDate(0, 1, 1, dt));
  EXPECT_FALSE(TryEncodeDate(2000, 13, 1, dt));
  EXPECT_FALSE(TryEncodeDate(2000, 1, 0, dt));
  try {
    EncodeDate(2023, 2, 29);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message, "Invalid argument to date encode");
  }
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_TRUE(IsLeapYear(2024));
  EXPECT_EQ(DaysInAMonth(2024, 2), 29);
}

TEST(DateTime, TimesAndNegativeDates) {
  EXPECT_DOUBLE_EQ(EncodeTime(6, 0, 0, 0), 0.25);
  EXPECT_DOUBLE_EQ(EncodeTime(12, 30, 15, 500), (12 * 3600 + 30 * 60 + 15.5) / 86400);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  TDateTime t;
  EXPECT_FALSE(TryEncodeTime(1, 60, 0, 0, t));
  // Day and time are taken apart before the sign matters: -1.25 has day -1 and time 0.25, which is
  // 06:00 on 1899-12-29, not 18:00 on 1899-12-28. 0.99999999999 is under a microsecond short of
  // midnight, so both decoders must round alike or the date would lag a day behind the time 00:00.
  struct Case { double v; Word y, m, d, h, n, s, ms; } cases[] = {
      {-1.25, 1899, 12, 29, 6, 0, 0, 0},   // the fraction's absolute value is the time
      {-0.5, 1899, 12, 30, 12, 0, 0, 0},
      {1.75, 1899, 12, 31, 18, 0, 0, 0},
      {0.99999999999, 1899, 12, 31, 0, 0, 0, 0},  // rounds into the next day
      {36585.5 + 1.0 / 86400000, 2000, 2, 29, 12, 0, 0, 1},
  };
  for (auto c : cases) {
    Word y, m, d, h, n, s, ms;
    DecodeDate(c.v, y, m, d);
    DecodeTime(c.v, h, n, s, ms);
    EXPECT_EQ((std::array<Word, 7>{y, m, d, h, n, s, ms}), (std::array<Word, 7>{c.y, c.m, c.d, c.h, c.n, c.s, c.ms})) << c.v;
  }
  // A negative day takes the time away from zero: -1 and 0.25 give -1.25, not -0.75.
  EXPECT_DOUBLE_EQ(ComposeDateTime(-1, 0.25), -1.25);
  EXPECT_DOUBLE_EQ(ComposeDateTime(2, 0.25), 2.25);
  TTimeStamp ts = DateTimeToTimeStamp(-1.25);
  EXPECT_EQ(ts.Date, DateDelta - 1);
  EXPECT_EQ(ts.Time, 6 * 3600000);
  EXPECT_DOUBLE_EQ(TimeStampToDateTime(ts), -1.25);
  Word h, n, s, ms;
  EXPECT_THROW(DecodeTime(NAN, h, n, s, ms), EInvalidOp);
  EXPECT_THROW(FormatDateTime("yyyy", 1e7), EConvertError);
}

TEST(DateTime, IncMonthAndNow) {
  // 31 January has no counterpart in February, so the day is cut to the month's last, 29 in the
  // leap year 2024.
  EXPECT_EQ(IncMonth(EncodeDate(2024, 1, 31), 1), EncodeDate(2024, 2, 29));
  EXPECT_EQ(IncMonth(EncodeDate(2024, 3, 15), -3), EncodeDate(2023, 12, 15));
  EXPECT_DOUBLE_EQ(IncMonth(EncodeDate(2024, 1, 1) + 0.5, 12), EncodeDate(2025, 1, 1) + 0.5);
  TDateTime now = Now();
  EXPECT_GT(now, EncodeDate(2020, 1, 1));
  // Midnight may pass between the two clock reads, hence the extra day.
  EXPECT_LE(Date(), now + 1);
  EXPECT_GE(Time(), 0);
  EXPECT_LT(Time(), 1);
}

TEST(DateTime, FormatDateTimeLetters) {
  TDateTime dt = EncodeDate(2026, 3, 5) + EncodeTime(14, 7, 9, 45);
  // The sample is Thursday 2026-03-05 14:07:09.045. An am/pm mark turns hour 14 into 2, and the
  // output keeps the mark's letter case; an unclosed quote runs to the end, and an empty format
  // acts like c.
  struct Case { const char* fmt; const char* want; } cases[] = {
      {"d dd ddd dddd", "5 05 Thu Thursday"},
      {"m mm mmm mmmm", "3 03 Mar March"},
      {"yy yyyy y", "26 2026 26"},
      {"h hh n nn s ss z zzz", "14 14 7 07 9 09 45 045"},
      {"hh:mm:ss", "14:07:09"},        // m after h is the minute
      {"h:m", "14:7"},
      {"mm/dd/yyyy", "03/05/2026"},
      {"yyyy-mm-dd\"T\"hh:nn:ss", "2026-03-05T14:07:09"},
      {"h:nn am/pm", "2:07 pm"},
      {"h:nn AM/PM", "2:07 PM"},
      {"h:nn a/p", "2:07 p"},
      {"hh:nn ampm", "02:07 PM"},
      {"'d' \"m\" 'unclosed", "d m unclosed"},
      {"ddddd", "3/5/2026"},
      {"dddddd", "Thursday, March 5, 2026"},
      {"t", "2:07 PM"},
      {"tt", "2:07:09 PM"},
      {"c", "3/5/2026 2:07:09 PM"},
      {"", "3/5/2026 2:07:09 PM"},
      {"x q!", "x q!"},
  };
  for (auto c : cases) EXPECT_EQ(FormatDateTime(c.fmt, dt), c.want) << c.fmt;
  EXPECT_EQ(FormatDateTime("h am/pm", EncodeTime(0, 30, 0, 0)), "12 am");
  EXPECT_EQ(FormatDateTime("h am/pm", EncodeTime(12, 30, 0, 0)), "12 pm");
  EXPECT_EQ(DateTimeToStr(EncodeDate(2026, 3, 5)), "3/5/2026");  // midnight: no time
  EXPECT_EQ(DateToStr(dt), "3/5/2026");
  EXPECT_EQ(TimeToStr(dt), "2:07:09 PM");
  TFormatSettings fs;
  fs.ShortDateFormat = "dd.mm.yyyy";
  fs.DateSeparator = '.';
  fs.LongTimeFormat = "hh:nn:ss";
  EXPECT_EQ(DateTimeToStr(dt, fs), "05.03.2026 14:07:09");
  // The slash stands for DateSeparator, so it comes out as a dot.
  EXPECT_EQ(FormatDateTime("dd/mm", dt, fs), "05.03");
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn", -1.25), "1899-12-29 06:00");
}

TEST(DateTime, ParseRoundTrips) {
  // No milliseconds here: the default text stops at seconds, so they would be lost and the exact
  // comparison after the round trip would fail.
  TDateTime dt = EncodeDate(2026, 3, 5) + EncodeTime(14, 7, 9, 0);
  EXPECT_EQ(StrToDateTime(DateTimeToStr(dt)), dt);
  EXPECT_EQ(StrToDate(DateToStr(dt)), EncodeDate(2026, 3, 5));
  EXPECT_DOUBLE_EQ(StrToTime(TimeToStr(dt)), EncodeTime(14, 7, 9, 0));
  struct Case { const char* s; double want; } times[] = {
      {"14:07", EncodeTime(14, 7, 0, 0)}, {"2:07 PM", EncodeTime(14, 7, 0, 0)}, {"12:00 AM", 0},
      {"12:30:15.5", EncodeTime(12, 30, 15, 500)}, {"3 pm", EncodeTime(15, 0, 0, 0)},
      {"PM 3:15", EncodeTime(15, 15, 0, 0)},
  };
  for (auto c : times) EXPECT_DOUBLE_EQ(StrToTime(c.s), c.want) << c.s;
  // A lone hour needs an am/pm mark, so 14 fails where 3 pm passes, and with a mark hour 13 is out
  // of range.
  const char* badTimes[] = {"", "14", "25:00", "13:00 PM", "1:2:3:4", "12:60", "x"};
  for (auto s : badTimes) {
    TDateTime t;
    EXPECT_FALSE(TryStrToTime(s, t)) << s;
  }
  try {
    StrToDate("2/30/2024");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message, "'2/30/2024' is not a valid date");
  }
  EXPECT_THROW(StrToTime("25:00"), EConvertError);
  EXPECT_THROW(StrToDateTime("3/5/2026 junk"), EConvertError);
  EXPECT_EQ(StrToDate(" 12/31/1999 "), EncodeDate(1999, 12, 31));
  Word y, m, d;
  DecodeDate(StrToDate("7/4"), y, m, d);  // the year left out: this year
  EXPECT_EQ(y, CurrentYear());
  EXPECT_EQ(m, 7);
  TFormatSettings fs;
  fs.ShortDateFormat = "yyyy-mm-dd";
  fs.DateSeparator = '-';
  EXPECT_EQ(StrToDate("2001-02-03", fs), EncodeDate(2001, 2, 3));
  EXPECT_EQ(StrToDateTime("2001-02-03 04:05", fs), EncodeDate(2001, 2, 3) + EncodeTime(4, 5, 0, 0));
  fs.TwoDigitYearCenturyWindow = 0;  // two-digit years in this century
  DecodeDate(StrToDate("01-02-03", fs), y, m, d);
  // In 2026 this is 20 * 100 + 1 = 2001.
  EXPECT_EQ(y, CurrentYear() / 100 * 100 + 1);
  EXPECT_EQ(StrToDateDef("nope", 5), 5);
  EXPECT_DOUBLE_EQ(StrToDateTime("12:30"), 0.5 + 30.0 / 1440);
}

TEST(DateTime, FloatToDateTimeRange) {
  EXPECT_EQ(FloatToDateTime(36585.25), 36585.25);
  EXPECT_EQ(FloatToDateTime(-693593.5), -693593.5);  // 0001-01-01 12:00
  // Day 2958465 is valid up to its last fraction, and 2958466 is the first value past the range.
  EXPECT_EQ(FloatToDateTime(2958465.999), 2958465.999);
  TDateTime dt;
  EXPECT_FALSE(TryFloatToDateTime(2958466.0, dt));
  EXPECT_FALSE(TryFloatToDateTime(-693594.0, dt));
  EXPECT_FALSE(TryFloatToDateTime(NAN, dt));
  try {
    FloatToDateTime(1e10);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message, "'10000000000' is not a valid date and time");
  }
  AnsiString s;
  DateTimeToString(s, "yyyy", 36585.25);
  EXPECT_EQ(s, "2000");
}
