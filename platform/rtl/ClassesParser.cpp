/*
 * Turns the remaining bytes of a stream into tokens, holding the whole text in memory and one
 * current token at a time. NextToken skips blanks, classifies by the first character and leaves
 * fPos just past the token; the Token... readers then cut its text from fTokenStart to fPos, or
 * take fString for strings. The checking methods test the current token without advancing.
 * TokenComponentIdent and HexToBinary read on from fPos themselves, so they must run before the
 * next NextToken call.
 */
#include "ClassesParser.h"

#include <cctype>
#include <cstring>

#include "RtlConsts.h"
#include "TypInfo.h"
#include "TextCodec.h"

TR_CLASS_IMPL(TParser) {}

namespace {
// The cast matters: isalpha and its kin are undefined for negative char values, which bytes above
// 127 can be.
bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || std::isdigit(static_cast<unsigned char>(c)); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)); }
AnsiString Replace1(AnsiString fmt, const char* tag, const AnsiString& by) {
  const size_t p = fmt.find(tag);
  if (p != AnsiString::npos) fmt.replace(p, 2, by);
  return fmt;
}
}  // namespace

TParser::TParser(TStream* stream) {
  const Int64 n = stream->Size() - stream->Position();
  fOrigin = Integer(stream->Position());
  if (n > 0) {
    if (n > Int64(INT32_MAX)) throw EParserError(Replace1(RtlConsts::SParseError, "%s", "Source too long"));
    fText.resize(size_t(n));
    stream->ReadBuffer(fText.data(), LongInt(n));
  }
  // The first token is current as soon as the object exists; an empty source gives toEOF.
  NextToken();
}

void TParser::ErrorStr(const AnsiString& message) const {
  throw EParserError(Replace1(Replace1(RtlConsts::SParseError, "%s", message), "%d", IntToStr(fSourceLine)));
}
void TParser::ErrorFmt(const AnsiString& message, const AnsiString& arg) const {
  ErrorStr(Replace1(message, "%s", arg));
}

void TParser::SkipBlanks() {
  while (fPos < fText.size()) {
    const char c = fText[fPos];
    // A 0 byte is not a blank, so NextToken gets to see it and report toEOF.
    if (c == '\0' || static_cast<unsigned char>(c) > ' ') return;
    // Only LF counts a line, so CR LF counts once.
    if (c == '\n') {
      ++fSourceLine;
      fLineStart = fPos + 1;
    }
    ++fPos;
  }
}

// 'quoted' parts and #n codes, adjacent; above 255 the token is wide.
void TParser::ReadString() {
  fString.clear();
  bool wide = false;
  while (fPos < fText.size()) {
    if (fText[fPos] == '#') {
      ++fPos;
      UInt64 code = 0;
      if (fPos < fText.size() && fText[fPos] == '$') {
        ++fPos;
        if (fPos >= fText.size() || !IsHex(fText[fPos])) ErrorStr(RtlConsts::SInvalidString);
        while (fPos < fText.size() && IsHex(fText[fPos])) {
          code = code * 16 + UInt64(std::stoi(AnsiString(1, fText[fPos++]), nullptr, 16));
          // Checked after every digit, so a long run of digits cannot overflow code.
          if (code > 0xFFFF) ErrorStr(RtlConsts::SInvalidString);
        }
      } else {
        if (fPos >= fText.size() || !IsDigit(fText[fPos])) ErrorStr(RtlConsts::SInvalidString);
        while (fPos < fText.size() && IsDigit(fText[fPos])) {
          code = code * 10 + UInt64(fText[fPos++] - '0');
          if (code > 0xFFFF) ErrorStr(RtlConsts::SInvalidString);
        }
      }
      wide = wide || code > 255;
      fString += char16_t(code);
    } else if (fText[fPos] == '\'') {
      ++fPos;
      AnsiString part;
      while (true) {
        if (fPos >= fText.size() || fText[fPos] == '\r' || fText[fPos] == '\n' || fText[fPos] == '\0')
          ErrorStr(RtlConsts::SInvalidString);
        if (fText[fPos] == '\'') {
          // A doubled quote stands for one: 'it''s' gives it's.
          if (fPos + 1 < fText.size() && fText[fPos + 1] == '\'') {
            part += '\'';
            fPos += 2;
            continue;
          }
          ++fPos;
          break;
        }
        part += fText[fPos++];
      }
      // Going through unsigned char keeps byte $E9 as 00E9; a signed char would extend it to FFE9.
      for (unsigned char ch : part) fString += char16_t(ch);  // bytes stand for themselves
    } else {
      break;
    }
  }
  fToken = wide ? toWString : toString;
}

