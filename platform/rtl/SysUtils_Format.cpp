// SysUtils: number text and Format. One digit core (FloatToDecimal) feeds every
// float conversion; nothing here reads or changes process-wide state.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

#include "RtlConsts.h"
#include "SysUtils.h"
#include "SysUtilsOS.h"
#include "TextCodec.h"

// The object is built on the first call, which the language makes thread-safe, and is const from
// then on.
const TFormatSettings& DefaultFormatSettings() {
  static const TFormatSettings fs;
  return fs;
}

// ---- the digit core -------------------------------------------------------------------
namespace {
// Local digit buffers are sized from this, with room for one more digit and the terminator.
constexpr int kMaxPrecision = 20;

// v > 0, finite: n significant digits, correctly rounded (nearest, ties to even).
int PrintedDigits(long double v, int n, char* digits) {
  char buf[64];
  // A value that is exactly a double is printed as one; any other goes through the long double
  // overload. A precision of n - 1 after the point gives n significant digits.
  const double dv = double(v);
  auto res = static_cast<long double>(dv) == v
                 ? std::to_chars(buf, buf + sizeof buf, dv, std::chars_format::scientific, n - 1)
                 : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, n - 1);
  *res.ptr = 0;
  int k = 0;
  const char* p = buf;
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') digits[k++] = *p;
  digits[k] = 0;
  // Returns the exponent of the d.ddd form: "1.25e+03" leaves "125" in digits and gives 3.
  // RoundedDigits turns this into the 0.ddd form.
  return std::atoi(p + 1);
}

