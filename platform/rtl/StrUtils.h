// StrUtils: prefix, suffix, search and replace helpers over AnsiString.
#pragma once

#include <initializer_list>

#include "System.h"

// The Text forms compare Windows-1252 letters case-insensitively, the Str forms exactly.
bool AnsiStartsText(const AnsiString& subText, const AnsiString& text);
bool AnsiEndsText(const AnsiString& subText, const AnsiString& text);
bool AnsiStartsStr(const AnsiString& subText, const AnsiString& text);
bool AnsiEndsStr(const AnsiString& subText, const AnsiString& text);
bool AnsiContainsText(const AnsiString& text, const AnsiString& subText);
bool AnsiContainsStr(const AnsiString& text, const AnsiString& subText);
AnsiString AnsiReplaceText(const AnsiString& text, const AnsiString& fromText, const AnsiString& toText);
AnsiString AnsiReplaceStr(const AnsiString& text, const AnsiString& fromText, const AnsiString& toText);
// Index of text in values (-1 when missing); Match: whether it is there.
Integer AnsiIndexText(const AnsiString& text, std::initializer_list<AnsiString> values);
Integer AnsiIndexStr(const AnsiString& text, std::initializer_list<AnsiString> values);
bool AnsiMatchText(const AnsiString& text, std::initializer_list<AnsiString> values);
bool AnsiMatchStr(const AnsiString& text, std::initializer_list<AnsiString> values);
Integer AnsiIndexText(const AnsiString& text, const AnsiString* values, int count);
Integer AnsiIndexStr(const AnsiString& text, const AnsiString* values, int count);

AnsiString LeftStr(const AnsiString& text, Integer count);
AnsiString RightStr(const AnsiString& text, Integer count);
AnsiString MidStr(const AnsiString& text, Integer start, Integer count);  // 1-based, as Copy
AnsiString DupeString(const AnsiString& text, Integer count);
AnsiString ReverseString(const AnsiString& text);
// 1-based search from offset; 0 when missing or when offset is outside text.
Integer PosEx(const AnsiString& subStr, const AnsiString& s, Integer offset = 1);
inline AnsiString IfThen(bool value, const AnsiString& whenTrue, const AnsiString& whenFalse = AnsiString()) {
  return value ? whenTrue : whenFalse;
}