char TParser::NextToken() {
  SkipBlanks();
  fTokenStart = fPos;
  // TokenString drops the last character while this is set, so it must be cleared for each token.
  fFloatType = 0;
  if (fPos >= fText.size()) return fToken = toEOF;
  const char c = fText[fPos];
  if (IsIdentStart(c)) {
    while (fPos < fText.size() && IsIdentChar(fText[fPos])) ++fPos;
    fToken = toSymbol;
  } else if (c == '\'' || c == '#') {
    ReadString();
  } else if (c == '$') {
    ++fPos;
    while (fPos < fText.size() && IsHex(fText[fPos])) ++fPos;
    fToken = toInteger;
  } else if (c == '-' || IsDigit(c)) {
    ++fPos;
    while (fPos < fText.size() && IsDigit(fText[fPos])) ++fPos;
    fToken = toInteger;
    // Anything taken here makes the token a float: -12 stays toInteger, -1.5e-3 becomes toFloat.
    // The characters are only collected; TokenFloat finds out whether they form a number.
    while (fPos < fText.size() && (IsDigit(fText[fPos]) || fText[fPos] == '.' || fText[fPos] == 'e' ||
                                   fText[fPos] == 'E' || fText[fPos] == '+' || fText[fPos] == '-')) {
      ++fPos;
      fToken = toFloat;
    }
    // strchr also matches the terminating 0 of its string, hence the extra test for a 0 byte.
    if (fPos < fText.size() && std::strchr("cCdDsS", fText[fPos]) && fText[fPos]) {
      fFloatType = fText[fPos++];
      fToken = toFloat;
    }
  } else {
    // Cannot be mistaken for the kinds 1 to 5, since SkipBlanks has passed over those control
    // characters. A 0 byte is not stepped over, so further calls keep returning toEOF.
    fToken = c;
    if (c != toEOF) ++fPos;
  }
  return fToken;
}

AnsiString TParser::TokenString() const {
  if (fToken == toString || fToken == toWString) {
    AnsiString out;
    // One character above 255 turns the whole value into UTF-8; otherwise each character becomes
    // one byte, so #200 gives the single byte 200.
    bool bytes = true;
    for (char16_t ch : fString) bytes = bytes && ch < 256;
    if (!bytes) return terrova::Utf8FromWide(fString);
    for (char16_t ch : fString) out += char(ch);
    return out;
  }
  const size_t end = fFloatType ? fPos - 1 : fPos;
  return fText.substr(fTokenStart, end - fTokenStart);
}

WideString TParser::TokenWideString() const {
  if (fToken == toString || fToken == toWString) return fString;
  return terrova::WideFromText(TokenString());
}

Int64 TParser::TokenInt() const { return StrToInt64(TokenString()); }

Extended TParser::TokenFloat() const {
  Extended v = 0;
  TFormatSettings fs = DefaultFormatSettings();
  // The source uses a point whatever the default settings say.
  fs.DecimalSeparator = '.';
  if (!TryStrToFloat(TokenString(), v, fs)) ErrorStr(RtlConsts::SNumberExpected);
  return v;
}

// Parts must touch the dots, as no blanks are skipped. Afterwards fTokenStart is at the last part,
// so for A.B.C TokenString returns just C.
AnsiString TParser::TokenComponentIdent() {
  CheckToken(toSymbol);
  AnsiString s = TokenString();
  while (fPos < fText.size() && fText[fPos] == '.') {
    ++fPos;
    fTokenStart = fPos;
    if (fPos >= fText.size() || !IsIdentStart(fText[fPos])) ErrorStr(RtlConsts::SIdentifierExpected);
    while (fPos < fText.size() && IsIdentChar(fText[fPos])) ++fPos;
    s += '.' + fText.substr(fTokenStart, fPos - fTokenStart);
  }
  return s;
}

bool TParser::TokenSymbolIs(const AnsiString& s) const { return fToken == toSymbol && SameText(s, TokenString()); }

// The kinds must match exactly: a toWString token fails a check for toString. The cases need no
// break because ErrorStr never returns.
void TParser::CheckToken(char t) const {
  if (fToken == t) return;
  switch (t) {
    case toSymbol: ErrorStr(RtlConsts::SIdentifierExpected);
    case toString:
    case toWString: ErrorStr(RtlConsts::SStringExpected);
    case toInteger:
    case toFloat: ErrorStr(RtlConsts::SNumberExpected);
    default: ErrorFmt(RtlConsts::SCharExpected, AnsiString(1, t));
  }
}

void TParser::CheckTokenSymbol(const AnsiString& s) const {
  if (!TokenSymbolIs(s)) ErrorFmt(RtlConsts::SSymbolExpected, s);
}

// Starts right after the current token, such as an opening brace. Blanks and line ends may
// separate pairs but not the two digits of one: 4A 4B gives two bytes, 4A 4 raises SInvalidBinary
// before anything is written. The character after the digits becomes part of the new current
// token.
void TParser::HexToBinary(TStream* stream) {
  SkipBlanks();
  AnsiString bytes;
  while (fPos + 1 < fText.size() && IsHex(fText[fPos]) && IsHex(fText[fPos + 1])) {
    bytes += char(std::stoi(fText.substr(fPos, 2), nullptr, 16));
    fPos += 2;
    SkipBlanks();
  }
  if (fPos < fText.size() && IsHex(fText[fPos])) ErrorStr(RtlConsts::SInvalidBinary);
  stream->WriteBuffer(bytes.data(), LongInt(bytes.size()));
  NextToken();
}
