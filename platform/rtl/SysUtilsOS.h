// SysUtils, the operating-system part: files, folders, file names, searches,
// ticks, and the one path layer between stored names and the file system.
#pragma once

#include <string_view>

#include "System.h"

// ---- file attributes and open modes -------------------------------------------
inline constexpr Integer faReadOnly = 0x01;
inline constexpr Integer faHidden = 0x02;   // a name that starts with "."
inline constexpr Integer faSysFile = 0x04;  // devices, sockets, pipes
inline constexpr Integer faVolumeID = 0x08;
inline constexpr Integer faDirectory = 0x10;
inline constexpr Integer faArchive = 0x20;
inline constexpr Integer faSymLink = 0x40;
inline constexpr Integer faAnyFile = 0x3F;

inline constexpr Word fmOpenRead = 0x0000;
inline constexpr Word fmOpenWrite = 0x0001;
inline constexpr Word fmOpenReadWrite = 0x0002;
inline constexpr Word fmShareCompat = 0x0000;
inline constexpr Word fmShareExclusive = 0x0010;
inline constexpr Word fmShareDenyWrite = 0x0020;
inline constexpr Word fmShareDenyRead = 0x0030;
inline constexpr Word fmShareDenyNone = 0x0040;
inline constexpr Word fmCreate = 0xFFFF;

inline constexpr char PathDelim = '/';
inline constexpr char DriveDelim = ':';
inline constexpr char PathSep = ';';

// ---- file handles (POSIX descriptors; -1 is the invalid handle) ------------------
// The share part of the mode takes an advisory lock: fmShareExclusive and
// fmShareDenyRead an exclusive one, fmShareDenyWrite a shared one; fmShareCompat
// and fmShareDenyNone none. Only openers that also lock are kept out.
Integer FileOpen(const AnsiString& fileName, LongWord mode);
Integer FileCreate(const AnsiString& fileName);
Integer FileRead(Integer handle, void* buffer, LongWord count);   // -1 on error
Integer FileWrite(Integer handle, const void* buffer, LongWord count);
Int64 FileSeek(Integer handle, Int64 offset, Integer origin);    // -1 on error
void FileClose(Integer handle);
Integer FileGetDate(Integer handle);  // packed local date and time, -1 on error

// ---- files and folders ------------------------------------------------------------
// Names may be stored names ("\" separators, letters of any case): they pass
// through terrova::NativePath relative to the current folder.
bool FileExists(const AnsiString& fileName);       // a file, not a folder
bool DirectoryExists(const AnsiString& dir);
bool ForceDirectories(const AnsiString& dir);
bool CreateDir(const AnsiString& dir);
bool RemoveDir(const AnsiString& dir);
bool DeleteFile(const AnsiString& fileName);
bool RenameFile(const AnsiString& oldName, const AnsiString& newName);
Integer FileAge(const AnsiString& fileName);        // packed local date and time, -1 when missing
bool FileAge(const AnsiString& fileName, TDateTime& age);
Integer FileSetDate(const AnsiString& fileName, Integer age);  // 0 or the OS error code
Integer FileGetAttr(const AnsiString& fileName);    // -1 when missing
// Only faReadOnly can change (the owner's write permission); 0 or the OS error code.
Integer FileSetAttr(const AnsiString& fileName, Integer attr);
bool FileIsReadOnly(const AnsiString& fileName);
bool FileSetReadOnly(const AnsiString& fileName, bool readOnly);
// Free and total bytes of the current folder's file system for drive 0; -1
// for any other drive number (there are no drive letters here).
Int64 DiskFree(Byte drive);
Int64 DiskSize(Byte drive);
TDateTime FileDateToDateTime(Integer fileDate);
Integer DateTimeToFileDate(TDateTime dateTime);
AnsiString GetCurrentDir();
bool SetCurrentDir(const AnsiString& dir);
// Looks for name in the current folder, then in each folder of the ";" list.
AnsiString FileSearch(const AnsiString& name, const AnsiString& dirList);

