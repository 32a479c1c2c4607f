// The text form of component streams: "object Name: TClass ... end".
#include <cctype>
#include <charconv>
#include <cstring>

#include "ClassesFiler.h"
#include "RtlConsts.h"

namespace {

void Put(TStream* out, const AnsiString& s) { out->WriteBuffer(s.data(), LongInt(s.size())); }

// std::to_chars gives the shortest digits that read back to the same value, whatever the locale.
// The exponent mark becomes a capital E and plain digits get ".0", so 5 comes out as 5.0 and 1e+20
// as 1E+20. The n in the searched set leaves inf and nan as they are.
template <class F> AnsiString FloatText(F v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  AnsiString s(buf, r.ptr);
  for (auto& c : s)
    if (c == 'e') c = 'E';
  if (s.find_first_of(".En") == AnsiString::npos) s += ".0";  // reads back as a float
  return s;
}

// Code points of a UTF-8 text (bytes that are not UTF-8 stand for themselves).
std::vector<uint32_t> CodePoints(const AnsiString& u) {
  std::vector<uint32_t> out;
  size_t i = 0;
  while (i < u.size()) {
    unsigned char c = u[i];
    // The top bits of the first byte give the length. C3 A9 hex starts with 110, so it takes two
    // bytes, and (3 << 6) | 0x29 makes 233. A byte that starts no sequence, such as a stray 80
    // hex, counts as one.
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    // A sequence cut short by the end of the text is taken byte by byte, which also keeps the loop
    // below inside u.
    if (i + len > u.size()) len = 1;
    uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k < len; ++k) cp = (cp << 6) | (u[i + k] & 0x3F);
    out.push_back(cp);
    i += len;
  }
  return out;
}

// Walks the binary stream once and writes the text as it goes. The reader calls must follow the
// stream's order: prefix, class, name, property list, child list. The indent passed down grows
// with the recursion.
class TBinToText {
 public:
  TBinToText(TStream* in, TStream* out) : fReader(in, 4096), fOut(out) {}

  void Run() {
    fReader.ReadSignature();
    ConvertObject(0);
  }

 private:
  TReader fReader;
  TStream* fOut;
  // Objects, lists and collections pass this one counter to TNestingLevel, so nesting that mixes
  // them adds up in one place.
  int fDepth = 0;

  void Indent(int n) { Put(fOut, AnsiString(size_t(n), ' ')); }

  void ConvertObject(int indent) {
    terrova::TNestingLevel level(fDepth);
    uint8_t flags;
    Integer pos;
    // The stream has the class before the name, the reverse of the text, so both are read before
    // anything is written. pos matters below only when ffChildPos is set.
    fReader.ReadPrefix(flags, pos);
    AnsiString cls = fReader.ReadStr();
    AnsiString name = fReader.ReadStr();
    Indent(indent);
    Put(fOut, (flags & ffInherited) ? "inherited " : (flags & ffInline) ? "inline " : "object ");
    // An object without a name is written as its class alone, "object TPanel"; the parser takes a
    // single word there as the class.
    if (!name.empty()) Put(fOut, name + ": ");
    Put(fOut, cls);
    if (flags & ffChildPos) Put(fOut, " [" + std::to_string(pos) + "]");
    Put(fOut, "\r\n");
    while (!fReader.EndOfList()) ConvertProperty(indent + 2);
    // Properties and children are two separate lists, and the end mark of the first must be
    // consumed before the second can be read.
    fReader.ReadListEnd();
    while (!fReader.EndOfList()) ConvertObject(indent + 2);
    fReader.ReadListEnd();
    Indent(indent);
    Put(fOut, "end\r\n");
  }

  void ConvertProperty(int indent) {
    AnsiString name = fReader.ReadStr();
    Indent(indent);
    Put(fOut, name + " = ");
    ConvertValue(indent);
    Put(fOut, "\r\n");
  }

