// SysUtils: dates and times. TDateTime counts days since 1899-12-30; a
// negative value's time of day is the absolute value of its fraction.
#include <chrono>
#include <cmath>
#include <ctime>
#include <string_view>

#include "RtlConsts.h"
#include "SysUtils.h"
#include "SysUtilsOS.h"

namespace {
constexpr const char* SDateEncodeError = "Invalid argument to date encode";
constexpr const char* STimeEncodeError = "Invalid argument to time encode";
constexpr Integer kUnixDelta = 25569;  // 1970-01-01 as a TDateTime

// Days from 1970-01-01 of a proleptic Gregorian date, and back.
Int64 DaysFromCivil(Int64 y, unsigned m, unsigned d) {
  // Years are counted from March here, so January and February belong to the year before and a
  // leap day comes last, where it moves no later month.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first to get the floor: y = -1
  // gives -400 / 400 = era -1, and yoe stays within 0..399.
  const Int64 era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  // Day of the March-based year: 1 March gives 0, 1 April gives (153 + 2) / 5 = 31, 1 January
  // gives (1530 + 2) / 5 = 306.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the distance from 0000-03-01 to 1970-01-01. That day has era 4 and doe 135080, and 4
  // * 146097 + 135080 - 719468 = 0.
  return era * 146097 + Int64(doe) - 719468;
}
// Runs the steps of DaysFromCivil backwards, with the same March-based years and 400-year eras;
// the two must change together. z = 0 gives era 4, yoe 369, doy 306, and so 1970-01-01.
void CivilFromDays(Int64 z, Int64& y, unsigned& m, unsigned& d) {
  z += 719468;
  const Int64 era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  // Takes the leap days out of doe before dividing by 365; without that, the last days of a long
  // cycle would fall into the next year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = Int64(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month counted from March, 0 to 11; the lines below turn it back into 1 to 12 and move January
  // and February into the following year.
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

// Whole days (signed) and milliseconds of the time of day, rounded together;
// EInvalidOp for values beyond any date.
void SplitDateTime(TDateTime dt, Int64& days, Integer& msecs) {
  // Rounding the whole value at once lets a time within half a millisecond of midnight carry into
  // the next day, so date and time never disagree.
  Int64 total = Round(static_cast<long double>(dt) * MSecsPerDay);
  // Truncation toward zero is what the sign rule needs: -1.25 gives total -108000000, hence day -1
  // and 21600000 ms, which is 06:00. Between -1 and 1 the day is 0 for both signs.
  days = total / MSecsPerDay;
  msecs = Integer((total < 0 ? -total : total) % MSecsPerDay);
}
}  // namespace

TTimeStamp DateTimeToTimeStamp(TDateTime dt) {
  Int64 days;
  TTimeStamp ts;
  SplitDateTime(dt, days, ts.Time);
  ts.Date = Integer(DateDelta + days);
  return ts;
}
// ComposeDateTime takes just the fraction of the time, so a Time of a full day or more does not
// move the date.
TDateTime TimeStampToDateTime(const TTimeStamp& ts) {
  return ComposeDateTime(ts.Date - DateDelta, double(ts.Time) / MSecsPerDay);
}

TTimeStamp MSecsToTimeStamp(Double msecs) {
  // the count is rounded as a Comp is; its days must fit the record
  constexpr Double kLimit = 2147483648.0 * MSecsPerDay;
  // The negated test also turns away NaN, which fails both comparisons. Inside the limit the day
  // count fits a 32-bit Integer.
  if (!(msecs > -kLimit && msecs < kLimit)) throw EConvertError(Format(RtlConsts::SInvalidFloat, FloatToStr(msecs)));
  const Int64 total = Int64(Round(msecs));
  TTimeStamp ts;
  // Quotient and remainder both take the sign of the count: -1 becomes Date 0 and Time -1, from
  // which TimeStampToMSecs gets -1 back.
  ts.Date = Integer(total / MSecsPerDay);
  ts.Time = Integer(total % MSecsPerDay);
  return ts;
}
// Date is widened to Double before the product, which would overflow an Integer.
Double TimeStampToMSecs(const TTimeStamp& ts) { return Double(ts.Date) * MSecsPerDay + ts.Time; }

void DateTimeToSystemTime(TDateTime dt, TSystemTime& st) {
  DecodeDateFully(dt, st.wYear, st.wMonth, st.wDay, st.wDayOfWeek);
  // DecodeDateFully counts days from Sunday = 1, while this record counts from Sunday = 0.
  --st.wDayOfWeek;
  DecodeTime(dt, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
}
// wDayOfWeek is not read. A field out of range raises EConvertError from EncodeDate or EncodeTime.
TDateTime SystemTimeToDateTime(const TSystemTime& st) {
  return ComposeDateTime(EncodeDate(st.wYear, st.wMonth, st.wDay),
                         EncodeTime(st.wHour, st.wMinute, st.wSecond, st.wMilliseconds));
}

bool IsLeapYear(Word y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }
// Returns 0 for a month outside 1..12, so no day number can pass a comparison with it.
Word DaysInAMonth(Word y, Word m) {
  static const Word days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12) return 0;
  return Word(days[m - 1] + (m == 2 && IsLeapYear(y)));
}

// Accepts years 1 to 9999 and leaves dt untouched on failure. The result is a whole number, so its
// time is midnight: 1970-01-01 gives 0 + 25569.
bool TryEncodeDate(Word year, Word month, Word day, TDateTime& dt) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInAMonth(year, month)) return false;
  dt = double(DaysFromCivil(year, month, day) + kUnixDelta);
  return true;
}
bool TryEncodeTime(Word hour, Word min, Word sec, Word msec, TDateTime& t) {
  if (hour >= 24 || min >= 60 || sec >= 60 || msec >= 1000) return false;
  // The largest count is 86399999, which fits an int, and the result stays below 1. 12:00 gives
  // 43200000 / 86400000 = 0.5.
  t = double(((hour * 60 + min) * 60 + sec) * 1000 + msec) / MSecsPerDay;
  return true;
}
TDateTime EncodeDate(Word year, Word month, Word day) {
  TDateTime dt;
  if (!TryEncodeDate(year, month, day, dt)) throw EConvertError(SDateEncodeError);
  return dt;
}
TDateTime EncodeTime(Word hour, Word min, Word sec, Word msec) {
  TDateTime t;
  if (!TryEncodeTime(hour, min, sec, msec, t)) throw EConvertError(STimeEncodeError);
  return t;
}

