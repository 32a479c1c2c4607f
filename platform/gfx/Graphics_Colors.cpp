// Colours: the system colour table and the colour names.
#include <cctype>
#include <cstdio>

#include "Graphics.h"
#include "RtlConsts.h"

namespace {
// The classic desktop scheme, $00BBGGRR, by COLOR_ index.
constexpr TColor kSysColors[31] = {
    0xC8D0D4, 0xA56E3A, 0x6A240A, 0x808080, 0xC8D0D4, 0xFFFFFF, 0x000000, 0x000000, 0x000000, 0xFFFFFF, 0xC8D0D4,
    0xC8D0D4, 0x808080, 0x6A240A, 0xFFFFFF, 0xC8D0D4, 0x808080, 0x808080, 0x000000, 0xC8D0D4, 0xFFFFFF, 0x404040,
    0xC8D0D4, 0x000000, 0xE1FFFF, 0xB5B5B5, 0x800000, 0xF0CAA6, 0xC0C0C0, 0x6A240A, 0xC8D0D4};

// Compares without regard to case. The casts matter: tolower takes an unsigned char value, and a
// plain char above 127 could be negative.
bool SameText(const AnsiString& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}
}  // namespace

// An index outside 0 to 30 gives black.
TColor GetSysColor(Integer index) { return index >= 0 && index < 31 ? kSysColors[index] : 0; }

// A negative value is a system colour whose low byte is the table index: $8000000D gives index 13
// and so $6A240A. Other values pass through unchanged.
TColor ColorToRGB(TColor color) { return color < 0 ? GetSysColor(color & 0xFF) : color; }

const std::vector<std::pair<const char*, TColor>>& ColorNameTable() {
  static const std::vector<std::pair<const char*, TColor>> table = {
      {"clBlack", clBlack}, {"clMaroon", clMaroon}, {"clGreen", clGreen}, {"clOlive", clOlive}, {"clNavy", clNavy},
      {"clPurple", clPurple}, {"clTeal", clTeal}, {"clGray", clGray}, {"clSilver", clSilver}, {"clRed", clRed},
      {"clLime", clLime}, {"clYellow", clYellow}, {"clBlue", clBlue}, {"clFuchsia", clFuchsia}, {"clAqua", clAqua},
      {"clWhite", clWhite}, {"clMoneyGreen", clMoneyGreen}, {"clSkyBlue", clSkyBlue}, {"clCream", clCream},
      {"clMedGray", clMedGray}, {"clActiveBorder", clActiveBorder}, {"clActiveCaption", clActiveCaption},
      {"clAppWorkSpace", clAppWorkSpace}, {"clBackground", clBackground}, {"clBtnFace", clBtnFace},
      {"clBtnHighlight", clBtnHighlight}, {"clBtnShadow", clBtnShadow}, {"clBtnText", clBtnText},
      {"clCaptionText", clCaptionText}, {"clDefault", clDefault},
      {"clGradientActiveCaption", clGradientActiveCaption},
      {"clGradientInactiveCaption", clGradientInactiveCaption}, {"clGrayText", clGrayText},
      {"clHighlight", clHighlight}, {"clHighlightText", clHighlightText}, {"clHotLight", clHotLight},
      {"clInactiveBorder", clInactiveBorder}, {"clInactiveCaption", clInactiveCaption},
      {"clInactiveCaptionText", clInactiveCaptionText}, {"clInfoBk", clInfoBk}, {"clInfoText", clInfoText},
      {"clMenu", clMenu}, {"clMenuBar", clMenuBar}, {"clMenuHighlight", clMenuHighlight},
      {"clMenuText", clMenuText}, {"clNone", clNone}, {"clScrollBar", clScrollBar}, {"cl3DDkShadow", cl3DDkShadow},
      {"cl3DLight", cl3DLight}, {"clWindow", clWindow}, {"clWindowFrame", clWindowFrame},
      {"clWindowText", clWindowText}};
  return table;
}

// Matches the stored value exactly, so a system colour is found under its own negative value and
// not by the RGB it resolves to. The first entry wins when two share a value, and ident is left
// alone when none matches.
bool ColorToIdent(Integer color, AnsiString& ident) {
  for (const auto& [name, value] : ColorNameTable())
    if (value == color) {
      ident = name;
      return true;
    }
  return false;
}

bool IdentToColor(const AnsiString& ident, Integer& color) {
  for (const auto& [name, value] : ColorNameTable())
    if (SameText(ident, name)) {
      color = value;
      return true;
    }
  // Older spellings of two grays.
  if (SameText(ident, "clLtGray")) return color = clLtGray, true;
  if (SameText(ident, "clDkGray")) return color = clDkGray, true;
  return false;
}

AnsiString ColorToString(TColor color) {
  AnsiString name;
  if (ColorToIdent(color, name)) return name;
  char buf[16];
  // Eight digits hold the 32-bit pattern, so a negative value survives the trip through
  // StringToColor: -1 is written as $FFFFFFFF and read back as -1.
  std::snprintf(buf, sizeof buf, "$%.8X", Cardinal(color));
  return buf;
}

TColor StringToColor(const AnsiString& s) {
  Integer c;
  if (IdentToColor(s, c)) return c;
  // An integer: decimal with an optional sign, or "$" / "0x" hexadecimal of up to 32 bits.
  auto fail = [&]() -> TColor {
    char buf[512];
    std::snprintf(buf, sizeof buf, RtlConsts::SInvalidInteger, s.substr(0, 400).c_str());
    throw EConvertError(buf);
  };
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool neg = false;
  // The sign stands before the prefix, so -$10 is read as -16.
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  bool hex = false;
  if (i < s.size() && s[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // A lone sign or prefix has no digits and is refused, as is empty text.
  if (i >= s.size()) return fail();
  UInt64 v = 0;
  for (; i < s.size(); ++i) {
    unsigned char ch = static_cast<unsigned char>(s[i]);
    // -1 marks a character that is no digit in the chosen base; a trailing space therefore fails
    // too.
    Integer d = std::isdigit(ch) ? ch - '0' : hex && std::isxdigit(ch) ? std::tolower(ch) - 'a' + 10 : -1;
    if (d < 0) return fail();
    v = v * (hex ? 16 : 10) + UInt64(d);
    // Checking after each digit keeps v far below the 64-bit range however long the input is.
    // Decimal lets 2147483648 through here for the sake of the lowest negative value; the check
    // after the loop refuses it without a minus sign.
    if (v > (hex ? 0xFFFFFFFFull : 0x80000000ull)) return fail();
  }
  if (hex) {
    Cardinal u = Cardinal(v);
    // Negates in unsigned arithmetic, which wraps: -$1 becomes $FFFFFFFF, then -1.
    return neg ? Integer(0u - u) : Integer(u);
  }
  if (!neg && v > 0x7FFFFFFFull) return fail();
  return neg ? Integer(-Int64(v)) : Integer(v);
}

void GetColorValues(TGetStrProc proc, void* data) {
  // The two older gray spellings that IdentToColor accepts are not in the table and so are not
  // reported.
  for (const auto& [name, value] : ColorNameTable()) proc(name, data);
}