  // Printable ASCII goes inside quotes and other characters become # codes outside them, so a,
  // line feed, b gives 'a'#10'b'. A quote is doubled: It's becomes 'It''s'. The flag quoted tells
  // whether line has an open quote.
  void WriteQuoted(const std::vector<uint32_t>& cps, int indent) {
    // Split long strings into lines of 64 characters joined by "+".
    AnsiString line;
    bool quoted = false;
    size_t count = 0;
    auto flushPart = [&]() {
      if (quoted) line += '\'';
      quoted = false;
    };
    for (size_t i = 0; i < cps.size(); ++i) {
      uint32_t c = cps[i];
      // The 65th character starts a new part. An open quote is closed first, because the parser
      // refuses a line break inside quotes. A doubled quote or a # code counts as one character.
      if (count == 64) {
        flushPart();
        Put(fOut, line + " +\r\n");
        line.clear();
        Indent(indent + 2);
        count = 0;
      }
      if (c >= 32 && c < 127) {
        if (!quoted) line += '\'';
        quoted = true;
        line += char(c);
        if (c == '\'') line += '\'';
      } else if (c >= 127 && c < 256 && fRawHigh) {
        if (!quoted) line += '\'';
        quoted = true;
        line += char(c);
      } else {
        flushPart();
        line += '#' + std::to_string(c);
      }
      ++count;
    }
    flushPart();
    // Without this nothing would follow the equals sign, and the parser would take the next word
    // of the text as the value.
    if (cps.empty()) line = "''";
    Put(fOut, line);
  }

  // Set while a byte string is written, so that bytes from 127 to 255 stay as they are inside
  // quotes. Written as # codes, those above 127 would make the parser store a wide string.
  bool fRawHigh = false;

  void ConvertValue(int indent) {
    switch (fReader.NextValue()) {
      case vaList: {
        terrova::TNestingLevel level(fDepth);
        fReader.ReadValue();
        Put(fOut, "(");
        bool first = true;
        // Line breaks alone part the elements. Two strings in a row stay two values, since the
        // parser joins strings only over a "+".
        while (!fReader.EndOfList()) {
          Put(fOut, "\r\n");
          Indent(indent + 2);
          ConvertValue(indent + 2);
          first = false;
        }
        (void)first;
        fReader.ReadListEnd();
        Put(fOut, ")");
        break;
      }
      case vaInt8:
      case vaInt16:
      case vaInt32:
        Put(fOut, std::to_string(fReader.ReadInteger()));
        break;
      case vaInt64:
        Put(fOut, std::to_string(fReader.ReadInt64()));
        break;
      case vaExtended:
        Put(fOut, FloatText(fReader.ReadFloat()));
        break;
      case vaDouble:
        Put(fOut, FloatText(fReader.ReadDouble()));
        break;
      case vaSingle:
        // The suffix keeps the stored type: a single of 0.5 becomes 0.5s. A float without s, c or
        // d is written back with WriteFloat.
        Put(fOut, FloatText(double(fReader.ReadSingle())) + "s");
        break;
      case vaCurrency:
        Put(fOut, FloatText(fReader.ReadCurrency().ToDouble()) + "c");
        break;
      case vaDate:
        Put(fOut, FloatText(fReader.ReadDate()) + "d");
        break;
      case vaString:
      case vaLString: {
        AnsiString s = fReader.ReadString();
        std::vector<uint32_t> cps(s.begin(), s.end());
        // Where char is signed, the byte E9 hex is widened to FFFFFFE9; the mask brings it back to
        // E9.
        for (auto& c : cps) c &= 0xFF;
        fRawHigh = true;
        WriteQuoted(cps, indent);
        fRawHigh = false;
        break;
      }
      case vaUTF8String:
      case vaWString:
        // fRawHigh stays off here, so character 233 is written as #233 and the string is wide
        // again when parsed.
        WriteQuoted(CodePoints(fReader.ReadString()), indent);
        break;
      case vaIdent:
      case vaFalse:
      case vaTrue:
      case vaNil:
      case vaNull:
        Put(fOut, fReader.ReadIdent());
        break;
      case vaBinary: {
        auto data = fReader.ReadBinary();
        Put(fOut, "{");
        static const char* hex = "0123456789ABCDEF";
        for (size_t i = 0; i < data.size(); ++i) {
          // A line holds 32 bytes, or 64 digits. The break comes before a line's first byte, so
          // empty data gives {}.
          if (i % 32 == 0) {
            Put(fOut, "\r\n");
            Indent(indent + 2);
          }
          char h[2] = {hex[data[i] >> 4], hex[data[i] & 15]};
          fOut->WriteBuffer(h, 2);
        }
        Put(fOut, "}");
        break;
      }
      case vaSet: {
        auto names = fReader.ReadSet();
        AnsiString s = "[";
        for (size_t i = 0; i < names.size(); ++i) s += (i ? ", " : "") + names[i];
        Put(fOut, s + "]");
        break;
      }
      case vaCollection: {
        terrova::TNestingLevel level(fDepth);
        fReader.ReadValue();
        Put(fOut, "<");
        while (!fReader.EndOfList()) {
          Put(fOut, "\r\n");
          Indent(indent + 2);
          Put(fOut, "item");
          // An item's index is optional. When present it is an integer in front of the item's
          // list, and 3 gives "item [3]".
          TValueType v = fReader.NextValue();
          if (v == vaInt8 || v == vaInt16 || v == vaInt32) Put(fOut, " [" + std::to_string(fReader.ReadInteger()) + "]");
          Put(fOut, "\r\n");
          // An item is a bare property list, without a class, a name or children.
          fReader.ReadListBegin();
          while (!fReader.EndOfList()) ConvertProperty(indent + 4);
          fReader.ReadListEnd();
          Indent(indent + 2);
          Put(fOut, "end");
        }
        fReader.ReadListEnd();
        Put(fOut, ">");
        break;
      }
      default:
        fReader.ReadValue();  // raises on an unknown tag
        throw EReadError(RtlConsts::SInvalidPropertyValue);
    }
  }
};