// The result tells whether the year is a leap year, not whether decoding worked. A date outside
// years 1 to 9999 sets all four outputs to 0 and returns false; PartsOf recognises this by the
// zero month.
bool DecodeDateFully(TDateTime dt, Word& year, Word& month, Word& day, Word& dow) {
  Int64 days;
  Integer ms;
  // Uses the same split as DecodeTime, so a value that rounds up to midnight gives the next day
  // here and 00:00 there.
  SplitDateTime(dt, days, ms);
  Int64 y;
  unsigned m, d;
  CivilFromDays(days - kUnixDelta, y, m, d);
  if (y < 1 || y > 9999) {
    year = month = day = dow = 0;
    return false;
  }
  year = Word(y);
  month = Word(m);
  day = Word(d);
  // Day 0 was a Saturday: (0 + 7 + 6) % 7 + 1 = 7, and day 1 gives 1 for Sunday. Adding 7 keeps
  // the sum positive for days before the base, so day -1 gives 6, Friday.
  dow = Word(((days % 7) + 7 + 6) % 7 + 1);
  return IsLeapYear(year);
}
void DecodeDate(TDateTime dt, Word& year, Word& month, Word& day) {
  Word dow;
  DecodeDateFully(dt, year, month, day, dow);
}
void DecodeTime(TDateTime dt, Word& hour, Word& min, Word& sec, Word& msec) {
  Int64 days;
  Integer ms;
  SplitDateTime(dt, days, ms);
  // SplitDateTime keeps ms below one day, so the hour is at most 23 and needs no remainder.
  hour = Word(ms / 3600000);
  min = Word(ms / 60000 % 60);
  sec = Word(ms / 1000 % 60);
  msec = Word(ms % 1000);
}
// Takes the whole days of one value and the unsigned fraction of the other, so full date-times may
// be passed for both. Before day 0 the fraction is subtracted: date -2 with time 0.25 gives -2.25,
// 06:00 on day -2, where adding would give -1.75, 18:00 on day -1.
TDateTime ComposeDateTime(TDateTime date, TDateTime time) {
  double d = std::trunc(date), t = std::fabs(time - std::trunc(time));
  return d < 0 ? d - t : d + t;
}
// Same numbering as DecodeDateFully, Sunday = 1 to Saturday = 7, but without its limit on the
// year.
Integer DayOfWeek(TDateTime dt) {
  Int64 days;
  Integer ms;
  SplitDateTime(dt, days, ms);
  return Integer(((days % 7) + 7 + 6) % 7 + 1);
}