// ---- file names --------------------------------------------------------------------
// "\" and "/" both delimit; a drive is a letter and ":" at the start, or "\\server\share".
AnsiString ExtractFilePath(const AnsiString& fileName);   // with the trailing delimiter
AnsiString ExtractFileDir(const AnsiString& fileName);    // without it
AnsiString ExtractFileName(const AnsiString& fileName);
AnsiString ExtractFileExt(const AnsiString& fileName);    // with the "."
AnsiString ExtractFileDrive(const AnsiString& fileName);
AnsiString ChangeFileExt(const AnsiString& fileName, const AnsiString& extension);
bool IsPathDelimiter(const AnsiString& s, Integer index);  // index counts from 1
AnsiString IncludeTrailingPathDelimiter(const AnsiString& s);
AnsiString ExcludeTrailingPathDelimiter(const AnsiString& s);
AnsiString IncludeTrailingBackslash(const AnsiString& s);
AnsiString ExcludeTrailingBackslash(const AnsiString& s);
AnsiString ExpandFileName(const AnsiString& fileName);    // absolute, native, "." and ".." resolved
// The path of destName relative to the folder of baseName ("..\" parts as needed).
AnsiString ExtractRelativePath(const AnsiString& baseName, const AnsiString& destName);
bool SameFileName(const AnsiString& a, const AnsiString& b);  // letters of any case
Integer AnsiCompareFileName(const AnsiString& a, const AnsiString& b);
AnsiString AnsiLowerCaseFileName(const AnsiString& s);
AnsiString AnsiUpperCaseFileName(const AnsiString& s);
AnsiString ChangeFilePath(const AnsiString& fileName, const AnsiString& path);
enum TFilenameCaseMatch { mkNone, mkExactMatch, mkSingleMatch, mkAmbiguous };
// ExpandFileName with each element spelled as on disk.
AnsiString ExpandFileNameCase(const AnsiString& fileName, TFilenameCaseMatch& matchFound);
AnsiString ExpandUNCFileName(const AnsiString& fileName);
AnsiString ExtractShortPathName(const AnsiString& fileName);  // the expanded name; "" when missing

// ---- OS errors (errno values) ----------------------------------------------------------
AnsiString SysErrorMessage(Cardinal errorCode);
// Raises EOSError "System Error.  Code: %d.\n%s" for errno ("A call to an OS
// function failed" when errno is 0).
[[noreturn]] void RaiseLastOSError();
[[noreturn]] void RaiseLastOSError(Integer lastError);
[[noreturn]] void RaiseLastWin32Error();
bool Win32Check(bool result);  // raises as RaiseLastOSError when false

// ---- searching folders ---------------------------------------------------------------
struct TSearchRec {
  Integer Time = 0;       // packed local date and time
  Int64 Size = 0;
  Integer Attr = 0;
  AnsiString Name;
  Integer ExcludeAttr = 0;
  Cardinal FindHandle = 0;  // the search's number, 0 for none; a copy does not share the search
  TSearchRec() = default;
  TSearchRec(const TSearchRec& o) : Time(o.Time), Size(o.Size), Attr(o.Attr), Name(o.Name), ExcludeAttr(o.ExcludeAttr) {}
  TSearchRec& operator=(const TSearchRec& o);
  ~TSearchRec();
};
// path is a folder and a mask ("data\*.bmp"); "*" and "?" match letters of any
// case. Folders, hidden and system entries only when attr asks for them. Names
// come in case-insensitive order. 0 when found, else an OS error code (18 at
// the end, 6 for a FindHandle that is no open search).
Integer FindFirst(const AnsiString& path, Integer attr, TSearchRec& f);
Integer FindNext(TSearchRec& f);
void FindClose(TSearchRec& f);

// ---- version information of program files ---------------------------------------------
// The version in the file's version resource (a Windows program or library):
// the high word the major, the low word the minor number; $FFFFFFFF when the
// file has none or cannot be read.
Cardinal GetFileVersion(const AnsiString& fileName);
// True for a Windows program or library with a .NET runtime header.
bool IsAssembly(const AnsiString& fileName);

// ---- the operating system this program's platform layer stands for ------------------
// Windows XP (NT 5.1, build 2600); scripts may change them.
inline Integer Win32Platform = 2;  // VER_PLATFORM_WIN32_NT
inline Integer Win32MajorVersion = 5;
inline Integer Win32MinorVersion = 1;
inline Integer Win32BuildNumber = 2600;
inline AnsiString Win32CSDVersion;
// True when the version is at least major.minor.
bool CheckWin32Version(Integer major, Integer minor = 0);