// ---- text to binary ----------------------------------------------------------------
enum TokKind { ptEOF, ptSymbol, ptIdent, ptString, ptInteger, ptFloat };

// Parses with one token of lookahead. Next puts the coming token into fKind and fTok, or into the
// string fields; the Convert methods look at it, write and step on. ConvertObject, ConvertProperty
// and ConvertValue start on the first token of their construct and leave on the first token behind
// it. Output goes to the writer during parsing, so an error can leave part of a stream behind.
class TTextToBin {
 public:
  TTextToBin(TStream* in, TStream* out) : fWriter(out, 4096) {
    // Takes the input from its current position to its end into memory, then loads the first
    // token, which ConvertObject expects to find ready.
    Int64 n = in->GetSize() - in->GetPosition();
    fText.resize(size_t(n));
    in->ReadBuffer(fText.data(), LongInt(n));
    Next();
  }

  void Run() {
    fWriter.WriteSignature();
    ConvertObject();
    fWriter.FlushBuffer();
  }

 private:
  TWriter fWriter;
  AnsiString fText;
  size_t fPos = 0;
  int fLine = 1;
  TokKind fKind = ptEOF;
  AnsiString fTok;          // identifier, symbol or number text
  WideString fStr;          // string value as UTF-16
  bool fStrWide = false;    // a character outside 0..255 or from a # escape above 127
  AnsiString fStrAnsi;      // string value as bytes when not wide
  char fFloatType = 0;      // 's', 'c', 'd' suffix of a float
  int fDepth = 0;

  // SParseError must hold both placeholders, since the position found goes straight into replace.
  // fLine is where the scanner stands, which is the line of the token last read.
  [[noreturn]] void Fail(const char* what) {
    AnsiString msg = RtlConsts::SParseError;
    auto p = msg.find("%s");
    msg.replace(p, 2, what);
    p = msg.find("%d");
    msg.replace(p, 2, std::to_string(fLine));
    throw EParserError(msg);
  }

  [[noreturn]] void FailExpected(const char* sym) {
    AnsiString what = RtlConsts::SCharExpected;
    what.replace(what.find("%s"), 2, sym);
    Fail(what.c_str());
  }

  // The digits are read unsigned and the sign is applied afterwards, so -9223372036854775808 is
  // accepted although its positive counterpart is out of range. No digits, leftover characters or
  // overflow all end in Fail.
  Int64 ToInt64(const AnsiString& t, int base = 10) {
    Int64 v = 0;
    const char* b = t.data();
    const char* e = b + t.size();
    bool neg = b != e && *b == '-';
    if (neg) ++b;
    UInt64 u = 0;
    auto r = std::from_chars(b, e, u, base);
    if (r.ec != std::errc() || r.ptr != e || u > UInt64(INT64_MAX) + (neg ? 1 : 0)) Fail(RtlConsts::SNumberExpected);
    v = neg ? Int64(0 - u) : Int64(u);
    return v;
  }