TDateTime Now() {
  using namespace std::chrono;
  // Seconds and milliseconds both come from this one reading; two readings could straddle a second
  // and give a mixed time.
  auto now = system_clock::now();
  std::time_t t = system_clock::to_time_t(now);
  std::tm lt{};
  localtime_r(&t, &lt);
  auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  // A leap second may arrive as tm_sec 60, which EncodeTime would refuse, so it is held at 59.
  return ComposeDateTime(EncodeDate(Word(lt.tm_year + 1900), Word(lt.tm_mon + 1), Word(lt.tm_mday)),
                         EncodeTime(Word(lt.tm_hour), Word(lt.tm_min), Word(std::min(lt.tm_sec, 59)), Word(ms)));
}
TDateTime Date() { return std::trunc(Now()); }
TDateTime Time() {
  // Reads the clock once, so the fraction and the whole days it is freed from belong to the same
  // day even around midnight.
  TDateTime n = Now();
  return n - std::trunc(n);
}
Word CurrentYear() {
  Word y, m, d;
  DecodeDate(Now(), y, m, d);
  return y;
}

TDateTime IncMonth(TDateTime dt, Integer months) {
  Word y, m, d;
  DecodeDate(dt, y, m, d);
  // Counts months from year 0, so adding and subtracting need no carry logic. 2024-01-31 plus 1
  // gives 24289, hence year 2024 and month 2, and the day is cut to 29.
  Int64 total = Int64(y) * 12 + (m - 1) + months;
  Int64 ny = total / 12, nm = total % 12 + 1;
  // A total below 12 yields a year below 1 and stops here, before a remainder that may be negative
  // is used as a month.
  if (ny < 1 || ny > 9999) throw EConvertError(SDateEncodeError);
  Word nd = std::min<Word>(d, DaysInAMonth(Word(ny), Word(nm)));
  // dt is passed whole as the time. Composing afresh also keeps the time of day right when the
  // shift crosses day 0 and the sign changes.
  return ComposeDateTime(EncodeDate(Word(ny), Word(nm), nd), dt);
}
TDateTime ReplaceDate(TDateTime dt, TDateTime newDate) { return ComposeDateTime(newDate, dt); }
TDateTime ReplaceTime(TDateTime dt, TDateTime newTime) { return ComposeDateTime(dt, newTime); }

// ---- FormatDateTime -------------------------------------------------------------------------
namespace {
// Decoded once by PartsOf and then passed through nested formats. Midnight lets the 'c' format
// leave out the time.
struct TDateParts {
  Word Year, Month, Day, Dow, Hour, Min, Sec, MSec;
  bool Midnight;
};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }
// Folds the case of s alone, so w must be given in lower case.
bool StartsNoCase(const AnsiString& s, size_t i, const char* w) {
  for (size_t k = 0; w[k]; ++k)
    if (i + k >= s.size() || Lower(s[i + k]) != w[k]) return false;
  return true;
}
// True when an am/pm specifier follows position i (outside quotes).
bool TwelveHourAhead(const AnsiString& f, size_t i) {
  return terrova::FindUnquoted(f, i, [&](size_t k) {
           return StartsNoCase(f, k, "am/pm") || StartsNoCase(f, k, "a/p") || StartsNoCase(f, k, "ampm");
         }) != std::string_view::npos;
}
// width is a minimum: 7 in width 2 gives "07", while a longer number is written in full.
void Num(AnsiString& out, unsigned v, int width) {
  AnsiString t = std::to_string(v);
  if (int(t.size()) < width) out.append(size_t(width) - t.size(), '0');
  out += t;
}

