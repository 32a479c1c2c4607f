// Classes: TParser, the tokenizer of the text form of component streams.
#pragma once

#include "ClassesCore.h"

// Token kinds: single characters stand for themselves.
inline constexpr char toEOF = 0;
inline constexpr char toSymbol = 1;
inline constexpr char toString = 2;
inline constexpr char toInteger = 3;
inline constexpr char toFloat = 4;
inline constexpr char toWString = 5;

// Reads the rest of a stream and splits it into tokens: identifiers, quoted
// strings with #n character codes, integers (also $hex), floats (with an
// optional c, d or s suffix) and single characters; a 0 byte or the end is
// toEOF. Errors raise EParserError "<what> on line <n>".
class TParser : public TObject {
  TR_CLASS(TParser, TObject)
  explicit TParser(TStream* stream);

  char NextToken();
  char Token() const { return fToken; }
  AnsiString TokenString() const;    // a string token's value, else the token's text
  WideString TokenWideString() const;
  Int64 TokenInt() const;
  Extended TokenFloat() const;
  AnsiString TokenComponentIdent();  // a symbol with its ".Name" parts
  bool TokenSymbolIs(const AnsiString& s) const;
  void CheckToken(char t) const;
  void CheckTokenSymbol(const AnsiString& s) const;
  [[noreturn]] void Error(const AnsiString& message) const { ErrorStr(message); }
  [[noreturn]] void ErrorFmt(const AnsiString& message, const AnsiString& arg) const;
  [[noreturn]] void ErrorStr(const AnsiString& message) const;
  // Hex digit pairs from the source up to the next character that is no hex digit.
  void HexToBinary(TStream* stream);
  Integer SourcePos() const { return fOrigin + Integer(fTokenStart); }
  Integer SourceLine() const { return fSourceLine; }
  Integer LinePos() const { return Integer(fTokenStart - fLineStart); }
  char FloatType() const { return fFloatType; }

 private:
  void SkipBlanks();
  void ReadString();
  AnsiString fText;
  size_t fPos = 0;
  size_t fTokenStart = 0;
  size_t fLineStart = 0;
  Integer fOrigin = 0;
  Integer fSourceLine = 1;
  char fToken = toEOF;
  char fFloatType = 0;
  WideString fString;  // a string token's value
};