  static bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
  static bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }

  void SkipBlanks() {
    while (fPos < fText.size()) {
      char c = fText[fPos];
      if (c == '\n') ++fLine;
      // Control characters count as blanks except NUL, which stops the scan and becomes a symbol
      // in Next. Where char is signed, a byte above 127 turns into a huge unsigned value and stops
      // it too.
      if (c == '\0' || unsigned(c) > ' ') break;
      ++fPos;
    }
  }

  // Blanks are skipped before a token, not after it, so fPos ends right behind the token. The
  // binary case of ConvertValue depends on that.
  void Next() {
    SkipBlanks();
    fTok.clear();
    if (fPos >= fText.size()) {
      fKind = ptEOF;
      return;
    }
    char c = fText[fPos];
    if (IsIdentStart(c)) {
      size_t s = fPos;
      while (fPos < fText.size() && IsIdentChar(fText[fPos])) ++fPos;
      fTok = fText.substr(s, fPos - s);
      fKind = ptIdent;
    } else if (c == '\'' || c == '#') {
      ReadStringToken();
    } else if (c == '$') {
      size_t s = ++fPos;
      while (fPos < fText.size() && std::isxdigit(static_cast<unsigned char>(fText[fPos]))) ++fPos;
      if (fPos == s) Fail(RtlConsts::SNumberExpected);
      // Hex is turned into decimal text here, so users of ptInteger have one form to parse: $FF
      // gives 255.
      fTok = std::to_string(ToInt64(fText.substr(s, fPos - s), 16));
      fKind = ptInteger;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      // A minus sign belongs to the number. A point or an exponent makes it a float: 12 is an
      // integer, 1.5 and 2E3 are floats.
      size_t s = fPos++;
      while (fPos < fText.size() && std::isdigit(static_cast<unsigned char>(fText[fPos]))) ++fPos;
      fKind = ptInteger;
      if (fPos < fText.size() && fText[fPos] == '.') {
        fKind = ptFloat;
        ++fPos;
        while (fPos < fText.size() && std::isdigit(static_cast<unsigned char>(fText[fPos]))) ++fPos;
      }
      if (fPos < fText.size() && (fText[fPos] == 'E' || fText[fPos] == 'e')) {
        fKind = ptFloat;
        ++fPos;
        if (fPos < fText.size() && (fText[fPos] == '+' || fText[fPos] == '-')) ++fPos;
        while (fPos < fText.size() && std::isdigit(static_cast<unsigned char>(fText[fPos]))) ++fPos;
      }
      fTok = fText.substr(s, fPos - s);
      if (fTok == "-") Fail(RtlConsts::SNumberExpected);
      // The suffix must touch the number and makes a float even of plain digits, so 5c is a
      // currency of 5. It stays out of fTok, which holds just the number for from_chars.
      fFloatType = 0;
      if (fPos < fText.size()) {
        char sfx = char(std::tolower(static_cast<unsigned char>(fText[fPos])));
        if (sfx == 's' || sfx == 'c' || sfx == 'd') {
          fFloatType = sfx;
          fKind = ptFloat;
          ++fPos;
        }
      }
    } else {
      fTok = AnsiString(1, c);
      ++fPos;
      fKind = ptSymbol;
    }
  }

  // Quoted runs and # codes that touch form one token: 'a'#13'b' has three characters. The byte
  // form and the UTF-16 form are built side by side, because a later code can still make the
  // string wide.
  void ReadStringToken() {
    fStr.clear();
    fStrAnsi.clear();
    fStrWide = false;
    for (;;) {
      if (fPos < fText.size() && fText[fPos] == '\'') {
        ++fPos;
        for (;;) {
          if (fPos >= fText.size() || fText[fPos] == '\r' || fText[fPos] == '\n') Fail(RtlConsts::SInvalidString);
          char c = fText[fPos++];
          if (c == '\'') {
            // Two quotes in a row stand for one and the run goes on; a single quote closes it.
            if (fPos < fText.size() && fText[fPos] == '\'') {
              ++fPos;
            } else {
              break;
            }
          }
          fStrAnsi += c;
          fStr += char16_t(static_cast<unsigned char>(c));
        }
      } else if (fPos < fText.size() && fText[fPos] == '#') {
        ++fPos;
        size_t s = fPos;
        while (fPos < fText.size() && std::isdigit(static_cast<unsigned char>(fText[fPos]))) ++fPos;
        // At most six digits are let through, so the value fits uint32_t before its range is
        // checked.
        if (fPos == s || fPos - s > 6) Fail(RtlConsts::SInvalidString);
        uint32_t v = uint32_t(ToInt64(fText.substr(s, fPos - s)));
        if (v > 0xFFFF) Fail(RtlConsts::SInvalidString);
        // One code above 127 makes the whole string wide. High bytes inside quotes do not, which
        // keeps byte strings as they were.
        if (v > 127) fStrWide = true;
        fStrAnsi += char(v & 0xFF);
        fStr += char16_t(v);
      } else {
        break;
      }
    }
    fKind = ptString;
  }

  bool IsSymbol(char c) const { return fKind == ptSymbol && fTok[0] == c; }
  void Expect(char c) {
    if (!IsSymbol(c)) {
      char s[2] = {c, 0};
      FailExpected(s);
    }
    Next();
  }
  AnsiString Ident() {
    if (fKind != ptIdent) Fail(RtlConsts::SIdentifierExpected);
    AnsiString s = fTok;
    Next();
    return s;
  }
  // A dot is a token of its own, so the parts of a name such as Font.Name are put together again
  // here.
  AnsiString DottedIdent() {
    AnsiString s = Ident();
    while (IsSymbol('.')) {
      Next();
      s += "." + Ident();
    }
    return s;
  }
  static bool SameWord(const AnsiString& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
  }

  void ConvertObject() {
    terrova::TNestingLevel level(fDepth, fLine);
    if (fKind != ptIdent) Fail(RtlConsts::SIdentifierExpected);
    uint8_t flags = 0;
    if (SameWord(fTok, "inherited")) flags = ffInherited;
    else if (SameWord(fTok, "inline")) flags = ffInline;
    else if (!SameWord(fTok, "object")) FailExpected("object");
    Next();
    AnsiString name = Ident();
    AnsiString cls;
    if (IsSymbol(':')) {
      Next();
      cls = Ident();
    } else {
      // Without a colon the one word read is the class, and the object has no name.
      cls = name;
      name.clear();
    }
    Integer pos = 0;
    if (IsSymbol('[')) {
      Next();
      if (fKind != ptInteger) Fail(RtlConsts::SNumberExpected);
      pos = Integer(ToInt64(fTok));
      flags |= ffChildPos;
      Next();
      Expect(']');
    }
    fWriter.WritePrefix(flags, pos);
    fWriter.WriteStr(cls);
    fWriter.WriteStr(name);
    // Properties come before children, and these four words end them, so no property can bear one
    // as its first word. A property placed after a child reaches ConvertObject instead, which
    // fails because it expects "object".
    while (fKind == ptIdent && !SameWord(fTok, "end") && !SameWord(fTok, "object") &&
           !SameWord(fTok, "inherited") && !SameWord(fTok, "inline"))
      ConvertProperty();
    fWriter.WriteListEnd();
    while (fKind == ptIdent && !SameWord(fTok, "end")) ConvertObject();
    fWriter.WriteListEnd();
    if (fKind != ptIdent || !SameWord(fTok, "end")) FailExpected("end");
    Next();
  }

  void ConvertProperty() {
    AnsiString name = DottedIdent();
    fWriter.WriteStr(name);
    Expect('=');
    ConvertValue();
  }

  void ConvertValue() {
    switch (fKind) {
      case ptInteger:
        fWriter.WriteInteger(ToInt64(fTok));
        Next();
        return;
      case ptFloat: {
        // Read as long double to keep the digits WriteFloat can use; the suffixed kinds narrow it
        // to their own type.
        long double v = 0;
        auto r = std::from_chars(fTok.data(), fTok.data() + fTok.size(), v);
        if (r.ec != std::errc()) Fail(RtlConsts::SNumberExpected);
        if (fFloatType == 's') fWriter.WriteSingle(float(v));
        else if (fFloatType == 'c') fWriter.WriteCurrency(Currency::FromDouble(double(v)));
        else if (fFloatType == 'd') fWriter.WriteDate(double(v));
        else fWriter.WriteFloat(v);
        Next();
        return;
      }
      case ptString: {
        // Parts joined by "+" across lines form one string.
        WideString w = fStr;
        // Both forms are gathered in parallel, since a wide part may follow byte parts and then
        // decides for the joined string.
        AnsiString a = fStrAnsi;
        bool wide = fStrWide;
        Next();
        while (IsSymbol('+')) {
          Next();
          if (fKind != ptString) Fail(RtlConsts::SStringExpected);
          w += fStr;
          a += fStrAnsi;
          wide = wide || fStrWide;
          Next();
        }
        if (wide) fWriter.WriteWideString(w);
        else fWriter.WriteString(a);
        return;
      }
      case ptIdent:
        fWriter.WriteIdent(DottedIdent());
        return;
      case ptSymbol:
        break;
      case ptEOF:
        Fail(RtlConsts::SInvalidPropertyValue);
    }
    char c = fTok[0];
    if (c == '[') {
      Next();
      std::vector<AnsiString> names;
      if (!IsSymbol(']')) {
        // After a comma another name is required: [a, b] and [] are accepted, while [a,] fails in
        // Ident.
        for (;;) {
          names.push_back(Ident());
          if (IsSymbol(']')) break;
          Expect(',');
        }
      }
      Next();
      fWriter.WriteSet(names);
    } else if (c == '(') {
      terrova::TNestingLevel level(fDepth, fLine);
      Next();
      fWriter.WriteListBegin();
      while (!IsSymbol(')')) {
        if (fKind == ptEOF) FailExpected(")");
        ConvertValue();
      }
      Next();
      fWriter.WriteListEnd();
    } else if (c == '{') {
      std::vector<uint8_t> data;
      int nib = -1;
      // The digits are taken from fText directly, because Next would split 0A1B into the number 0
      // and a word. Blanks may stand anywhere, even inside a pair; 4 and A give 4 * 16 + 10 = 74.
      while (fPos < fText.size() && fText[fPos] != '}') {
        char h = fText[fPos++];
        if (h == '\n') ++fLine;
        if (unsigned(h) <= ' ') continue;
        int v = (h >= '0' && h <= '9') ? h - '0' : (h >= 'A' && h <= 'F') ? h - 'A' + 10 : (h >= 'a' && h <= 'f') ? h - 'a' + 10 : -1;
        if (v < 0) Fail(RtlConsts::SInvalidBinary);
        if (nib < 0) nib = v;
        else {
          data.push_back(uint8_t(nib * 16 + v));
          nib = -1;
        }
      }
      // Fails when the closing brace is missing or a last digit has no partner.
      if (fPos >= fText.size() || nib >= 0) Fail(RtlConsts::SInvalidBinary);
      ++fPos;
      Next();
      fWriter.WriteBinary(data.data(), Integer(data.size()));
    } else if (c == '<') {
      terrova::TNestingLevel level(fDepth, fLine);
      Next();
      // The order matches what TBinToText reads: the tag, then for each item an optional index and
      // a property list, then the end mark of the collection.
      fWriter.WriteValue(vaCollection);
      while (!IsSymbol('>')) {
        if (fKind != ptIdent || !SameWord(fTok, "item")) FailExpected("item");
        Next();
        if (IsSymbol('[')) {
          Next();
          if (fKind != ptInteger) Fail(RtlConsts::SNumberExpected);
          fWriter.WriteInteger(ToInt64(fTok));
          Next();
          Expect(']');
        }
        fWriter.WriteListBegin();
        while (fKind == ptIdent && !SameWord(fTok, "end")) ConvertProperty();
        fWriter.WriteListEnd();
        // The loop above stops at "end" or at a token that is no identifier, so an identifier here
        // can only be "end".
        if (fKind != ptIdent) FailExpected("end");
        Next();
      }
      Next();
      fWriter.WriteListEnd();
    } else {
      Fail(RtlConsts::SInvalidPropertyValue);
    }
  }
};

}  // namespace

void ObjectBinaryToText(TStream* input, TStream* output) { TBinToText(input, output).Run(); }

void ObjectTextToBinary(TStream* input, TStream* output) { TTextToBin(input, output).Run(); }