// Appends f to out one specifier at a time. n starts as the length of a run of one letter in
// either case, and a branch may lower it to what it uses; the rest of the run is read again. Seven
// d's give the long date and then the day number. Depth limits how far the settings' own formats
// are expanded inside one another.
void FormatParts(AnsiString& out, const AnsiString& f, const TDateParts& p, const TFormatSettings& fs, int depth) {
  if (depth > 2) return;  // formats that name themselves
  // Makes 'm' mean minutes when the last specifier was an hour. Separators, quoted text, literals
  // and am/pm leave it set, so "hh:mm" and "h 'h' m" both print minutes.
  bool afterHour = false;
  for (size_t i = 0; i < f.size();) {
    char c = f[i];
    char l = Lower(c);
    size_t n = 1;
    while (i + n < f.size() && Lower(f[i + n]) == l) ++n;
    switch (l) {
      case '\'': case '"': {
        // Text runs to the next quote of the same kind, or to the end when there is none. The
        // continue skips the step by n, which counts a run of quotes and would be wrong here.
        size_t j = f.find(c, i + 1);
        if (j == AnsiString::npos) j = f.size();
        out.append(f, i + 1, j - i - 1);
        i = j + 1;
        continue;
      }
      case 'y':
        // One or two letters print the last two digits, 2005 as "05"; a longer run is used up as
        // one four-digit year.
        if (n <= 2) Num(out, p.Year % 100, 2);
        else Num(out, p.Year, 4);
        afterHour = false;
        break;
      case 'm':
        if (afterHour) {
          Num(out, p.Min, n >= 2 ? 2 : 1);
          n = std::min<size_t>(n, 2);
        } else if (n <= 2) {
          Num(out, p.Month, int(n));
        } else {
          out += n == 3 ? fs.ShortMonthNames[p.Month - 1] : fs.LongMonthNames[p.Month - 1];
          n = std::min<size_t>(n, 4);
        }
        afterHour = false;
        break;
      case 'd':
        n = std::min<size_t>(n, 6);
        if (n <= 2) Num(out, p.Day, int(n));
        else if (n == 3) out += fs.ShortDayNames[p.Dow - 1];
        else if (n == 4) out += fs.LongDayNames[p.Dow - 1];
        else FormatParts(out, n == 5 ? fs.ShortDateFormat : fs.LongDateFormat, p, fs, depth + 1);
        afterHour = false;
        break;
      case 'h': {
        n = std::min<size_t>(n, 2);
        unsigned h = p.Hour;
        // The search covers the rest of this format string, as the marker may stand well after the
        // hour. Hours 0 and 12 print as 12, and 13 as 1.
        if (TwelveHourAhead(f, i + n)) h = h % 12 == 0 ? 12 : h % 12;
        Num(out, h, int(n));
        afterHour = true;
        break;
      }
      case 'n':
        n = std::min<size_t>(n, 2);
        Num(out, p.Min, int(n));
        afterHour = false;
        break;
      case 's':
        n = std::min<size_t>(n, 2);
        Num(out, p.Sec, int(n));
        afterHour = false;
        break;
      case 'z':
        n = std::min<size_t>(n, 3);
        // One or two letters print the milliseconds unpadded, three pad them: 7 gives "7" or
        // "007".
        Num(out, p.MSec, n >= 3 ? 3 : 1);
        afterHour = false;
        break;
      case 't':
        n = std::min<size_t>(n, 2);
        FormatParts(out, n == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, p, fs, depth + 1);
        afterHour = false;
        break;
      case 'c':
        n = 1;
        FormatParts(out, fs.ShortDateFormat, p, fs, depth + 1);
        if (!p.Midnight) {
          out += ' ';
          FormatParts(out, fs.LongTimeFormat, p, fs, depth + 1);
        }
        afterHour = false;
        break;
      case 'a': {
        bool pm = p.Hour >= 12;
        if (StartsNoCase(f, i, "am/pm")) {
          // Copies the marker out of the format itself, so its letter case is kept: "AM/PM" gives
          // "PM" from offset 3. The "a/p" form works alike, while "ampm" takes its text from the
          // settings.
          out.append(f, i + (pm ? 3 : 0), 2);
          n = 5;
        } else if (StartsNoCase(f, i, "a/p")) {
          out += f[i + (pm ? 2 : 0)];
          n = 3;
        } else if (StartsNoCase(f, i, "ampm")) {
          out += pm ? fs.TimePMString : fs.TimeAMString;
          n = 4;
        } else {
          out += c;
          n = 1;
        }
        break;
      }
      case '/':
        n = 1;
        out += fs.DateSeparator;
        break;
      case ':':
        n = 1;
        out += fs.TimeSeparator;
        break;
      default:
        n = 1;
        out += c;
        break;
    }
    i += n;
  }
}