// Every significant digit of v > 0 (printf prints the exact binary value).
std::string ExactDigits(long double v) {
  int e2;
  std::frexp(v, &e2);
  // Power of two of the lowest bit in a 64-bit mantissa; a negative q means that many binary
  // places after the point.
  int q = e2 - 64;
  // A binary fraction gains about 0.7 significant decimal digits per place, and an integer about
  // 0.31 per bit, so these terms plus 30 cover the full expansion. For 0.5, q is -64 and prec is
  // 30 + 44 = 74.
  int prec = 30 + (q < 0 ? (-q) * 7 / 10 : 0) + std::max(e2, 0) * 31 / 100;
  std::vector<char> buf(size_t(prec) + 32);
  std::snprintf(buf.data(), buf.size(), "%.*Le", prec, v);
  std::string d;
  for (const char* p = buf.data(); *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') d += *p;
  while (d.size() > 1 && d.back() == '0') d.pop_back();
  return d;
}

// Adds one unit in the last place of the n digits; returns true when they
// overflow to "1" followed by zeros (the exponent then grows by one).
bool IncrementDigits(char* d, int n) {
  // Carries leftward through nines: "199" becomes "200" and returns false, while "999" becomes
  // "100" and returns true.
  for (int i = n - 1; i >= 0; --i) {
    if (d[i] != '9') {
      ++d[i];
      return false;
    }
    d[i] = '0';
  }
  d[0] = '1';
  return true;
}

// n >= 1 significant digits of v > 0, halves away from zero. Returns the
// exponent in the 0.ddd form.
int RoundedDigits(long double v, int n, char* d) {
  // PrintedDigits sends exact halves to the even digit, so a half that went down has to be raised
  // here. For 2.5 at one digit, d is "2" and more is "25", which gives "3". 3.5 already gave "4",
  // so the prefixes differ and nothing is done.
  int e = PrintedDigits(v, n, d);
  char more[kMaxPrecision + 2];
  int e2 = PrintedDigits(v, n + 1, more);
  if (e2 == e && more[n] == '5' && std::memcmp(more, d, size_t(n)) == 0) {
    // printf rounded a possible exact half down to even: check that it is exact.
    std::string exact = ExactDigits(v);
    // Exactly n + 1 significant digits mean nothing follows the 5. The 5 in more may itself be a
    // rounded digit, which is why the exact text is asked.
    if (exact.size() == size_t(n) + 1 && IncrementDigits(d, n)) ++e;
  }
  return e + 1;
}

// Drops trailing zeros and ends the digits with a null. Zero is thus stored as no digits with
// exponent 0, and the text routines recognise it by Digits[0] == 0.
void SetDigits(TFloatRec& r, const char* d, int n, int exponent) {
  while (n > 0 && d[n - 1] == '0') --n;
  std::memcpy(r.Digits, d, size_t(n));
  r.Digits[n] = 0;
  r.Exponent = SmallInt(n ? exponent : 0);
}

// Rounds an exact digit string (value 0.d * 10^exp) half away from zero at n digits.
void RoundExact(TFloatRec& r, std::string d, int exp, int n) {
  // With n = 0 the value lies just below the last place kept and becomes one unit of it or zero;
  // with n < 0 it is too small to round up. 0.006 at two decimals has exp -2 and n 0, and gives
  // digit 1 with exponent -1, which is 0.01.
  if (n <= 0) {
    bool up = n == 0 && !d.empty() && d[0] >= '5';
    SetDigits(r, "1", up ? 1 : 0, exp + 1);
    return;
  }
  if (d.size() > size_t(n)) {
    // The digits are exact, so looking at the first one dropped is enough to round halves away
    // from zero.
    bool up = d[size_t(n)] >= '5';
    d.resize(size_t(n));
    if (up && IncrementDigits(d.data(), n)) ++exp;
  }
  SetDigits(r, d.data(), int(std::min<size_t>(d.size(), kMaxPrecision)), exp);
}

// Shortest digits that read back to the same value.
template <class F> void ShortestDecimal(TFloatRec& r, F v) {
  r = TFloatRec();
  r.Negative = std::signbit(v);
  if (std::isnan(v)) { r.Special = 2; r.Negative = false; return; }
  if (std::isinf(v)) { r.Special = 1; return; }
  // Zero keeps the sign read above but gets no digits; GeneralText then prints "0" without a sign.
  if (v == 0) return;
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  *res.ptr = 0;
  char d[32];
  int n = 0;
  const char* p = buf;
  for (; *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9' && n < kMaxPrecision) d[n++] = *p;
  // to_chars gives the exponent for d.ddd, while the record stores it for 0.ddd, hence the + 1.
  SetDigits(r, d, n, std::atoi(p + 1) + 1);
}
}  // namespace

// Fills r with at most precision significant digits and at most decimals places after the point,
// whichever ends first. Callers that want no limit on places pass 9999.
void FloatToDecimal(TFloatRec& r, Extended value, Integer precision, Integer decimals) {
  r = TFloatRec();
  if (std::isnan(value)) {
    r.Special = 2;
    r.Exponent = -32768;
    return;
  }  // the platform's codes
  r.Negative = std::signbit(value);
  if (std::isinf(value)) {
    r.Special = 1;
    r.Exponent = 32767;
    return;
  }
  long double v = std::fabs(value);
  if (v == 0) return;
  precision = std::clamp<Integer>(precision, 1, kMaxPrecision);
  decimals = std::clamp<Integer>(decimals, -9999, 9999);
  char d[kMaxPrecision + 2];
  // A first rounding at full precision finds the exponent, from which the number of digits allowed
  // by decimals follows. 1234.567 with two decimals has e = 4, so n = 6.
  int e = RoundedDigits(v, precision, d);
  int n = std::min(precision, e + decimals);
  if (n < precision) {
    if (n <= 0) {
      // Below the last decimal: rounds to zero or to one unit of it.
      RoundExact(r, ExactDigits(v), e, n);
      return;
    }
    // Rounds again from v itself, not from the digits just made, since rounding twice could push a
    // value just under a half upwards.
    e = RoundedDigits(v, n, d);
    n = std::min(n, precision);
  }
  SetDigits(r, d, n, e);
}

void FloatToDecimal(TFloatRec& r, Currency value, Integer decimals) {
  r = TFloatRec();
  r.Negative = value.Value < 0;
  // Negated as unsigned, so the lowest Int64 has a magnitude too.
  UInt64 u = value.Value < 0 ? 0ull - UInt64(value.Value) : UInt64(value.Value);
  if (u == 0) return;
  std::string d = std::to_string(u);
  // The stored integer counts ten-thousandths, so the point stands four digits from its right end:
  // 12.5 is held as 125000, six digits, and gives exponent 2. No floating point is involved, and
  // so no digit is lost.
  int exp = int(d.size()) - 4;
  RoundExact(r, d, exp, exp + std::clamp<Integer>(decimals, 0, 4));
}

// ---- float text --------------------------------------------------------------------------
namespace {
AnsiString SpecialText(const TFloatRec& r) {
  if (r.Special == 2) return "NAN";
  return r.Negative ? "-INF" : "INF";
}

// minDigits pads with zeros, so 3 with a minimum of three digits becomes "E+003". A longer
// exponent is written in full.
void AppendExponent(AnsiString& s, int exp, bool alwaysSign, int minDigits) {
  s += 'E';
  if (exp < 0) s += '-';
  else if (alwaysSign) s += '+';
  AnsiString t = std::to_string(exp < 0 ? -exp : exp);
  if (int(t.size()) < minDigits) s.append(size_t(minDigits) - t.size(), '0');
  s += t;
}

// Integer digits (with grouping) and `decimals` fraction digits of r.
AnsiString FixedText(const TFloatRec& r, int decimals, char thousands, char decimalSep) {
  // Writes no sign; callers add it. Positions outside the stored digits read as '0', which
  // supplies both padding and the zeros after the point: 0.0125 has digits "125" and exponent -1,
  // so its places read 0, 1, 2, 5.
  const int n = int(std::strlen(r.Digits));
  const int e = r.Exponent;
  auto digitAt = [&](int i) { return i >= 0 && i < n ? r.Digits[i] : '0'; };  // i-th digit after 0.
  AnsiString s;
  if (e <= 0) {
    s = "0";
  } else {
    for (int i = 0; i < e; ++i) {
      s += digitAt(i);
      // A separator follows when the number of integer digits still to come is a multiple of
      // three, but not after the last one. A thousands value of 0 turns grouping off.
      if (thousands && (e - 1 - i) % 3 == 0 && i < e - 1) s += thousands;
    }
  }
  if (decimals > 0) {
    s += decimalSep;
    for (int i = 0; i < decimals; ++i) s += digitAt(e + i);
  }
  return s;
}

// d.ddd with exactly `digits` digits (at least the stored ones when 0).
AnsiString MantissaText(const TFloatRec& r, int digits, char decimalSep) {
  int n = int(std::strlen(r.Digits));
  if (digits <= 0) digits = std::max(n, 1);
  AnsiString s(1, n ? r.Digits[0] : '0');
  if (digits > 1) {
    s += decimalSep;
    for (int i = 1; i < digits; ++i) s += i < n ? r.Digits[i] : '0';
  }
  return s;
}

// Plain notation is used while the exponent lies between -4 and precision: 0.00001234 has exponent
// -4 and is written out, while a value ten times smaller gets an E. Zero returns before the sign
// is looked at.
AnsiString GeneralText(const TFloatRec& r, int precision, int expDigits, char decimalSep) {
  int n = int(std::strlen(r.Digits));
  if (n == 0) return "0";
  int e = r.Exponent;
  AnsiString s = r.Negative ? "-" : "";
  if (e <= precision && e >= -4) {
    s += FixedText(r, std::max(0, n - e), 0, decimalSep);
  } else {
    s += MantissaText(r, 0, decimalSep);
    AppendExponent(s, e - 1, false, expDigits);
  }
  return s;
}

AnsiString ExponentText(const TFloatRec& r, int precision, int expDigits, char decimalSep) {
  // Zero has no digits to take an exponent from, so it prints without a sign and with exponent 0.
  bool zero = r.Digits[0] == 0;
  AnsiString s = r.Negative && !zero ? "-" : "";
  s += MantissaText(r, precision, decimalSep);
  AppendExponent(s, zero ? 0 : r.Exponent - 1, true, expDigits);
  return s;
}

// number comes without a sign; the settings' codes decide where sign, symbol and blank go. A code
// not listed takes the default form: symbol first, and for negatives in parentheses.
AnsiString CurrencyText(const AnsiString& number, bool negative, const TFormatSettings& fs) {
  const AnsiString& c = fs.CurrencyString;
  if (!negative) {
    switch (fs.CurrencyFormat) {
      case 1: return number + c;
      case 2: return c + " " + number;
      case 3: return number + " " + c;
      default: return c + number;
    }
  }
  switch (fs.NegCurrFormat) {
    case 1: return "-" + c + number;
    case 2: return c + "-" + number;
    case 3: return c + number + "-";
    case 4: return "(" + number + c + ")";
    case 5: return "-" + number + c;
    case 6: return number + "-" + c;
    case 7: return number + c + "-";
    case 8: return "-" + number + " " + c;
    case 9: return "-" + c + " " + number;
    case 10: return number + " " + c + "-";
    case 11: return c + " " + number + "-";
    case 12: return c + " -" + number;
    case 13: return number + "- " + c;
    case 14: return "(" + c + " " + number + ")";
    case 15: return "(" + number + " " + c + ")";
    default: return "(" + c + number + ")";
  }
}

// Text of a rounded value in one of the five formats.
AnsiString FloatRecToText(const TFloatRec& r, TFloatFormat format, int precision, int digits,
                          const TFormatSettings& fs) {
  if (r.Special) return SpecialText(r);
  const char dec = fs.DecimalSeparator;
  switch (format) {
    case ffGeneral: return GeneralText(r, precision, std::clamp(digits, 0, 4), dec);
    case ffExponent: return ExponentText(r, precision, std::clamp(digits, 0, 4), dec);
    default: break;
  }
  // A value with more integer digits than the precision covers would need invented zeros, so it
  // changes to exponent form.
  if (r.Exponent > precision) return ExponentText(r, precision, 0, dec);
  // The sign is dropped when rounding leaves no digits: -0.001 at two decimals prints "0.00".
  bool negative = r.Negative && r.Digits[0] != 0;
  AnsiString number = FixedText(r, digits, format == ffFixed ? 0 : fs.ThousandSeparator, dec);
  if (format == ffCurrency) return CurrencyText(number, negative, fs);
  return negative ? "-" + number : number;
}

int ClampPrecision(int precision) { return std::clamp(precision, 1, kMaxPrecision); }

// In the general and exponent formats digits means the least number of exponent digits, so it is
// not handed on as a count of decimals. The comparison with ffExponent relies on these two formats
// coming first in TFloatFormat.
AnsiString FloatText(Extended v, TFloatFormat format, int precision, int digits, const TFormatSettings& fs) {
  precision = ClampPrecision(precision);
  if (format == ffFixed || format == ffNumber || format == ffCurrency) digits = std::clamp(digits, 0, 18);
  TFloatRec r;
  FloatToDecimal(r, v, precision, format <= ffExponent ? 9999 : digits);
  return FloatRecToText(r, format, precision, digits, fs);
}

AnsiString CurrText(Currency v, TFloatFormat format, int digits, const TFormatSettings& fs) {
  TFloatRec r;
  // At most four decimals exist to be rounded, yet up to 18 may be printed; FixedText fills the
  // others with zeros.
  FloatToDecimal(r, v, format <= ffExponent ? 4 : std::clamp(digits, 0, 4));
  digits = format <= ffExponent ? digits : std::clamp(digits, 0, 18);
  // The largest amount has 15 digits before the point, so with precision 19 the fixed formats do
  // not fall back to exponent form.
  return FloatRecToText(r, format, 19, digits, fs);
}

template <class F> AnsiString ShortestText(F v) {
  TFloatRec r;
  ShortestDecimal(r, v);
  // Here 15 just sets where plain notation gives way to an exponent; the digits already chosen are
  // all printed. The point is '.' whatever the settings say.
  return r.Special ? SpecialText(r) : GeneralText(r, 15, 0, '.');
}
}  // namespace

AnsiString terrova::ShortestFloatText(double v) { return ShortestText(v); }
AnsiString terrova::ShortestFloatText(long double v) { return ShortestText(v); }

AnsiString FloatToStr(double v) { return FloatToStr(v, DefaultFormatSettings()); }
// Fifteen significant digits hide binary noise: 0.1 + 0.2 prints "0.3". ShortestFloatText is the
// form that reads back to the same value.
AnsiString FloatToStr(double v, const TFormatSettings& fs) { return FloatText(v, ffGeneral, 15, 0, fs); }
AnsiString FloatToStr(long double v) { return FloatToStr(v, DefaultFormatSettings()); }
AnsiString FloatToStr(long double v, const TFormatSettings& fs) { return FloatText(v, ffGeneral, 15, 0, fs); }

AnsiString FloatToStrF(Extended v, TFloatFormat format, Integer precision, Integer digits) {
  return FloatText(v, format, precision, digits, DefaultFormatSettings());
}
AnsiString FloatToStrF(Extended v, TFloatFormat format, Integer precision, Integer digits, const TFormatSettings& fs) {
  return FloatText(v, format, precision, digits, fs);
}
AnsiString CurrToStrF(Currency v, TFloatFormat format, Integer digits) {
  return CurrText(v, format, digits, DefaultFormatSettings());
}
AnsiString CurrToStrF(Currency v, TFloatFormat format, Integer digits, const TFormatSettings& fs) {
  return CurrText(v, format, digits, fs);
}
AnsiString CurrToStr(Currency v) { return CurrText(v, ffGeneral, 0, DefaultFormatSettings()); }
AnsiString CurrToStr(Currency v, const TFormatSettings& fs) { return CurrText(v, ffGeneral, 0, fs); }

// ---- FormatFloat -----------------------------------------------------------------------------
namespace {
// One section of a FormatFloat pattern, parsed.
struct TFloatPicture {
  // A view into the caller's pattern, not a copy, so the pattern must live as long as the picture.
  std::string_view Text;
  int IntPlaces = 0;      // 0 and # before the decimal point
  int MinInt = 0;         // digits forced by the leftmost 0
  int Decimals = 0;       // 0 and # after the point
  int MinDecimals = 0;    // up to the rightmost 0 after the point
  bool Thousands = false;
  bool Scientific = false;
  bool ExpSign = false;   // E+ rather than E-
  int ExpDigits = 0;
  bool HasDigits = false;
};

// Splits the pattern at ';' outside quotes.
std::vector<std::string_view> Sections(std::string_view fmt) {
  std::vector<std::string_view> out;
  size_t start = 0;
  // At most two splits, giving positive, negative and zero sections; later semicolons stay in the
  // third one.
  while (out.size() < 2) {
    size_t semi = terrova::FindUnquoted(fmt, start, [&](size_t k) { return fmt[k] == ';'; });
    if (semi == std::string_view::npos) break;
    out.push_back(fmt.substr(start, semi - start));
    start = semi + 1;
  }
  out.push_back(fmt.substr(start));
  return out;
}

// Measures the pattern without writing anything; ApplyPicture walks the same text again and must
// recognise the same marks. "#,##0.0#" gives IntPlaces 4, MinInt 1, Decimals 2, MinDecimals 1 and
// Thousands.
TFloatPicture ParsePicture(std::string_view t) {
  TFloatPicture p;
  p.Text = t;
  bool afterPoint = false;
  int firstZero = -1;
  for (size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (c == '\'' || c == '"') {
      size_t j = t.find(c, i + 1);
      i = j == std::string_view::npos ? t.size() : j;
    } else if (c == '0' || c == '#') {
      p.HasDigits = true;
      if (afterPoint) {
        ++p.Decimals;
        if (c == '0') p.MinDecimals = p.Decimals;
      } else {
        if (c == '0' && firstZero < 0) firstZero = p.IntPlaces;
        ++p.IntPlaces;
      }
    } else if (c == '.') {
      afterPoint = true;
    } else if (c == ',') {
      p.Thousands = true;
    } else if ((c == 'E' || c == 'e') && i + 1 < t.size() && (t[i + 1] == '+' || t[i + 1] == '-') && !p.Scientific) {
      // The first E with a sign after it counts, together with the zeros that follow; those zeros
      // set the least number of exponent digits and are not placeholders. An E without a sign is
      // plain text.
      p.Scientific = true;
      p.ExpSign = t[i + 1] == '+';
      size_t j = i + 2;
      while (j < t.size() && t[j] == '0') ++j;
      p.ExpDigits = int(j - i - 2);
      i = j - 1;
    }
  }
  // The leftmost 0 forces all places to its right: "#0#" has three places and MinInt 2.
  if (firstZero >= 0) p.MinInt = p.IntPlaces - firstZero;
  return p;
}

// Writes the value (already rounded into r) through the picture.
AnsiString ApplyPicture(const TFloatPicture& p, const TFloatRec& r, bool minus, const TFormatSettings& fs) {
  const int n = int(std::strlen(r.Digits));
  int exp10 = 0;               // for scientific: printed exponent
  int intDigits;               // digits of the value left of the point
  if (p.Scientific) {
    // The integer places are filled from the first significant digit on, and the exponent makes up
    // the difference. 1234.5 through "0.00E+00" is rounded to "123" with exponent 4, so lead is 1,
    // exp10 is 3 and the text is 1.23E+03.
    int lead = std::max(p.IntPlaces, 1);
    intDigits = n ? lead : p.MinInt;
    exp10 = n ? r.Exponent - lead : 0;
  } else {
    intDigits = std::max<int>(r.Exponent, 0);
  }
  // digit i of the value counted from the first integer position
  const int shift = p.Scientific ? 0 : r.Exponent - intDigits;
  // shift is 0, or negative for values below 0.1, where it supplies zeros after the point: 0.05
  // has exponent -1, so digit(0) is '0' and digit(1) is '5'.
  auto digit = [&](int i) { int k = i + shift; return k >= 0 && k < n ? r.Digits[k] : '0'; };
  const int width = std::max(intDigits, p.MinInt);  // integer digits printed
  int fracDigits = p.Decimals;                      // trailing # digits that are zero are dropped
  while (fracDigits > p.MinDecimals && digit(intDigits + fracDigits - 1) == '0') --fracDigits;

  AnsiString out = minus ? "-" : "";
  int intSeen = 0, fracSeen = 0;
  bool afterPoint = false;
  // Pads with zeros on the left when the pattern forces more places than the value has, and sets
  // separators by the distance from the right end. Scientific pictures get no separators.
  auto emitInt = [&](int pos) {  // pos: index in the printed integer field
    int i = pos - (width - intDigits);
    out += i < 0 ? '0' : digit(i);
    int rest = width - 1 - pos;
    if (p.Thousands && rest > 0 && rest % 3 == 0 && !p.Scientific) out += fs.ThousandSeparator;
  };
  std::string_view t = p.Text;
  for (size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (c == '\'' || c == '"') {
      size_t j = t.find(c, i + 1);
      if (j == std::string_view::npos) j = t.size();
      out.append(t.substr(i + 1, j - i - 1));
      i = j;
    } else if (c == '0' || c == '#') {
      if (!afterPoint) {
        // the placeholder's position in the field, right-aligned with the places
        int pos = width - (p.IntPlaces - intSeen);
        // The first placeholder also writes the digits that exceed the places: 1234567 through
        // "#,##0" has width 7 and 4 places, so positions 0 to 2 go out before position 3. With a
        // narrower value pos is negative and a '#' prints nothing.
        if (intSeen == 0)
          for (int k = 0; k < pos; ++k) emitInt(k);  // digits beyond the places
        if (pos >= 0) emitInt(pos);
        ++intSeen;
      } else {
        // Placeholders past fracDigits print nothing, which removes optional trailing zeros.
        if (fracSeen < fracDigits) out += digit(intDigits + fracSeen);
        ++fracSeen;
      }
    } else if (c == '.') {
      if (!afterPoint) {
        // A pattern such as ".00" has no integer placeholder, so the integer digits are written
        // when the point is reached.
        if (intSeen == 0)
          for (int k = 0; k < width; ++k) emitInt(k);
        intSeen = p.IntPlaces;
        afterPoint = true;
        // The separator goes when no decimals are left: 5 through "0.##" prints "5".
        if (fracDigits > 0) out += fs.DecimalSeparator;
      }
    } else if (c == ',') {
      // grouping is decided for the whole number
    } else if ((c == 'E' || c == 'e') && p.Scientific && i + 1 < t.size() && (t[i + 1] == '+' || t[i + 1] == '-')) {
      out += c;
      if (exp10 < 0) out += '-';
      else if (p.ExpSign) out += '+';
      AnsiString e = std::to_string(exp10 < 0 ? -exp10 : exp10);
      if (int(e.size()) < p.ExpDigits) out.append(size_t(p.ExpDigits) - e.size(), '0');
      out += e;
      size_t j = i + 2;
      while (j < t.size() && t[j] == '0') ++j;
      // Stops on the last zero consumed, because the loop adds one; the zeros would otherwise
      // print as placeholders.
      i = j - 1;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

namespace {
// Chooses the section, rounds through it, falls back to the zero section when
// the rounded value is zero.
AnsiString FormatPicture(std::string_view fmt, bool negative, bool zero,
                         const std::function<void(TFloatRec&, const TFloatPicture&)>& round,
                         const TFormatSettings& fs) {
  auto secs = Sections(fmt);
  // A missing or empty section falls back to the first one.
  auto pick = [&](size_t i) { return i < secs.size() && !secs[i].empty() ? secs[i] : secs[0]; };
  size_t idx = zero ? 2 : negative ? 1 : 0;
  std::string_view sec = pick(idx);
  TFloatPicture p = ParsePicture(sec);
  TFloatRec r;
  round(r, p);
  // A value that vanishes in rounding counts as zero: -0.001 through "0.00;(0.00);none" prints the
  // third section. round runs again because that section may ask for other decimals, so the
  // callback has to refill r completely.
  if (r.Digits[0] == 0 && idx != 2) {
    idx = 2;
    sec = pick(2);
    p = ParsePicture(sec);
    round(r, p);
  }
  // an own negative section carries its own sign
  bool ownNegative = idx == 1 && secs.size() > 1 && !secs[1].empty();
  // The minus is added for a negative value shown through the first or third section; a section
  // written for negatives brings its own marks, such as parentheses.
  bool minus = negative && r.Digits[0] != 0 && !ownNegative;
  return ApplyPicture(p, r, minus, fs);
}

// Significant digits and decimals a picture asks of the digit core.
void PictureRounding(const TFloatPicture& p, int& precision, int& decimals) {
  if (p.Scientific) {
    // Scientific pictures fix the count of significant digits, so "0.00E+00" asks for 1 + 2 = 3
    // and the decimals limit is lifted with 9999. Ordinary ones fix the decimals and cap the
    // digits at 15.
    precision = std::clamp(std::max(p.IntPlaces, 1) + p.Decimals, 1, 15);
    decimals = 9999;
  } else {
    precision = 15;
    decimals = p.Decimals;
  }
}
}  // namespace

AnsiString FormatFloat(const AnsiString& fmt, Extended v, const TFormatSettings& fs) {
  TFloatRec probe;
  // This first conversion settles NaN and infinity, the sign and whether the value is zero. The
  // picture then rounds from v again, not from these 15 digits.
  FloatToDecimal(probe, v, 15, 9999);
  if (probe.Special) return SpecialText(probe);
  if (fmt.empty()) return GeneralText(probe, 15, 0, fs.DecimalSeparator);
  return FormatPicture(
      fmt, probe.Negative && probe.Digits[0], probe.Digits[0] == 0,
      [&](TFloatRec& r, const TFloatPicture& p) {
        int precision, decimals;
        PictureRounding(p, precision, decimals);
        FloatToDecimal(r, v, precision, decimals);
      },
      fs);
}
AnsiString FormatFloat(const AnsiString& fmt, Extended v) { return FormatFloat(fmt, v, DefaultFormatSettings()); }

AnsiString FormatCurr(const AnsiString& fmt, Currency v, const TFormatSettings& fs) {
  if (fmt.empty()) return CurrToStr(v, fs);
  return FormatPicture(
      fmt, v.Value < 0, v.Value == 0,
      [&](TFloatRec& r, const TFloatPicture& p) {
        // Ordinary pictures round the scaled integer directly, keeping all of its digits; a
        // scientific one needs a count of significant digits, which the Extended form offers.
        if (p.Scientific) {
          int precision, decimals;
          PictureRounding(p, precision, decimals);
          FloatToDecimal(r, v.ToExtended(), precision, decimals);
        } else {
          FloatToDecimal(r, v, p.Decimals);
        }
      },
      fs);
}
AnsiString FormatCurr(const AnsiString& fmt, Currency v) { return FormatCurr(fmt, v, DefaultFormatSettings()); }

// ---- reading numbers ------------------------------------------------------------------------
namespace {
// Checks [blanks] [sign] digits [sep digits] [E [sign] digits] [blanks] and gives
// the number in C form (sign, digits, '.', exponent) for the conversion.
bool NumberText(const AnsiString& s, char decimalSep, std::string& out) {
  size_t i = 0, n = s.size();
  while (i < n && s[i] == ' ') ++i;
  while (n > i && s[n - 1] == ' ') --n;
  out.clear();
  // A leading plus is accepted but not copied, because from_chars does not take one.
  if (i < n && (s[i] == '+' || s[i] == '-')) {
    if (s[i] == '-') out += '-';
    ++i;
  }
  // Counts digits on both sides of the separator, so "5." and ".5" pass while a lone separator
  // fails.
  size_t digits = 0;
  for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i, ++digits) out += s[i];
  if (i < n && s[i] == decimalSep) {
    out += '.';
    for (++i; i < n && s[i] >= '0' && s[i] <= '9'; ++i, ++digits) out += s[i];
  }
  if (!digits) return false;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    out += 'e';
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) out += s[i++];
    size_t ed = 0;
    for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i, ++ed) out += s[i];
    // An E must be followed by at least one digit, or the text is no number.
    if (!ed) return false;
  }
  return i == n;
}

// Reads t (C form) into v; false when it is out of range upwards.
template <class F> bool FromChars(const std::string& t, F& v) {
  F r{};
  auto res = std::from_chars(t.data(), t.data() + t.size(), r, std::chars_format::general);
  // from_chars reports too large and too small with the same code and leaves r alone, so the sign
  // of the exponent tells them apart.
  if (res.ec == std::errc::result_out_of_range) {
    // too small reads as zero; too large is no value
    size_t e = t.find('e');
    if (e == std::string::npos || t[e + 1] != '-') return false;
    r = t[0] == '-' ? -F(0) : F(0);
  } else if (res.ec != std::errc() || res.ptr != t.data() + t.size()) {
    return false;
  }
  v = r;
  return true;
}

template <class F> bool ParseFloat(const AnsiString& s, F& v, const TFormatSettings& fs) {
  std::string t;
  if (!NumberText(s, fs.DecimalSeparator, t)) return false;
  if constexpr (std::is_same_v<F, long double>) {
    // An Extended that narrows to another double than the text names gives way
    // to the double, so that text read back into a Double is always exact.
    double d;
    long double ld;
    // inDouble is false when the number exceeds a double's range; the Extended value then stands
    // by itself.
    bool inDouble = FromChars(t, d);
    if (!FromChars(t, ld)) return false;
    v = inDouble && double(ld) != d ? d : ld;
    return true;
  } else {
    return FromChars(t, v);
  }
}

[[noreturn]] void FloatError(const AnsiString& s) { throw EConvertError(Format(RtlConsts::SInvalidFloat, s)); }

// Exact decimal to Currency: halves go to even at the fourth decimal.
bool ParseCurr(const AnsiString& s, Currency& c, const TFormatSettings& fs) {
  std::string t;
  if (!NumberText(s, fs.DecimalSeparator, t)) return false;
  bool neg = !t.empty() && t[0] == '-';
  std::string digits;
  int scale = 0;  // value = digits * 10^-scale
  long exp = 0;
  bool frac = false;
  for (size_t i = neg ? 1 : 0; i < t.size(); ++i) {
    char ch = t[i];
    if (ch == '.') frac = true;
    else if (ch == 'e') {
      exp = std::strtol(t.c_str() + i + 1, nullptr, 10);
      break;
    } else {
      // Leading zeros are skipped, so that the length of digits shows the size of the number, but
      // those after the point still count in scale: "0.05" gives "5" with scale 2.
      if (!(digits.empty() && ch == '0')) digits += ch;
      if (frac) ++scale;
    }
  }
  // No digit other than zero was seen, so the value is zero whatever the sign or exponent says.
  if (digits.empty()) {
    c = Currency();
    return true;
  }
  long shift = 4 + exp - scale;  // multiply digits by 10^shift
  // An Int64 has at most 19 digits, so longer results are refused before any string of zeros is
  // built. "0.05" has shift 4 + 0 - 2 = 2 and becomes 500 ten-thousandths.
  if (shift > 19 || long(digits.size()) + shift > 19) return false;
  std::string kept = shift >= 0 ? digits + std::string(size_t(shift), '0')
                                : (long(digits.size()) + shift > 0 ? digits.substr(0, size_t(long(digits.size()) + shift)) : "");
  std::string dropped = shift >= 0 ? "" : digits.substr(kept.size());
  if (dropped.size() > 40) dropped.resize(40, '1');  // only its half/above/below matters
  unsigned __int128 v = 0;
  for (char ch : kept) v = v * 10 + unsigned(ch - '0');
  if (!dropped.empty()) {
    // Compares the dropped digits with one half. "1.00005" keeps 10000, which is even, and stays;
    // "1.00015" keeps 10001, which is odd, and becomes 10002; "1.23456" is above half and gives
    // 12346.
    int cmp = dropped[0] > '5' ? 1 : dropped[0] < '5' ? -1 : (dropped.find_first_not_of('0', 1) != std::string::npos ? 1 : 0);
    if (cmp > 0 || (cmp == 0 && (v & 1))) ++v;
  }
  // The negative range reaches one unit further, so the limit depends on the sign. It is tested
  // after rounding, which may have added that unit.
  unsigned __int128 limit = neg ? (unsigned __int128)(1) << 63 : ((unsigned __int128)(1) << 63) - 1;
  if (v > limit) return false;
  c = Currency::FromScaled(neg ? Int64(0ull - UInt64(v)) : Int64(UInt64(v)));
  return true;
}
}  // namespace

bool TryStrToFloat(const AnsiString& s, Extended& v, const TFormatSettings& fs) { return ParseFloat(s, v, fs); }
bool TryStrToFloat(const AnsiString& s, Extended& v) { return ParseFloat(s, v, DefaultFormatSettings()); }
bool TryStrToFloat(const AnsiString& s, double& v, const TFormatSettings& fs) { return ParseFloat(s, v, fs); }
bool TryStrToFloat(const AnsiString& s, double& v) { return ParseFloat(s, v, DefaultFormatSettings()); }
namespace {
// A parse's value, or FloatError / def when the text is not a number.
template <class T> T ParsedOrRaise(bool (*parse)(const AnsiString&, T&, const TFormatSettings&), const AnsiString& s,
                                   const TFormatSettings& fs) {
  T v;
  // FloatError does not return, so v is read only after a successful parse has set it.
  if (!parse(s, v, fs)) FloatError(s);
  return v;
}
template <class T> T ParsedOr(bool (*parse)(const AnsiString&, T&, const TFormatSettings&), const AnsiString& s, T def,
                              const TFormatSettings& fs) {
  T v;
  return parse(s, v, fs) ? v : def;
}
}  // namespace

Extended StrToFloat(const AnsiString& s, const TFormatSettings& fs) { return ParsedOrRaise<Extended>(ParseFloat, s, fs); }
Extended StrToFloat(const AnsiString& s) { return StrToFloat(s, DefaultFormatSettings()); }
Extended StrToFloatDef(const AnsiString& s, Extended def, const TFormatSettings& fs) {
  return ParsedOr<Extended>(ParseFloat, s, def, fs);
}
Extended StrToFloatDef(const AnsiString& s, Extended def) { return StrToFloatDef(s, def, DefaultFormatSettings()); }

bool TryStrToCurr(const AnsiString& s, Currency& v, const TFormatSettings& fs) { return ParseCurr(s, v, fs); }
bool TryStrToCurr(const AnsiString& s, Currency& v) { return ParseCurr(s, v, DefaultFormatSettings()); }
Currency StrToCurr(const AnsiString& s, const TFormatSettings& fs) { return ParsedOrRaise<Currency>(ParseCurr, s, fs); }
Currency StrToCurr(const AnsiString& s) { return StrToCurr(s, DefaultFormatSettings()); }
Currency StrToCurrDef(const AnsiString& s, Currency def) {
  return ParsedOr<Currency>(ParseCurr, s, def, DefaultFormatSettings());
}
bool TryFloatToCurr(Extended v, Currency& c) {
  long double scaled = v * Currency::Scale;
  // The negated test also refuses NaN. The extra 1 on the lower side lets the lowest Int64 itself
  // through a strict comparison.
  if (!(scaled > -9223372036854775808.0L - 1 && scaled < 9223372036854775808.0L)) return false;
  c = Currency::FromScaled(Round(scaled));
  return true;
}
Currency FloatToCurr(Extended v) {
  Currency c;
  if (!TryFloatToCurr(v, c)) FloatError(FloatToStr(v));
  return c;
}

// ---- Format -----------------------------------------------------------------------------------
namespace {
// Atomic, so the hook may be set while another thread is formatting; Spec loads it once and then
// tests and calls that same pointer.
std::atomic<terrova::TVariantArgHook> gVariantHook{nullptr};
constexpr int kMaxFormatNumber = 1 << 20;  // width, precision and index beyond this are malformed

// Walks the format with two cursors, fPos in the text and fArg in the arguments. Run copies plain
// text and hands each specifier to Spec, which reads it and lets Convert make the text. Run does
// not reset the cursors, so one object serves one pass. Format, arguments and settings are not
// copied and must outlive it.
class TFormatter {
 public:
  TFormatter(const AnsiString& fmt, const TVarRec* args, int count, const TFormatSettings& fs)
      : fFmt(fmt), fArgs(args), fCount(count), fFs(fs) {}

  AnsiString Run() {
    AnsiString out;
    out.reserve(fFmt.size() + 16);
    const size_t n = fFmt.size();
    while (fPos < n) {
      size_t pct = fFmt.find('%', fPos);
      if (pct == AnsiString::npos) {
        out.append(fFmt, fPos, AnsiString::npos);
        break;
      }
      out.append(fFmt, fPos, pct - fPos);
      fPos = pct + 1;
      if (Peek() == '%') {
        out += '%';
        ++fPos;
        continue;
      }
      Spec(out);
    }
    return out;
  }

 private:
  char Peek() const { return fPos < fFmt.size() ? fFmt[fPos] : 0; }
  [[noreturn]] void Fail(const char* msg) const { throw EConvertError(Format(msg, fFmt)); }

  const TVarRec& Next() {
    // An explicit index is checked here, on use, and not when Spec stores it.
    if (fArg < 0 || fArg >= fCount) Fail(RtlConsts::SArgumentMissing);
    return fArgs[fArg++];
  }

  // A number in the specifier: digits or '*' (the next argument, an integer).
  bool Number(int& v) {
    if (Peek() == '*') {
      ++fPos;
      const TVarRec& a = Next();
      Int64 x;
      if (a.VType == vtInteger) x = a.VInteger;
      else if (a.VType == vtInt64) x = a.VInt64;
      else Fail(RtlConsts::SInvalidFormat);
      // Limits the value before it is narrowed to int; a negative one is allowed and gets its
      // meaning in Spec.
      if (x > kMaxFormatNumber || x < -kMaxFormatNumber) Fail(RtlConsts::SInvalidFormat);
      v = int(x);
      return true;
    }
    if (Peek() < '0' || Peek() > '9') return false;
    Int64 x = 0;
    while (Peek() >= '0' && Peek() <= '9') {
      x = x * 10 + (fFmt[fPos++] - '0');
      // Checked after each digit, so a long row of digits cannot overflow x.
      if (x > kMaxFormatNumber) Fail(RtlConsts::SInvalidFormat);
    }
    v = int(x);
    return true;
  }

  // Reads [index:] [-] [width] [.precision] type. "%2:-8.3f" takes argument 2, aligns left in 8
  // columns and prints three decimals.
  void Spec(AnsiString& out) {
    bool left = false;
    int width = 0, prec = -1, v;
    // This number may be an index or the width; the colon decides. Without a colon it is the
    // width, and no minus may follow it.
    bool got = Number(v);
    if (got && Peek() == ':') {
      ++fPos;
      // Moves the cursor for good: later specifiers without an index go on from the argument after
      // this one.
      fArg = v;
      got = false;
    }
    if (!got) {
      if (Peek() == '-') {
        left = true;
        ++fPos;
      }
      got = Number(v);
    }
    if (got) width = v;
    // A negative width can come from '*' and means left alignment.
    if (width < 0) {
      left = true;
      width = -width;
    }
    if (Peek() == '.') {
      ++fPos;
      // A point without a number means precision 0, while a negative one from '*' counts as none
      // given.
      if (!Number(prec)) prec = 0;
      if (prec < 0) prec = -1;
    }
    char type = Peek();
    // The end of the text must be caught before strchr, which would find the 0 as the terminator
    // of its list.
    if (!type) Fail(RtlConsts::SInvalidFormat);
    ++fPos;
    if (type >= 'a' && type <= 'z') type = char(type - 32);
    if (!std::strchr("DUXEFGNMSP", type)) Fail(RtlConsts::SInvalidFormat);

    TVarRec a = Next();
    // Declared out here because the plain argument may refer to text the hook stored in it, which
    // has to last until Convert is done.
    AnsiString storage;
    if (a.VType == vtVariant) {
      TVarRec plain;
      auto hook = gVariantHook.load();
      if (!hook || !hook(a.VVariant, plain, storage)) Fail(RtlConsts::SInvalidFormat);
      a = plain;
    }
    AnsiString text = Convert(type, a, prec);
    // The width only pads; a longer text is left whole.
    if (int(text.size()) < width) {
      if (left) text.append(size_t(width) - text.size(), ' ');
      else text.insert(0, size_t(width) - text.size(), ' ');
    }
    out += text;
  }

  AnsiString Convert(char type, const TVarRec& a, int prec) {
    switch (type) {
      case 'D': case 'U': case 'X': {
        UInt64 mag;
        bool neg = false;
        if (a.VType == vtInteger) {
          if (type == 'D') neg = a.VInteger < 0;
          // U and X take a 32-bit argument as unsigned before widening, so -1 prints as FFFFFFFF
          // and not as 16 digits. D widens first, so the lowest Integer has an absolute value.
          mag = type == 'D' ? UInt64(Abs(Int64(a.VInteger))) : UInt64(Cardinal(a.VInteger));
        } else if (a.VType == vtInt64) {
          if (type == 'D') neg = a.VInt64 < 0;
          mag = type == 'D' && neg ? 0ull - UInt64(a.VInt64) : UInt64(a.VInt64);
        } else {
          Fail(RtlConsts::SInvalidFormat);
        }
        AnsiString t = type == 'X' ? IntToHex(mag, 1) : IntToStr(mag);
        // Precision is the least number of digits and the sign comes on top: -5 with precision 3
        // gives "-005".
        if (prec > int(t.size())) t.insert(0, size_t(prec) - t.size(), '0');
        return neg ? "-" + t : t;
      }
      case 'E': case 'F': case 'G': case 'N': case 'M': {
        TFloatFormat ff = type == 'E' ? ffExponent : type == 'F' ? ffFixed : type == 'G' ? ffGeneral
                        : type == 'N' ? ffNumber : ffCurrency;
        int digits = type == 'M' ? fFs.CurrencyDecimals : 2;
        if (prec >= 0 && type != 'E' && type != 'G') digits = prec;
        // For E and G the precision counts significant digits, 15 by default; for F, N and M it
        // sets the decimals, with up to 18 digits in total.
        int precision = type == 'E' || type == 'G' ? (prec >= 0 ? prec : 15) : 18;
        int expDigits = type == 'E' ? 3 : 0;
        // Currency stays an integer on this path and is not rounded through floating point.
        // Integer arguments are refused for all five float types.
        if (a.VType == vtCurrency && type != 'E' && type != 'G') return CurrText(a.VCurrency, ff, digits, fFs);
        Extended x;
        if (a.VType == vtExtended) x = a.VExtended;
        else if (a.VType == vtCurrency) x = a.VCurrency.ToExtended();
        else Fail(RtlConsts::SInvalidFormat);
        return FloatText(x, ff, precision, ff <= ffExponent ? expDigits : digits, fFs);
      }
      case 'S': {
        AnsiString t;
        switch (a.VType) {
          case vtString: t = a.VString->Str(); break;
          case vtAnsiString: t = *a.VAnsiString; break;
          // A null character pointer prints as empty text, as does a null wide one.
          case vtPChar: if (a.VPChar) t = a.VPChar; break;
          case vtChar: t = AnsiString(1, a.VChar); break;
          case vtWideChar: t = terrova::AnsiFromWide(WideString(1, a.VWideChar)); break;
          case vtWideString: t = terrova::AnsiFromWide(*a.VWideString); break;
          case vtPWideChar: if (a.VPWideChar) t = terrova::AnsiFromWide(a.VPWideChar); break;
          default: Fail(RtlConsts::SInvalidFormat);
        }
        // For text the precision is a maximum length; a shorter string is not padded by it.
        if (prec >= 0 && size_t(prec) < t.size()) t.resize(size_t(prec));
        return t;
      }
      default: {  // 'P'
        if (a.VType != vtPointer && a.VType != vtPChar && a.VType != vtObject && a.VType != vtClass &&
            a.VType != vtPWideChar)
          Fail(RtlConsts::SInvalidFormat);
        return IntToHex(UInt64(reinterpret_cast<uintptr_t>(a.VPointer)), 16);
      }
    }
  }

  const AnsiString& fFmt;
  const TVarRec* fArgs;
  int fCount;
  const TFormatSettings& fFs;
  size_t fPos = 0;
  int fArg = 0;
};
}  // namespace

// Until a hook is set, a variant argument makes the format fail with EConvertError.
void terrova::SetVariantArgHook(TVariantArgHook hook) { gVariantHook.store(hook); }

AnsiString FormatV(const AnsiString& fmt, const TVarRec* args, int count, const TFormatSettings& fs) {
  return TFormatter(fmt, args, count, fs).Run();
}
AnsiString FormatV(const AnsiString& fmt, const TVarRec* args, int count) {
  return TFormatter(fmt, args, count, DefaultFormatSettings()).Run();
}

// ---- the wide and buffer forms ----------------------------------------------------------------
WideString WideFormatV(const WideString& fmt, const TVarRec* args, int count, const TFormatSettings& fs) {
  // UTF-8 throughout, so that no character is lost on the way
  std::vector<TVarRec> items(args, args + count);
  // Sized once before the loop, because items keep pointers to its elements and growth would leave
  // them dangling. count must not be negative.
  std::vector<AnsiString> texts(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    TVarRec& a = items[size_t(i)];
    AnsiString& t = texts[size_t(i)];
    if (a.VType == vtWideString) t = terrova::Utf8FromWide(*a.VWideString);
    else if (a.VType == vtPWideChar && a.VPWideChar) t = terrova::Utf8FromWide(a.VPWideChar);
    else if (a.VType == vtWideChar) t = terrova::Utf8FromWide(WideString(1, a.VWideChar));
    else if (a.VType == vtAnsiString) t = terrova::DisplayText(*a.VAnsiString);
    else continue;
    // The copied argument now points at its converted text, so FormatV sees an ordinary string;
    // the caller's own array is not changed.
    a.VType = vtAnsiString;
    a.VAnsiString = &t;
  }
  return terrova::WideFromUtf8(FormatV(terrova::Utf8FromWide(fmt), items.data(), count, fs));
}

Cardinal FormatBufV(AnsiString& buffer, Cardinal bufLen, const AnsiString& fmt, Cardinal fmtLen, const TVarRec* args,
                    int count, const TFormatSettings& fs) {
  // Reads at most fmtLen characters of the format; a larger length just takes it all.
  AnsiString out = FormatV(fmt.substr(0, fmtLen), args, count, fs);
  // Output beyond bufLen is cut without an error, and the returned length is what was kept.
  if (out.size() > bufLen) out.resize(bufLen);
  buffer = std::move(out);
  return Cardinal(buffer.size());
}

Cardinal WideFormatBufV(WideString& buffer, Cardinal bufLen, const WideString& fmt, Cardinal fmtLen,
                        const TVarRec* args, int count, const TFormatSettings& fs) {
  // Lengths count wide characters here, for the format and the result alike; cutting happens after
  // the conversion back from UTF-8.
  WideString out = WideFormatV(fmt.substr(0, fmtLen), args, count, fs);
  if (out.size() > bufLen) out.resize(bufLen);
  buffer = std::move(out);
  return Cardinal(buffer.size());
}
