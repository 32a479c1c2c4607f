// Windows-1252 and UTF-8/UTF-16 at the boundary where text is shown or typed.
#pragma once

#include <string>
#include <string_view>

#include "System.h"

namespace terrova {
// The code point of a Windows-1252 byte; the five bytes the code page leaves
// undefined (0x81 0x8D 0x8F 0x90 0x9D) stand for the C1 code points of the same value.
char32_t Cp1252ToCodePoint(unsigned char b);
// The byte for a code point, or -1 when the code page has none.
int Cp1252FromCodePoint(char32_t cp);

bool IsValidUtf8(std::string_view s);
// Text for a person: valid UTF-8 stays as it is, anything else is read as Windows-1252.
std::string DisplayText(const AnsiString& s);
std::string Utf8FromCp1252(std::string_view s);
// Code points without a Windows-1252 byte, and broken sequences, become `replacement`.
AnsiString Cp1252FromUtf8(std::string_view s, char replacement = '?');

WideString WideFromAnsi(const AnsiString& s);  // Windows-1252 bytes to UTF-16
// The characters of an AnsiString, which holds UTF-8 or Windows-1252 bytes:
// valid UTF-8 is read as UTF-8, anything else as Windows-1252.
WideString WideFromText(std::string_view s);
AnsiString AnsiFromWide(const WideString& s, char replacement = '?');
std::string Utf8FromWide(const WideString& s);  // lone surrogates become U+FFFD
WideString WideFromUtf8(std::string_view s);    // broken sequences become U+FFFD
}  // namespace terrova