TDateParts PartsOf(TDateTime dt) {
  TDateParts p;
  DecodeDateFully(dt, p.Year, p.Month, p.Day, p.Dow);
  // Raised before any formatting, since a zero month or weekday would index the name tables at -1.
  if (p.Month == 0) throw EConvertError(Format(RtlConsts::SInvalidDateTime, FloatToStr(dt)));
  DecodeTime(dt, p.Hour, p.Min, p.Sec, p.MSec);
  p.Midnight = p.Hour == 0 && p.Min == 0 && p.Sec == 0 && p.MSec == 0;
  return p;
}
}  // namespace

AnsiString FormatDateTime(const AnsiString& fmt, TDateTime dt, const TFormatSettings& fs) {
  AnsiString out;
  FormatParts(out, fmt.empty() ? AnsiString("c") : fmt, PartsOf(dt), fs, 0);
  return out;
}
AnsiString FormatDateTime(const AnsiString& fmt, TDateTime dt) { return FormatDateTime(fmt, dt, DefaultFormatSettings()); }
void DateTimeToString(AnsiString& result, const AnsiString& fmt, TDateTime dt) { result = FormatDateTime(fmt, dt); }

bool TryFloatToDateTime(Extended v, TDateTime& dt) {
  // what rounds to a millisecond of 0001-01-01 .. 9999-12-31 (negative: the fraction is the time)
  constexpr long double kHalfMs = 0.5L / MSecsPerDay, kMin = -693594.0L + kHalfMs, kMax = 2958466.0L - kHalfMs;
  // Written as a negation so that NaN is refused too. The lower bound lies near -693594 because
  // 0001-01-01 is day -693593 and its time of day runs further down from there.
  if (!(v > kMin && v < kMax)) return false;
  dt = double(v);
  return true;
}
TDateTime FloatToDateTime(Extended v) {
  TDateTime dt;
  if (!TryFloatToDateTime(v, dt)) throw EConvertError(Format(RtlConsts::SInvalidDateTime, FloatToStr(v)));
  return dt;
}
AnsiString DateToStr(TDateTime dt, const TFormatSettings& fs) { return FormatDateTime("ddddd", dt, fs); }
AnsiString DateToStr(TDateTime dt) { return DateToStr(dt, DefaultFormatSettings()); }
AnsiString TimeToStr(TDateTime dt, const TFormatSettings& fs) { return FormatDateTime("tt", dt, fs); }
AnsiString TimeToStr(TDateTime dt) { return TimeToStr(dt, DefaultFormatSettings()); }
AnsiString DateTimeToStr(TDateTime dt, const TFormatSettings& fs) { return FormatDateTime("c", dt, fs); }
AnsiString DateTimeToStr(TDateTime dt) { return DateTimeToStr(dt, DefaultFormatSettings()); }

// ---- reading dates and times --------------------------------------------------------------
namespace {
// A cursor over the text, shared by Date and Time so that one can follow the other. The readers
// skip blanks first, and a failed match moves past blanks at most. Success does not mean the text
// is used up; callers ask AtEnd. Text and settings are held by reference and must outlive the
// scanner.
class TDateScanner {
 public:
  TDateScanner(const AnsiString& s, const TFormatSettings& fs) : fS(s), fFs(fs) {}
  void Blanks() {
    while (fPos < fS.size() && fS[fPos] == ' ') ++fPos;
  }
  bool AtEnd() {
    Blanks();
    return fPos >= fS.size();
  }
  bool Char(char c) {
    Blanks();
    if (fPos < fS.size() && fS[fPos] == c) {
      ++fPos;
      return true;
    }
    return false;
  }
  // Up to 4 digits (more are malformed); digits counted in len.
  bool Number(unsigned& v, int& len) {
    Blanks();
    v = 0;
    len = 0;
    while (fPos < fS.size() && fS[fPos] >= '0' && fS[fPos] <= '9') {
      // The limit keeps v within 9999, so the later casts to the Word type lose nothing.
      if (++len > 4) return false;
      v = v * 10 + unsigned(fS[fPos++] - '0');
    }
    return len > 0;
  }
  bool Word(const AnsiString& w) {
    Blanks();
    // An empty word is refused, or a blank AM setting would match everywhere. This method hides
    // the Word type inside the class, hence the ::Word casts.
    if (w.empty() || fS.size() - fPos < w.size() || !SameText(fS.substr(fPos, w.size()), w)) return false;
    fPos += w.size();
    return true;
  }