// The alert sound: the installed hook (a program with windows installs its
// own), else the terminal's bell when standard error is one.
void Beep();
namespace terrova {
void SetBeepHook(void (*hook)());
}  // namespace terrova

// ---- ticks ----------------------------------------------------------------------------
Cardinal GetTickCount();       // milliseconds of the monotonic clock, wraps at 32 bits
UInt64 GetTickCount64();
void Sleep(Cardinal milliseconds);

namespace terrova {
// Stored form ("..\a\B.bmp", "C:\x", "/x") to a native path, relative to baseFolder
// (the current folder when empty). Each element that does not exist as spelled is
// matched against the folder's entries ignoring case; "." and ".." are resolved.
// A drive letter is dropped (the rest is taken from the root).
AnsiString NativePath(const AnsiString& stored, const AnsiString& baseFolder = AnsiString());
// Native to stored form: "/" becomes "\"; relative to baseFolder when one is given.
AnsiString StoredPath(const AnsiString& native, const AnsiString& baseFolder = AnsiString());
// Wildcard match with "*" and "?", letters of any case; "*.*" matches every name.
bool MatchesMask(std::string_view name, std::string_view mask);

AnsiString ProgramFolder();    // the executable's folder, with a trailing "/"
// The program folder when it is writable, else $XDG_CONFIG_HOME/Terrova or
// ~/.config/Terrova (created); with a trailing "/".
AnsiString SettingsFolder();
double MonotonicSeconds();
Int64 FileGetSize(const AnsiString& fileName);  // -1 when missing
// Writes bytes to a temporary name in the same folder, syncs and renames over
// fileName, so that the file is either the old one or the whole new one.
// Without `durable` the sync is left out: readers still see the old or the
// whole new file, but a crash of the machine may lose the change.
// Raises EFCreateError with the OS reason.
void WriteFileAtomic(const AnsiString& fileName, std::string_view bytes, bool durable = true);
// The steps of that: a descriptor to write the new content to (a temporary
// file beside target, named in tempName, or target itself when it is not a
// regular file or its folder takes no new files; -1 and errno on failure;
// a symbolic link's target replaces target),
// then commit (sync unless not durable, close, rename; false and errno on
// failure, the temporary file removed) or discard.
int OpenReplacement(AnsiString& target, AnsiString& tempName);
bool CommitReplacement(int fd, const AnsiString& tempName, const AnsiString& target, bool durable = true);
void DiscardReplacement(int fd, const AnsiString& tempName);
// Reads a whole file; raises EFOpenError with the OS reason.
AnsiString ReadFileBytes(const AnsiString& fileName);
AnsiString OSErrorText(int err);  // the OS reason for an errno value

// Letters compared as ASCII, without copying (CompareText / SameText on views).
Integer CompareTextAscii(std::string_view a, std::string_view b);
bool SameTextAscii(std::string_view a, std::string_view b);
AnsiString TrimSpaces(std::string_view s);  // Trim on a view: drops bytes <= ' ' at both ends
inline std::string_view TrimmedView(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}
// Calls line(view) for each line of text; lines end with CR LF, CR or LF, and
// a last line without an end counts.
template <class F> void ForEachLine(std::string_view text, F line) {
  size_t i = 0, n = text.size();
  while (i < n) {
    size_t j = i;
    while (j < n && text[j] != '\r' && text[j] != '\n') ++j;
    line(text.substr(i, j - i));
    if (j < n && text[j] == '\r') ++j;
    if (j < n && text[j] == '\n') ++j;
    i = j;
  }
}
// The first position from `from` on, outside '...' and "..." quotes, at which
// at(position) holds; npos when there is none (format patterns).
template <class At> size_t FindUnquoted(std::string_view s, size_t from, At at) {
  for (char quote = 0; from < s.size(); ++from) {
    char c = s[from];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (at(from)) {
      return from;
    }
  }
  return std::string_view::npos;
}

}  // namespace terrova
