// The run-time library's message texts.
#pragma once

namespace RtlConsts {
// SysUtils
inline constexpr const char* SInvalidInteger = "'%s' is not a valid integer value";
// Goes through Format with the rejected text as its one argument, as the integer text above does
// in SysUtils. The quotes belong to the message, so callers pass the bare text: abc gives 'abc' is
// not a valid floating point value.
inline constexpr const char* SInvalidFloat = "'%s' is not a valid floating point value";
inline constexpr const char* SInvalidDate = "'%s' is not a valid date";
inline constexpr const char* SInvalidTime = "'%s' is not a valid time";
inline constexpr const char* SInvalidDateTime = "'%s' is not a valid date and time";
inline constexpr const char* SInvalidFormat = "Format '%s' invalid or incompatible with argument";
// The argument is the format text itself, the one that asked for more arguments than it was given.
inline constexpr const char* SArgumentMissing = "No argument for format '%s'";
inline constexpr const char* SDivByZero = "Division by zero";
inline constexpr const char* SRangeError = "Range check error";
inline constexpr const char* SIntOverflow = "Integer overflow";
inline constexpr const char* SInvalidOp = "Invalid floating point operation";
inline constexpr const char* SZeroDivide = "Floating point division by zero";
inline constexpr const char* SOverflow = "Floating point overflow";
inline constexpr const char* SUnderflow = "Floating point underflow";
inline constexpr const char* SInvalidPointer = "Invalid pointer operation";
inline constexpr const char* SOutOfMemory = "Out of memory";
inline constexpr const char* SInvalidCast = "Invalid class typecast";
// Three arguments in this order: a pointer, a string that opens the second sentence, and another
// pointer.
inline constexpr const char* SAccessViolation = "Access violation at address %p. %s of address %p";
inline constexpr const char* SAssertionFailed = "%s (%s, line %d)";
inline constexpr const char* SAbstractError = "Abstract Error";
inline constexpr const char* SInOutError = "I/O error %d";
// The integer code comes first, and the string after it starts a second line, so the finished
// message holds a line break.
inline constexpr const char* SOSError = "System Error.  Code: %d.\n%s";
inline constexpr const char* SUnkOSError = "A call to an OS function failed";
inline constexpr const char* SOperationAborted = "Operation aborted";
// Classes
inline constexpr const char* SReadError = "Stream read error";
inline constexpr const char* SWriteError = "Stream write error";
// The file name comes first and is put in double quotes here; the second string follows the full
// stop as a sentence of its own, so it should read as the reason.
inline constexpr const char* SFOpenError = "Cannot open file \"%s\". %s";
inline constexpr const char* SFCreateError = "Cannot create file \"%s\". %s";
inline constexpr const char* SMemoryStreamError = "Out of memory while expanding memory stream";
// Takes the offending index as a signed integer, so an index of -1 shows as (-1).
inline constexpr const char* SListIndexError = "List index out of bounds (%d)";
inline constexpr const char* SListCapacityError = "List capacity out of bounds (%d)";
inline constexpr const char* SListCountError = "List count out of bounds (%d)";
inline constexpr const char* SDuplicateString = "String list does not allow duplicates";
inline constexpr const char* SSortedListError = "Operation not allowed on sorted list";
// The $0 is literal text in front of the hexadecimal digits: the value 16 shows as ($010).
inline constexpr const char* SDuplicateItem = "List does not allow duplicates ($0%x)";
// The source comes first and the target second; swapping the two arguments still formats but
// reverses the meaning.
inline constexpr const char* SAssignError = "Cannot assign a %s to a %s";
inline constexpr const char* SClassNotFound = "Class %s not found";
inline constexpr const char* SDuplicateClass = "A class named %s already exists";
inline constexpr const char* SDuplicateName = "A component named %s already exists";
inline constexpr const char* SInvalidName = "\"%s\" is not a valid component name";
inline constexpr const char* SUnknownProperty = "Property %s does not exist";
inline constexpr const char* SInvalidPropertyValue = "Invalid property value";
inline constexpr const char* SInvalidPropertyPath = "Invalid property path";
inline constexpr const char* SInvalidPropertyType = "Invalid property type: %s";
// Four strings, the first three printed with nothing between them, so a separator has to be passed
// as one of them: "Form1", ".", "Caption" and a reason give "Error reading Form1.Caption: " and
// the reason.
inline constexpr const char* SPropertyException = "Error reading %s%s%s: %s";
inline constexpr const char* SReadOnlyProperty = "Property is read-only";
inline constexpr const char* SInvalidImage = "Invalid stream format";
inline constexpr const char* SInvalidBinary = "Invalid binary value";
inline constexpr const char* SResNotFound = "Resource %s not found";
inline constexpr const char* SMethodNotFound = "Method %s not found";
inline constexpr const char* SAncestorNotFound = "Ancestor for '%s' not found";
inline constexpr const char* SUnresolvedReference = "Unresolved reference to '%s'";
inline constexpr const char* SParseError = "%s on line %d";
inline constexpr const char* SIdentifierExpected = "Identifier expected";
inline constexpr const char* SStringExpected = "String expected";
inline constexpr const char* SNumberExpected = "Number expected";
// Puts quotes around its argument, for a literal character; SSymbolExpected below leaves its
// argument bare, for a described symbol.
inline constexpr const char* SCharExpected = "'%s' expected";
inline constexpr const char* SSymbolExpected = "%s expected";
inline constexpr const char* SInvalidString = "Invalid string constant";
inline constexpr const char* SNestingTooDeep = "Nesting deeper than %d levels";
inline constexpr const char* SThreadCreateError = "Thread creation error: %s";
inline constexpr const char* SIniFileWriteError = "Unable to write to %s";
// Two integers, the line number first and the byte limit second.
inline constexpr const char* SLineTooLong = "Line %d is longer than %d bytes";
}  // namespace RtlConsts