  bool Date(TDateTime& dt) {
    // the order of day, month and year in ShortDateFormat
    char order[3] = {0, 0, 0};
    int k = 0;
    for (char c : fFs.ShortDateFormat) {
      char l = Lower(c);
      // Records a letter when it differs from the one before, so "dd/mm/yyyy" gives d, m, y. If
      // fewer than three are found, month, day, year is used.
      if ((l == 'd' || l == 'm' || l == 'y') && (k == 0 || order[k - 1] != l) && k < 3) order[k++] = l;
    }
    if (k != 3) order[0] = 'm', order[1] = 'd', order[2] = 'y';
    unsigned v[3];
    int len[3], count = 0;
    if (!Number(v[0], len[0])) return false;
    count = 1;
    while (count < 3 && Char(fFs.DateSeparator)) {
      if (!Number(v[count], len[count])) return false;
      ++count;
    }
    if (count < 2) return false;
    Char(fFs.DateSeparator);  // a trailing separator is allowed
    unsigned y = 0, m = 0, d = 0;
    int ylen = 4;
    if (count == 3) {
      for (int i = 0; i < 3; ++i) {
        if (order[i] == 'y') y = v[i], ylen = len[i];
        else if (order[i] == 'm') m = v[i];
        else d = v[i];
      }
    } else {
      // the year left out: the other two in their order
      int i = 0;
      // Skipping the year keeps the order of the other two: with year, month, day in the settings,
      // two numbers are month and day.
      for (char o : order) {
        if (o == 'y') continue;
        (o == 'm' ? m : d) = v[i++];
      }
      y = CurrentYear();
    }
    // Years typed with one or two digits are placed in a window. In 2024 with a window of 50, base
    // is 1974: 80 becomes 1980, while 30 first becomes 1930 and then, being below base, 2030. A
    // window of 0 keeps the current century.
    if (y <= 99 && ylen <= 2) {
      unsigned base = unsigned(CurrentYear()) - fFs.TwoDigitYearCenturyWindow;
      y += base / 100 * 100;
      if (fFs.TwoDigitYearCenturyWindow > 0 && y < base) y += 100;
    }
    return y <= 9999 && m <= 12 && d <= 31 && TryEncodeDate(::Word(y), ::Word(m), ::Word(d), dt);
  }

  bool Time(TDateTime& t) {
    size_t start = fPos;
    int pm = AmPm();
    unsigned h, n = 0, s = 0, ms = 0;
    int len;
    if (!Number(h, len)) return fPos = start, false;
    bool minutes = false;
    if (Char(fFs.TimeSeparator)) {
      if (!Number(n, len)) return false;
      minutes = true;
      if (Char(fFs.TimeSeparator)) {
        if (!Number(s, len)) return false;
        if (Char(fFs.DecimalSeparator)) {
          if (!Number(ms, len)) return false;
          // Scales the fraction to milliseconds by its digit count: ".5" is read as 5 with length
          // 1 and becomes 500.
          for (; len < 3; ++len) ms *= 10;
        }
      }
    }
    if (pm < 0) pm = AmPm();
    // A lone number is a time just when an AM or PM marker goes with it: "5 PM" passes, "5" does
    // not.
    if (!minutes && pm < 0) return false;
    if (pm >= 0) {
      if (h > 12 || h == 0) return false;
      // 12 AM becomes hour 0 and 12 PM hour 12, as 12 % 12 is 0 before the afternoon's 12 is
      // added.
      h = h % 12 + (pm ? 12 : 0);
    }
    return TryEncodeTime(::Word(h), ::Word(n), ::Word(s), ::Word(ms), t);
  }

 private:
  // 0 for AM, 1 for PM, -1 when neither is next.
  int AmPm() {
    if (Word(fFs.TimeAMString) || Word("AM")) return 0;
    if (Word(fFs.TimePMString) || Word("PM")) return 1;
    return -1;
  }
  const AnsiString& fS;
  const TFormatSettings& fFs;
  size_t fPos = 0;
};

[[noreturn]] void DateError(const char* msg, const AnsiString& s) { throw EConvertError(Format(msg, s)); }
}  // namespace

namespace {
// s read whole as one part (TDateScanner::Date or ::Time).
bool ScanWhole(const AnsiString& s, TDateTime& dt, const TFormatSettings& fs, bool (TDateScanner::*part)(TDateTime&)) {
  TDateScanner sc(s, fs);
  TDateTime v;
  // Text left over after the part is a failure, and dt is written on success alone.
  if (!(sc.*part)(v) || !sc.AtEnd()) return false;
  dt = v;
  return true;
}

using TTryDate = bool (*)(const AnsiString&, TDateTime&, const TFormatSettings&);
// The TTryDate parameter type also picks the overload that takes settings when a TryStrTo name is
// passed in.
TDateTime OrRaise(TTryDate tryIt, const AnsiString& s, const TFormatSettings& fs, const char* msg) {
  TDateTime dt;
  if (!tryIt(s, dt, fs)) DateError(msg, s);
  return dt;
}
TDateTime OrDefault(TTryDate tryIt, const AnsiString& s, TDateTime def) {
  TDateTime dt;
  return tryIt(s, dt, DefaultFormatSettings()) ? dt : def;
}
}  // namespace

bool TryStrToDate(const AnsiString& s, TDateTime& dt, const TFormatSettings& fs) {
  return ScanWhole(s, dt, fs, &TDateScanner::Date);
}
bool TryStrToTime(const AnsiString& s, TDateTime& dt, const TFormatSettings& fs) {
  return ScanWhole(s, dt, fs, &TDateScanner::Time);
}
bool TryStrToDateTime(const AnsiString& s, TDateTime& dt, const TFormatSettings& fs) {
  TDateTime d = 0, t = 0;
  {
    TDateScanner sc(s, fs);
    // A date alone leaves t at 0, which is midnight. Whatever follows the date must be a complete
    // time that ends the text.
    if (sc.Date(d) && (sc.AtEnd() || (sc.Time(t) && sc.AtEnd()))) {
      dt = ComposeDateTime(d, t);
      return true;
    }
  }
  // Starts again from the beginning of the text; a time on its own comes back with day 0 as its
  // date.
  return TryStrToTime(s, dt, fs);
}
bool TryStrToDate(const AnsiString& s, TDateTime& dt) { return TryStrToDate(s, dt, DefaultFormatSettings()); }
bool TryStrToTime(const AnsiString& s, TDateTime& dt) { return TryStrToTime(s, dt, DefaultFormatSettings()); }
bool TryStrToDateTime(const AnsiString& s, TDateTime& dt) { return TryStrToDateTime(s, dt, DefaultFormatSettings()); }

TDateTime StrToDate(const AnsiString& s, const TFormatSettings& fs) {
  return OrRaise(TryStrToDate, s, fs, RtlConsts::SInvalidDate);
}
TDateTime StrToTime(const AnsiString& s, const TFormatSettings& fs) {
  return OrRaise(TryStrToTime, s, fs, RtlConsts::SInvalidTime);
}
TDateTime StrToDateTime(const AnsiString& s, const TFormatSettings& fs) {
  return OrRaise(TryStrToDateTime, s, fs, RtlConsts::SInvalidDateTime);
}
TDateTime StrToDate(const AnsiString& s) { return StrToDate(s, DefaultFormatSettings()); }
TDateTime StrToTime(const AnsiString& s) { return StrToTime(s, DefaultFormatSettings()); }
TDateTime StrToDateTime(const AnsiString& s) { return StrToDateTime(s, DefaultFormatSettings()); }
TDateTime StrToDateDef(const AnsiString& s, TDateTime def) { return OrDefault(TryStrToDate, s, def); }
TDateTime StrToTimeDef(const AnsiString& s, TDateTime def) { return OrDefault(TryStrToTime, s, def); }
TDateTime StrToDateTimeDef(const AnsiString& s, TDateTime def) { return OrDefault(TryStrToDateTime, s, def); }
