/*
 * Carries Windows-style file, path, date and folder-search routines over to Linux system calls.
 * Names may arrive with a drive letter, backslashes or the wrong letter case, and NativePath turns
 * such a name into one that fits the disk before the system is asked. A save runs from
 * OpenReplacement through the writes to CommitReplacement or DiscardReplacement, so a regular file
 * is normally swapped in whole by a rename. Folder searches live in a locked table under a number
 * that FindFirst hands out and FindClose gives back. WriteFileAtomic and ReadFileBytes throw on
 * failure, while the handle routines return -1 and leave errno set.
 */
#include "SysUtilsOS.h"

#include <dirent.h>
#include <sys/statvfs.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "ClassesCore.h"
#include "ReplaceFaults.h"
#include "RtlConsts.h"
#include "ScopeGuard.h"
#include "SysUtils.h"

namespace terrova {

// ---- text helpers ---------------------------------------------------------------
static inline unsigned char UpAscii(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

// Only a-z are folded; other bytes compare by their unsigned value. Only the sign of the result
// has a meaning, since a difference is returned as it is. With an equal start the shorter text
// sorts first: "ab" against "ABC" gives -1.
Integer CompareTextAscii(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int d = int(UpAscii(a[i])) - int(UpAscii(b[i]));
    if (d) return d;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

bool SameTextAscii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareTextAscii(a, b) == 0;
}

AnsiString TrimSpaces(std::string_view s) { return AnsiString(TrimmedView(s)); }

AnsiString OSErrorText(int err) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  const char* s = strerror_r(err, buf, sizeof buf);
  return s ? AnsiString(s) : AnsiString();
}

// ---- the path layer ----------------------------------------------------------------
static bool IsDelim(char c) { return c == '/' || c == '\\'; }

static bool HasDriveLetter(std::string_view s) {
  return s.size() >= 2 && s[1] == ':' && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}

// lstat looks at the link itself, so a link whose target is gone still counts as existing.
static bool Exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

// The entry of folder whose name equals elem ignoring case (the first in byte
// order when several do); empty when none.
static std::string FindEntryIgnoringCase(const std::string& folder, const std::string& elem) {
  DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!d) return {};
  std::string best;
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    // n points into the buffer of readdir, which the next call may overwrite; assigning it to best
    // makes a copy that outlives the loop step.
    if (SameTextAscii(n, elem) && (best.empty() || n < best)) best = n;
  }
  ::closedir(d);
  return best;
}

// Splits at "/" and "\" dropping empty and "." elements.
static std::vector<std::string> SplitElements(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    size_t j = i;
    while (j < s.size() && !IsDelim(s[j])) ++j;
    std::string_view e = s.substr(i, j - i);
    if (!e.empty() && e != ".") out.emplace_back(e);
    // Steps over the delimiter. After the last element i becomes s.size() + 1, which also ends the
    // loop.
    i = j + 1;
  }
  return out;
}

static std::string CurrentFolder() {
  std::vector<char> buf(PATH_MAX);
  // getcwd fails when the folder was removed or its path exceeds the buffer; "." then still works
  // as a root for NativePath.
  if (::getcwd(buf.data(), buf.size())) return buf.data();
  return ".";
}

// Builds a root ("/" or the base folder), applies the ".." elements as text, then fits the
// remaining elements to the disk. The spelling given wins if it exists; otherwise each element is
// looked up ignoring case. Elements that are not found stay as spelled, so the result can also
// name a file about to be created. An empty name yields the base folder, or the current one
// without a base.
AnsiString NativePath(const AnsiString& stored, const AnsiString& baseFolder) {
  std::string_view s = stored;
  // Only the drive letter goes, so "C:\a" is absolute while "C:a" is taken relative to the root
  // folder like a plain "a".
  if (HasDriveLetter(s)) s.remove_prefix(2);
  bool absolute = !s.empty() && IsDelim(s[0]);
  std::string root;
  if (absolute) {
    root = "/";
  } else {
    root = baseFolder.empty() ? CurrentFolder() : baseFolder;
    std::replace(root.begin(), root.end(), '\\', '/');
    while (root.size() > 1 && root.back() == '/') root.pop_back();
  }
  // Resolve ".." lexically against the elements of the stored part; ".." beyond
  // them climbs out of the root folder.
  std::vector<std::string> elems;
  // Counts the ".." that have no stored element left to cancel. With root "/home/u" and
  // "..\..\..\x" it reaches 3: the loop below climbs to "/home", then to "/", and stops there,
  // giving "/x".
  int ups = 0;
  for (auto& e : SplitElements(s)) {
    if (e == "..") {
      if (!elems.empty()) elems.pop_back();
      else ++ups;
    } else {
      elems.push_back(std::move(e));
    }
  }
  std::string path = root;
  for (int i = 0; i < ups; ++i) {
    if (path == "/") break;
    auto p = path.find_last_of('/');
    if (p == std::string::npos || path.substr(p + 1) == "..") {
      // A relative root has no parent to cut off, so the climb is spelled out instead: "." becomes
      // "..", and ".." becomes "../..".
      path = path == "." ? ".." : path + "/..";
    } else {
      path = p == 0 ? "/" : path.substr(0, p);
    }
  }
  auto join = [](const std::string& folder, const std::string& e) { return folder == "/" ? "/" + e : folder + "/" + e; };
  std::string spelled = path;
  for (auto& e : elems) spelled = join(spelled, e);
  // One lstat settles the usual case of a correct spelling and saves reading every folder on the
  // way. It also makes an exact name win over one that differs in case.
  if (Exists(spelled)) {
    path = std::move(spelled);
  } else {
    bool missing = false;  // once an element is missing, the rest are taken as spelled
    for (auto& e : elems) {
      std::string next = join(path, e);
      if (!missing && !Exists(next)) {
        // path already holds the real spelling of the elements before this one, so the folder
        // listed here is the one on disk.
        std::string match = FindEntryIgnoringCase(path, e);
        if (!match.empty()) next = join(path, match);
        else missing = true;
      }
      path = std::move(next);
    }
  }
  // A trailing delimiter is lost in SplitElements and is put back here; the second test keeps the
  // root from becoming "//".
  if (!stored.empty() && IsDelim(stored.back()) && path.back() != '/') path += '/';
  return path;
}

// The way back from NativePath to a stored name. The base gets a trailing delimiter because
// ExtractRelativePath ignores whatever follows the last one. Base "/p" and "/p/img/a.png" give
// "img\a.png".
AnsiString StoredPath(const AnsiString& native, const AnsiString& baseFolder) {
  AnsiString s = native;
  if (!baseFolder.empty()) s = ExtractRelativePath(IncludeTrailingPathDelimiter(baseFolder), native);
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

// "?" stands for exactly one character and "*" for any run, even an empty one; letters match
// ignoring ASCII case. "*.*" is answered first because it must also accept names without a dot.
bool MatchesMask(std::string_view name, std::string_view mask) {
  if (mask == "*.*" || mask == "*") return true;
  // Iterative wildcard match with backtracking to the last "*".
  size_t n = 0, m = 0, starM = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || UpAscii(mask[m]) == UpAscii(name[n]))) {
      ++n;
      ++m;
    } else if (m < mask.size() && mask[m] == '*') {
      starM = m++;
      starN = n;
    } else if (starM != std::string_view::npos) {
      // After a mismatch the last "*" swallows one character more and matching resumes behind it.
      // For "aab" and "*ab" the first try fails at the second "a"; starN moves to 1 and "ab" then
      // matches. Only the last "*" needs remembering, as an earlier one could gain nothing by
      // taking more.
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  // "name.*" also matches "name" without an extension.
  if (m + 2 == mask.size() && mask[m] == '.' && mask[m + 1] == '*') return true;
  // The name is used up, so only a mask that is used up as well matches.
  return m == mask.size();
}

// ---- folders and clocks --------------------------------------------------------------
AnsiString ProgramFolder() {
  std::vector<char> buf(PATH_MAX + 1);
  // readlink writes no terminating zero, hence the string is built from n below.
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), PATH_MAX);
  if (n <= 0) return IncludeTrailingPathDelimiter(CurrentFolder());
  return ExtractFilePath(AnsiString(buf.data(), size_t(n)));
}

// Prefers the program's own folder when it is writable, otherwise a folder under the user's
// configuration path. A relative XDG_CONFIG_HOME is ignored. The result ends in a delimiter, so a
// file name can be appended directly.
AnsiString SettingsFolder() {
  AnsiString prog = ProgramFolder();
  if (::access(prog.c_str(), W_OK) == 0) return prog;
  AnsiString base;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') base = x;
  else if (const char* h = std::getenv("HOME"); h && *h) base = AnsiString(h) + "/.config";
  else base = "/tmp";
  AnsiString dir = IncludeTrailingPathDelimiter(base) + "Terrova/";
  // The result is not checked: the path is returned even if the folder could not be made, and a
  // caller finds out when it opens a file there.
  ForceDirectories(dir);
  return dir;
}

// Counts from an arbitrary start and does not follow changes of the wall clock, so only
// differences between two calls mean anything.
double MonotonicSeconds() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Returns -1 for a missing file and for a folder alike; an empty file gives 0.
Int64 FileGetSize(const AnsiString& fileName) {
  struct stat st;
  if (::stat(NativePath(fileName).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  return Int64(st.st_size);
}

// ---- the fault tests' seam -------------------------------------------------------------
static TReplaceFaults* gReplaceFaults = nullptr;

// The newest object becomes the one that Next consults, and destroying any of them clears the
// pointer, so instances must not overlap. The pointer is not atomic: install and remove it while
// no other thread is saving.
TReplaceFaults::TReplaceFaults(int failAt, int err, size_t piece) : fFailAt(failAt), fErr(err), fPiece(piece) {
  gReplaceFaults = this;
}

TReplaceFaults::~TReplaceFaults() { gReplaceFaults = nullptr; }

// Called before each step of a save and returns the error that step must pretend to have hit, 0 to
// go on. Steps of all kinds share one count: with fFailAt 3, a create and one write pass and the
// third step fails. For a write, fPiece may also lower *count, which forces the loop in
// WriteAllBytes through partial writes.
int TReplaceFaults::Next(TStep step, size_t* count) {
  TReplaceFaults* f = gReplaceFaults;
  if (!f) return 0;
  if (++f->fSteps == f->fFailAt) return f->fErr;
  if (step == Write && count && f->fPiece) *count = std::min(*count, f->fPiece);
  return 0;
}

// Writes all bytes; false and errno when a write fails.
static bool WriteAllBytes(int fd, const char* p, size_t size) {
  size_t done = 0;
  while (done < size) {
    size_t want = size - done;
    if (int err = TReplaceFaults::Next(TReplaceFaults::Write, &want)) {
      errno = err;
      return false;
    }
    ssize_t n = ::write(fd, p + done, want);
    // A signal before any byte was written is no failure; the same range is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that takes nothing sets no errno, so one is supplied; callers build their message
      // from it.
      if (n == 0) errno = ENOSPC;
      return false;
    }
    done += size_t(n);
  }
  return true;
}

// The message carries the name the caller gave, not the temporary file that is really being
// written.
static void WriteAll(int fd, std::string_view bytes, const AnsiString& fileName) {
  if (!WriteAllBytes(fd, bytes.data(), bytes.size()))
    throw EFCreateError(Format(RtlConsts::SFCreateError, fileName, OSErrorText(errno)));
}

// For callers that write in several pieces between OpenReplacement and CommitReplacement. On false
// the descriptor and the temporary file are still there, and the caller must discard them.
bool WriteReplacement(int fd, const void* p, size_t size) {
  return WriteAllBytes(fd, static_cast<const char*>(p), size);
}

// Six letters and digits that differ between calls and processes.
static AnsiString TempSuffix() {
  // The counter separates calls in one process even within the same clock reading, the process id
  // separates processes. A clash remains possible, and O_EXCL in OpenReplacement catches it.
  static std::atomic<uint64_t> counter{0};
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t x = (uint64_t(::getpid()) << 40) ^ (uint64_t(ts.tv_nsec) << 8) ^ uint64_t(ts.tv_sec) ^
               (counter.fetch_add(1, std::memory_order_relaxed) * 0x9E3779B97F4A7C15ull);
  // The shifts and the multiplication spread the high bits, where the process id sits, over the
  // whole number. Six divisions by 36 use only part of it, so unmixed input would give suffixes
  // that are much alike.
  x ^= x >> 29;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 32;
  static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  AnsiString s(6, 'a');
  for (char& c : s) {
    c = digits[x % 36];
    x /= 36;
  }
  return s;
}

// Must accept exactly what TempSuffix produces. If one of the two changes alone, leftover files
// are no longer recognised.
static bool IsTempSuffix(std::string_view s) {
  return s.size() == 6 &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

// Temporary files of target that no save is writing: older than `before` and
// not locked (every writer holds the lock of its temporary file while it is open).
static void RemoveStaleTemporaries(const AnsiString& target, time_t before) {
  size_t slash = target.rfind('/');
  AnsiString folder = slash == AnsiString::npos ? AnsiString(".")
                      : slash == 0              ? AnsiString("/")
                                                : target.substr(0, slash);
  AnsiString prefix = (slash == AnsiString::npos ? target : target.substr(slash + 1)) + ".tmp-";
  DIR* d = ::opendir(folder.c_str());
  if (!d) return;
  terrova::TScopeGuard close([d] { ::closedir(d); });
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    // The exact length keeps files with a longer tail out. For target "a.txt" the prefix is
    // "a.txt.tmp-", 10 characters, so only names of 16 characters qualify.
    if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix ||
        !IsTempSuffix(name.substr(prefix.size())))
      continue;
    AnsiString path = folder + "/" + AnsiString(name);
    // O_NOFOLLOW refuses a link under that name, and O_NONBLOCK keeps the open from waiting on a
    // pipe that has no writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st, now;
    // The order matters: type and age first, then the lock, which fails at once while a writer
    // holds it. Only then is the path looked up again, to prove it still names the file that was
    // locked. Without that, a file put under this name after the open would be removed in its
    // place.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_mtime < before && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::lstat(path.c_str(), &now) == 0 && now.st_ino == st.st_ino && now.st_dev == st.st_dev)
      ::unlink(path.c_str());
    ::close(fd);
  }
}

// A temporary file older than this by the clock is no longer being created.
constexpr time_t kStaleTemporarySeconds = 10;

// Returns a descriptor for the new content, or -1 with errno set. target must already be native,
// and it may be changed to the file behind a link, so the same variable has to go to
// CommitReplacement. An empty tempName with a valid descriptor means the target itself was opened
// and emptied: there is no rename later and no way back to the old content.
int OpenReplacement(AnsiString& target, AnsiString& tempName) {
  tempName.clear();
  if (int err = TReplaceFaults::Next(TReplaceFaults::Create)) {
    errno = err;
    return -1;
  }
  struct stat st;
  if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // Replace the file the link points to, not the link.
    if (char* real = ::realpath(target.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
  }
  bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return -1;
  }
  // A rename needs write access to the folder only, so without this test a read-only file would be
  // replaced silently. The mode bit is tested separately because access() grants root everything.
  if (exists && (!(st.st_mode & S_IWUSR) || ::access(target.c_str(), W_OK) != 0)) {
    errno = EACCES;  // a read-only file stays
    return -1;
  }
  // Devices, pipes and the like cannot be swapped by a rename, as that would put a regular file in
  // their place. They are written directly, with tempName left empty.
  if (exists && !S_ISREG(st.st_mode)) return ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  // A new file gets the usual mode less the umask (open applies it); a
  // replaced one keeps its own.
  mode_t perm = exists ? (st.st_mode & 07777) : 0666;
  RemoveStaleTemporaries(target, ::time(nullptr) - kStaleTemporarySeconds);
  int fd = -1;
  AnsiString name;
  for (int attempt = 0; attempt < 64 && fd < 0; ++attempt) {
    name = target + ".tmp-" + TempSuffix();
    // O_EXCL makes the call fail rather than open someone else's file. When replacing, the file
    // starts as 0600, so nobody else can read it before fchmod gives it the old mode.
    fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : perm);
    // Only a name clash is worth another suffix; any other error would return on each attempt.
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    // A folder that takes no new files may still hold a writable file.
    if (exists && (errno == EACCES || errno == EROFS || errno == EPERM) && ::access(target.c_str(), W_OK) == 0)
      return ::open(target.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC);
    return -1;
  }
  ::flock(fd, LOCK_EX | LOCK_NB);  // a new file: nobody else holds it; where locks fail the age guards it
  // open() reduced the mode by the umask, while fchmod sets it exactly as the old file had it.
  if (exists) ::fchmod(fd, perm);
  tempName = name;
  return fd;
}

// The step, unless the seam fails it; false and errno when it failed.
template <class F> static bool ReplaceStep(TReplaceFaults::TStep step, F run) {
  if (int err = TReplaceFaults::Next(step)) {
    errno = err;
    return false;
  }
  return run();
}

// Syncs, closes and renames, in that order: the data must be on disk before the name points to it,
// or a crash could leave the target with incomplete content. The descriptor is closed whatever
// happens. On failure the temporary file is removed and the old target stays as it was. With an
// empty tempName only the close remains, and durable has no effect.
bool CommitReplacement(int fd, const AnsiString& tempName, const AnsiString& target, bool durable) {
  bool ok = tempName.empty() || !durable || ReplaceStep(TReplaceFaults::Sync, [fd] { return ::fsync(fd) == 0; });
  // The close and unlink below may change errno, so the error of the first failed step is kept
  // here and restored at the end.
  int err = errno;
  int closeErr = TReplaceFaults::Next(TReplaceFaults::Close);  // the seam's failure still closes
  if (::close(fd) != 0 && !closeErr) closeErr = errno;
  // A failed close can be the first news of a lost write, so it prevents the rename. It does not
  // hide an earlier error.
  if (closeErr && ok) {
    ok = false;
    err = closeErr;
  }
  if (ok && !tempName.empty() &&
      !ReplaceStep(TReplaceFaults::Rename, [&] { return ::rename(tempName.c_str(), target.c_str()) == 0; })) {
    ok = false;
    err = errno;
  }
  if (!ok && !tempName.empty()) ::unlink(tempName.c_str());
  errno = err;
  return ok;
}

// Gives up a save in place of CommitReplacement; calling both would close the descriptor twice.
// With an empty tempName the target was already emptied on opening, and nothing is restored.
void DiscardReplacement(int fd, const AnsiString& tempName) {
  ::close(fd);
  if (!tempName.empty()) ::unlink(tempName.c_str());
}

void WriteFileAtomic(const AnsiString& fileName, std::string_view bytes, bool durable) {
  AnsiString target = NativePath(fileName);
  AnsiString temp;
  int fd = OpenReplacement(target, temp);
  if (fd < 0) throw EFCreateError(Format(RtlConsts::SFCreateError, fileName, OSErrorText(errno)));
  // Covers the exception from WriteAll, which would otherwise leave the descriptor open and the
  // temporary file on disk.
  terrova::TScopeGuard discard([&] { DiscardReplacement(fd, temp); });
  WriteAll(fd, bytes, fileName);
  // Must come before CommitReplacement, which closes the descriptor itself. A second close could
  // hit a descriptor that another thread has just been given.
  discard.Dismiss();
  if (!CommitReplacement(fd, temp, target, durable))
    throw EFCreateError(Format(RtlConsts::SFCreateError, fileName, OSErrorText(errno)));
}

// Reads until the end instead of asking for the size first, so files that report no size or grow
// meanwhile are read as well.
AnsiString ReadFileBytes(const AnsiString& fileName) {
  int fd = ::open(NativePath(fileName).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EFOpenError(Format(RtlConsts::SFOpenError, fileName, OSErrorText(errno)));
  AnsiString out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // close() may change errno, so it is saved for the message.
      int err = errno;
      ::close(fd);
      throw EReadError(Format(RtlConsts::SFOpenError, fileName, OSErrorText(err)));
    }
    if (n == 0) break;
    out.append(buf, size_t(n));
  }
  ::close(fd);
  return out;
}

}  // namespace terrova

using terrova::NativePath;

// ---- file handles ------------------------------------------------------------------------
static int LockFor(LongWord share) {
  // The share mode sits in bits 4 to 7. flock knows only shared and exclusive, so denying readers
  // becomes an exclusive lock too, and 0 means no lock. These locks are advisory: they bind only
  // programs that ask for them as well.
  switch (share & 0xF0) {
    case fmShareExclusive:
    case fmShareDenyRead: return LOCK_EX;
    case fmShareDenyWrite: return LOCK_SH;
    default: return 0;
  }
}

// The low two bits choose the access, the share bits the lock. The result is the descriptor
// itself, or -1 with errno set. The lock lasts until the handle is closed.
Integer FileOpen(const AnsiString& fileName, LongWord mode) {
  int flags = O_CLOEXEC;
  switch (mode & 3) {
    case fmOpenWrite: flags |= O_WRONLY; break;
    case fmOpenReadWrite: flags |= O_RDWR; break;
    default: flags |= O_RDONLY; break;
  }
  int fd = ::open(NativePath(fileName).c_str(), flags);
  if (fd < 0) return -1;
  struct stat st;
  // Linux lets a folder be opened for reading, so it has to be refused here.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return -1;
  }
  if (int lk = LockFor(mode)) {
    // LOCK_NB reports a conflict at once instead of waiting for the other holder.
    if (::flock(fd, lk | LOCK_NB) != 0) {
      int err = errno;
      ::close(fd);
      errno = err;
      return -1;
    }
  }
  return fd;
}

// Empties an existing file and takes no lock. Since NativePath ignores case, creating "A.TXT"
// beside an existing "a.txt" empties that file and adds no second one.
Integer FileCreate(const AnsiString& fileName) {
  return ::open(NativePath(fileName).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

// Keeps reading until count bytes or the end, so a result below count normally means the end of
// the file. An error after some bytes returns those bytes; only an error before the first one
// gives -1.
Integer FileRead(Integer handle, void* buffer, LongWord count) {
  size_t done = 0;
  auto* p = static_cast<char*>(buffer);
  while (done < count) {
    ssize_t n = ::read(handle, p + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return done ? Integer(done) : -1;
    if (n == 0) break;
    done += size_t(n);
  }
  return Integer(done);
}

// Works like FileRead, but a write that takes nothing also ends the loop, since retrying it could
// go on forever.
Integer FileWrite(Integer handle, const void* buffer, LongWord count) {
  size_t done = 0;
  auto* p = static_cast<const char*>(buffer);
  while (done < count) {
    ssize_t n = ::write(handle, p + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return done ? Integer(done) : -1;
    done += size_t(n);
  }
  return Integer(done);
}

// Origin 1 counts from the current position, 2 from the end, any other value from the start.
// Returns the new position, or -1.
Int64 FileSeek(Integer handle, Int64 offset, Integer origin) {
  int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
  off_t r = ::lseek(handle, off_t(offset), whence);
  return r < 0 ? -1 : Int64(r);
}

// Negative handles are ignored, so the result of a failed FileOpen may be passed on.
void FileClose(Integer handle) {
  if (handle >= 0) ::close(handle);
}

static Integer PackFileDate(time_t t);

Integer FileGetDate(Integer handle) {
  struct stat st;
  if (::fstat(handle, &st) != 0) return -1;
  return PackFileDate(st.st_mtime);
}

// ---- files and folders ---------------------------------------------------------------
static bool StatPath(const AnsiString& name, struct stat& st) {
  // The empty name must be refused here: NativePath turns it into the current folder, and
  // DirectoryExists("") would be true.
  return !name.empty() && ::stat(NativePath(name).c_str(), &st) == 0;
}

bool FileExists(const AnsiString& fileName) {
  struct stat st;
  return StatPath(fileName, st) && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const AnsiString& dir) {
  struct stat st;
  return StatPath(dir, st) && S_ISDIR(st.st_mode);
}

bool CreateDir(const AnsiString& dir) { return !dir.empty() && ::mkdir(NativePath(dir).c_str(), 0777) == 0; }

// Works from the outside in: for "a/b/c" it recurses to "a", then creates "a", "a/b" and "a/b/c".
// The test parent != d ends the recursion where ExtractFileDir can shorten no further, as with
// "/".
bool ForceDirectories(const AnsiString& dir) {
  AnsiString d = ExcludeTrailingPathDelimiter(dir);
  if (d.empty()) return false;
  if (DirectoryExists(d)) return true;
  AnsiString parent = ExtractFileDir(d);
  if (!parent.empty() && parent != d && !ForceDirectories(parent)) return false;
  // The second test covers another process creating the folder between the check above and
  // CreateDir.
  return CreateDir(d) || DirectoryExists(d);
}

bool RemoveDir(const AnsiString& dir) { return ::rmdir(NativePath(ExcludeTrailingPathDelimiter(dir)).c_str()) == 0; }

bool DeleteFile(const AnsiString& fileName) {
  if (!FileExists(fileName)) return false;
  return ::unlink(NativePath(fileName).c_str()) == 0;
}

// The check uses lstat, so a link without a target in the way also blocks the renaming.
bool RenameFile(const AnsiString& oldName, const AnsiString& newName) {
  AnsiString to = NativePath(newName);
  if (terrova::Exists(to)) return false;  // renaming never replaces a file
  return ::rename(NativePath(oldName).c_str(), to.c_str()) == 0;
}

// Packed date and time: bits 25-31 year-1980, 21-24 month, 16-20 day,
// 11-15 hours, 5-10 minutes, 0-4 seconds/2, in local time.
static Integer PackFileDate(time_t t) {
  // 2024-05-06 07:08:10 packs as 44, 5, 6, 7, 8 and 5 into 0x58A63905. From 2044 on the top bit is
  // set and the Integer turns negative, which is why the unpacking code goes through Cardinal
  // before it shifts.
  tm lt{};
  ::localtime_r(&t, &lt);
  // Earlier years do not fit the year field and are clamped to its first day. Compare before
  // packing, as the subtraction would otherwise go below zero.
  if (lt.tm_year < 80) return 0x00210000;  // 1980-01-01
  Cardinal d = Cardinal(lt.tm_year - 80) << 25 | Cardinal(lt.tm_mon + 1) << 21 | Cardinal(lt.tm_mday) << 16 |
               Cardinal(lt.tm_hour) << 11 | Cardinal(lt.tm_min) << 5 | Cardinal(lt.tm_sec / 2);
  return Integer(d);
}

static time_t UnpackFileDate(Integer fileDate) {
  Cardinal d = Cardinal(fileDate);
  tm lt{};
  lt.tm_year = int(d >> 25) + 80;
  lt.tm_mon = int((d >> 21) & 15) - 1;
  lt.tm_mday = int((d >> 16) & 31);
  lt.tm_hour = int((d >> 11) & 31);
  lt.tm_min = int((d >> 5) & 63);
  lt.tm_sec = int(d & 31) * 2;
  // Lets mktime find out whether summer time applied on that date; 0 would shift summer times by
  // an hour.
  lt.tm_isdst = -1;
  return ::mktime(&lt);
}

// Days from 1899-12-30 of a civil date.
static Int64 DaysFromCivil(Int64 y, unsigned m, unsigned d) {
  // Years are counted from March, so the leap day falls at the end of the year. 1970-01-01 becomes
  // year 1969: era 4, yoe 369, doy 306, doe 135080. 4 * 146097 + 135080 is 719468, so the result
  // is 25569.
  y -= m <= 2;
  Int64 era = (y >= 0 ? y : y - 399) / 400;
  unsigned yoe = unsigned(y - era * 400);
  // For m above 2 the -3 wraps in unsigned arithmetic, but the sum comes out right: 5 gives 2. The
  // term (153 * month + 2) / 5 counts the days before a month numbered from March: 0, 31, 61 and
  // so on.
  unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + Int64(doe) - 719468 + 25569;  // 25569: 1970-01-01
}

// Local time goes in and local time comes out; no zone is applied, and the result has steps of two
// seconds.
TDateTime FileDateToDateTime(Integer fileDate) {
  Cardinal d = Cardinal(fileDate);
  Int64 days = DaysFromCivil(Int64(d >> 25) + 1980, (d >> 21) & 15, (d >> 16) & 31);
  double secs = double((d >> 11) & 31) * 3600 + double((d >> 5) & 63) * 60 + double(d & 31) * 2;
  return double(days) + secs / 86400.0;
}

// Reverses FileDateToDateTime: the whole part gives the date, the fraction the time. 45418.25 is
// 2024-05-06 06:00 and packs to 0x58A63000.
Integer DateTimeToFileDate(TDateTime dateTime) {
  // Back to local broken-down time through the civil calendar.
  Int64 days = Int64(std::floor(dateTime));
  double frac = dateTime - double(days);
  Int64 z = days - 25569 + 719468;
  Int64 era = (z >= 0 ? z : z - 146096) / 146097;
  unsigned doe = unsigned(z - era * 146097);
  // Takes the leap days out of the day number before dividing by 365, so the last day of a leap
  // year does not count as the next year.
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  Int64 y = Int64(yoe) + era * 400;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Undoes the (153 * month + 2) / 5 of DaysFromCivil; 0 stands for March, and the lines below
  // turn it back into a calendar month and year.
  unsigned mp = (5 * doy + 2) / 153;
  unsigned d = doy - (153 * mp + 2) / 5 + 1;
  unsigned m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
  // The year field has 7 bits, so 1980 + 127 = 2107 is the last year that fits.
  if (y < 1980 || y > 2107) return 0;
  int secs = int(frac * 86400.0 + 0.5);
  // Rounding can reach 86400 just before midnight. That would need a carry into the next day, so
  // the last second of the same day is used.
  if (secs >= 86400) secs = 86399;
  return Integer(Cardinal(y - 1980) << 25 | m << 21 | d << 16 | Cardinal(secs / 3600) << 11 |
                 Cardinal(secs / 60 % 60) << 5 | Cardinal(secs % 60 / 2));
}

Integer FileAge(const AnsiString& fileName) {
  struct stat st;
  if (!StatPath(fileName, st) || S_ISDIR(st.st_mode)) return -1;
  return PackFileDate(st.st_mtime);
}

// Unlike the packed form, this keeps fractions of a second and years before 1980. age is left
// untouched when the result is false.
bool FileAge(const AnsiString& fileName, TDateTime& age) {
  struct stat st;
  if (!StatPath(fileName, st) || S_ISDIR(st.st_mode)) return false;
  tm lt{};
  ::localtime_r(&st.st_mtime, &lt);
  Int64 days = DaysFromCivil(lt.tm_year + 1900, unsigned(lt.tm_mon + 1), unsigned(lt.tm_mday));
  double secs = lt.tm_hour * 3600.0 + lt.tm_min * 60.0 + lt.tm_sec + double(st.st_mtim.tv_nsec) * 1e-9;
  age = double(days) + secs / 86400.0;
  return true;
}

// Sets the access time along with the modification time. Returns 0 or the errno value, not a bool.
Integer FileSetDate(const AnsiString& fileName, Integer age) {
  time_t t = UnpackFileDate(age);
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = t;
  times[0].tv_nsec = times[1].tv_nsec = 0;
  if (::utimensat(AT_FDCWD, NativePath(fileName).c_str(), times, 0) != 0) return errno;
  return 0;
}

// Read-only means that the owner's write bit is off, whoever asks. A leading dot means hidden,
// except for the folder entries "." and "..".
static Integer AttrOf(const std::string& name, const struct stat& st) {
  Integer a = 0;
  if (S_ISDIR(st.st_mode)) a |= faDirectory;
  else if (!S_ISREG(st.st_mode)) a |= faSysFile;
  if (!(st.st_mode & S_IWUSR)) a |= faReadOnly;
  if (name.size() > 1 && name[0] == '.' && name != "..") a |= faHidden;
  return a;
}

Integer FileGetAttr(const AnsiString& fileName) {
  struct stat st;
  if (!StatPath(fileName, st)) return -1;
  // The trailing delimiter has to go first, or the name part of ".cache/" would be empty and the
  // hidden flag lost.
  return AttrOf(ExtractFileName(ExcludeTrailingPathDelimiter(fileName)), st);
}

Integer FileSetAttr(const AnsiString& fileName, Integer attr) {
  AnsiString n = NativePath(fileName);
  struct stat st;
  if (::stat(n.c_str(), &st) != 0) return errno;
  mode_t m = st.st_mode & 07777;
  // Of the attributes only faReadOnly has an effect. Setting it clears all three write bits,
  // clearing it restores only the owner's: 0664 becomes 0444 and then 0644.
  m = (attr & faReadOnly) ? m & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH) : m | S_IWUSR;
  return ::chmod(n.c_str(), m) == 0 ? 0 : errno;
}

bool FileIsReadOnly(const AnsiString& fileName) {
  Integer a = FileGetAttr(fileName);
  // The test for a >= 0 is needed because -1, the answer for a missing file, has all bits set and
  // would read as read-only.
  return a >= 0 && (a & faReadOnly);
}

bool FileSetReadOnly(const AnsiString& fileName, bool readOnly) {
  Integer a = FileGetAttr(fileName);
  if (a < 0) return false;
  return FileSetAttr(fileName, readOnly ? a | faReadOnly : a & ~faReadOnly) == 0;
}

static Int64 DiskBytes(Byte drive, bool freeOnly) {
  struct statvfs vs;
  // Only drive 0 is known, taken as the file system of the current folder; other numbers give -1.
  // The free figure is f_bavail, which leaves out blocks reserved for root.
  if (drive != 0 || ::statvfs(".", &vs) != 0) return -1;
  return Int64(freeOnly ? vs.f_bavail : vs.f_blocks) * Int64(vs.f_frsize);
}

Int64 DiskFree(Byte drive) { return DiskBytes(drive, true); }
Int64 DiskSize(Byte drive) { return DiskBytes(drive, false); }

AnsiString GetCurrentDir() { return terrova::CurrentFolder(); }

bool SetCurrentDir(const AnsiString& dir) { return ::chdir(NativePath(dir).c_str()) == 0; }

// Tries the name as given, then each folder of the list in order, and returns an empty string when
// nothing fits. Empty list elements are skipped, since adding a delimiter to one would search the
// root folder.
AnsiString FileSearch(const AnsiString& name, const AnsiString& dirList) {
  if (FileExists(name)) return name;
  size_t i = 0;
  while (i <= dirList.size()) {
    size_t j = dirList.find(PathSep, i);
    if (j == AnsiString::npos) j = dirList.size();
    AnsiString dir = dirList.substr(i, j - i);
    if (!dir.empty()) {
      AnsiString candidate = IncludeTrailingPathDelimiter(dir) + name;
      if (FileExists(candidate)) return candidate;
    }
    i = j + 1;
  }
  return AnsiString();
}

// ---- file names ------------------------------------------------------------------------
// Index (from 0) of the last delimiter of a file name, npos when none; with
// withDot, a "." after the last delimiter counts too.
static size_t LastNameDelimiter(std::string_view s, bool withDot) {
  for (size_t i = s.size(); i-- > 0;) {
    char c = s[i];
    if (terrova::IsDelim(c) || (withDot && c == '.')) return i;
    // A colon separates only as the second character after a letter, as in "C:file"; elsewhere
    // Linux allows it in ordinary names.
    if (c == ':' && i == 1 && terrova::HasDriveLetter(s)) return i;
  }
  return std::string_view::npos;
}

static bool IsNameDelimiterAt(std::string_view s, size_t i) {
  return i < s.size() && (terrova::IsDelim(s[i]) || (i == 1 && s[i] == ':' && terrova::HasDriveLetter(s)));
}

AnsiString ExtractFilePath(const AnsiString& fileName) {
  size_t i = LastNameDelimiter(fileName, false);
  return i == std::string_view::npos ? AnsiString() : fileName.substr(0, i + 1);
}

// Like ExtractFilePath but without the closing delimiter, unless that is the root or follows
// another delimiter: "/a/b" gives "/a", "/a" gives "/", and "C:\a" gives "C:\".
AnsiString ExtractFileDir(const AnsiString& fileName) {
  size_t i = LastNameDelimiter(fileName, false);
  if (i == std::string_view::npos) return AnsiString();
  if (i > 0 && terrova::IsDelim(fileName[i]) && !IsNameDelimiterAt(fileName, i - 1)) return fileName.substr(0, i);
  return fileName.substr(0, i + 1);
}

AnsiString ExtractFileName(const AnsiString& fileName) {
  size_t i = LastNameDelimiter(fileName, false);
  return i == std::string_view::npos ? fileName : fileName.substr(i + 1);
}

// The dot is part of the result. A dot in a folder name does not count, so "a.b/c" has no
// extension, while ".profile" is all extension.
AnsiString ExtractFileExt(const AnsiString& fileName) {
  size_t i = LastNameDelimiter(fileName, true);
  return i != std::string_view::npos && fileName[i] == '.' ? fileName.substr(i) : AnsiString();
}

AnsiString ExtractFileDrive(const AnsiString& fileName) {
  if (terrova::HasDriveLetter(fileName)) return fileName.substr(0, 2);
  if (fileName.size() >= 2 && fileName[0] == '\\' && fileName[1] == '\\') {
    // "\\server\share"
    size_t p = fileName.find('\\', 2);
    if (p == AnsiString::npos) return fileName;
    size_t q = fileName.find('\\', p + 1);
    return q == AnsiString::npos ? fileName : fileName.substr(0, q);
  }
  return AnsiString();
}

// extension must bring its own dot: "a.txt" with ".bak" gives "a.bak". An empty one strips the old
// extension, and a name without any has the new one appended.
AnsiString ChangeFileExt(const AnsiString& fileName, const AnsiString& extension) {
  size_t i = LastNameDelimiter(fileName, true);
  if (i == std::string_view::npos || fileName[i] != '.') return fileName + extension;
  return fileName.substr(0, i) + extension;
}

// index counts from 1, so a string's size addresses its last character, and 0, from an empty
// string, is false.
bool IsPathDelimiter(const AnsiString& s, Integer index) {
  return index >= 1 && size_t(index) <= s.size() && terrova::IsDelim(s[size_t(index) - 1]);
}

// The delimiter a name already uses: "\" for stored names, else "/".
static char DelimiterOf(std::string_view s) {
  return s.find('\\') != std::string_view::npos && s.find('/') == std::string_view::npos ? '\\' : '/';
}

// An empty string becomes "/", the root folder; FileSearch and StoredPath test for that before
// calling.
AnsiString IncludeTrailingPathDelimiter(const AnsiString& s) {
  if (IsPathDelimiter(s, Integer(s.size()))) return s;
  return s + DelimiterOf(s);
}

AnsiString ExcludeTrailingPathDelimiter(const AnsiString& s) {
  // A lone delimiter stays, so the root folder does not turn into an empty name.
  if (IsPathDelimiter(s, Integer(s.size())) && s.size() > 1) return s.substr(0, s.size() - 1);
  return s;
}

AnsiString IncludeTrailingBackslash(const AnsiString& s) { return IncludeTrailingPathDelimiter(s); }
AnsiString ExcludeTrailingBackslash(const AnsiString& s) { return ExcludeTrailingPathDelimiter(s); }

// Works on the text alone: unlike NativePath it does not look for other letter cases on disk, and
// ".." beyond the root is dropped. In "/home/u", "..\x\" gives "/home/x/".
AnsiString ExpandFileName(const AnsiString& fileName) {
  std::string_view s = fileName;
  if (terrova::HasDriveLetter(s)) s.remove_prefix(2);
  std::string base = !s.empty() && terrova::IsDelim(s[0]) ? std::string() : terrova::CurrentFolder();
  std::vector<std::string> elems = terrova::SplitElements(base);
  for (auto& e : terrova::SplitElements(s)) {
    if (e == "..") {
      if (!elems.empty()) elems.pop_back();
    } else {
      elems.push_back(std::move(e));
    }
  }
  std::string out;
  for (auto& e : elems) out += "/" + e;
  if (out.empty() || (!s.empty() && terrova::IsDelim(s.back()))) out += "/";
  return out;
}

bool SameFileName(const AnsiString& a, const AnsiString& b) { return SameText(a, b); }
Integer AnsiCompareFileName(const AnsiString& a, const AnsiString& b) { return AnsiCompareText(a, b); }
AnsiString AnsiLowerCaseFileName(const AnsiString& s) { return AnsiLowerCase(s); }
AnsiString AnsiUpperCaseFileName(const AnsiString& s) { return AnsiUpperCase(s); }

AnsiString ChangeFilePath(const AnsiString& fileName, const AnsiString& path) {
  return IncludeTrailingPathDelimiter(path) + ExtractFileName(fileName);
}

AnsiString ExpandFileNameCase(const AnsiString& fileName, TFilenameCaseMatch& matchFound) {
  AnsiString full = ExpandFileName(fileName);
  struct stat st;
  if (::lstat(full.c_str(), &st) == 0) {
    matchFound = mkExactMatch;
    return full;
  }
  // Only a name that does not exist as spelled gets here; NativePath then searches ignoring case.
  AnsiString found = NativePath(full);
  matchFound = ::lstat(found.c_str(), &st) == 0 ? mkSingleMatch : mkNone;
  return matchFound == mkNone ? full : found;
}

AnsiString ExpandUNCFileName(const AnsiString& fileName) { return ExpandFileName(fileName); }

AnsiString ExtractShortPathName(const AnsiString& fileName) {
  AnsiString full = ExpandFileName(fileName);
  struct stat st;
  return ::stat(full.c_str(), &st) == 0 ? full : AnsiString();
}

// ---- OS errors ----------------------------------------------------------------------------
AnsiString SysErrorMessage(Cardinal errorCode) { return terrova::OSErrorText(int(errorCode)); }

void RaiseLastOSError(Integer lastError) {
  if (lastError == 0) throw EOSError(RtlConsts::SUnkOSError);
  throw EOSError(Format(RtlConsts::SOSError, lastError, SysErrorMessage(Cardinal(lastError))), Cardinal(lastError));
}

// errno is read here, so nothing that could change it may run between the failed call and this
// one.
void RaiseLastOSError() { RaiseLastOSError(errno); }
void RaiseLastWin32Error() { RaiseLastOSError(errno); }

bool Win32Check(bool result) {
  if (!result) RaiseLastOSError();
  return result;
}

// Drops the folders both names share, adds ".." for each one left in the base and then the rest of
// the destination: "/p/a/x.txt" and "/p/b/y.txt" give "../b/y.txt". What follows the last
// delimiter of baseName is ignored. With different drives destName comes back unchanged.
AnsiString ExtractRelativePath(const AnsiString& baseName, const AnsiString& destName) {
  if (!SameFileName(ExtractFileDrive(baseName), ExtractFileDrive(destName))) return destName;
  std::vector<std::string> base = terrova::SplitElements(ExtractFilePath(baseName).substr(ExtractFileDrive(baseName).size()));
  std::vector<std::string> dest = terrova::SplitElements(ExtractFilePath(destName).substr(ExtractFileDrive(destName).size()));
  size_t common = 0;
  while (common < base.size() && common < dest.size() && SameFileName(base[common], dest[common])) ++common;
  char delim = DelimiterOf(baseName + destName);
  AnsiString out;
  for (size_t i = common; i < base.size(); ++i) out += AnsiString("..") + delim;
  for (size_t i = common; i < dest.size(); ++i) out += dest[i] + delim;
  return out + ExtractFileName(destName);
}

// ---- searching folders ---------------------------------------------------------------------
namespace {
// A snapshot of the matching names, taken by FindFirst, and the position of the next one to try.
// Files created later do not show up.
struct SearchState {
  std::string folder;
  std::vector<std::string> names;
  size_t next = 0;
};
// The open searches by number: a record holds a number, never an address.
std::mutex gSearchLock;
std::unordered_map<Cardinal, std::shared_ptr<SearchState>>& Searches() {
  // Never freed on purpose of lifetime: a TSearchRec destroyed while the program exits still calls
  // FindClose, which needs the table.
  static auto* searches = new std::unordered_map<Cardinal, std::shared_ptr<SearchState>>;
  return *searches;
}
Cardinal gLastSearch = 0;

// Returns shared ownership, so the state stays alive for the caller even if the search is closed
// meanwhile.
std::shared_ptr<SearchState> SearchOf(Cardinal handle) {
  std::lock_guard<std::mutex> lock(gSearchLock);
  auto it = Searches().find(handle);
  return it == Searches().end() ? nullptr : it->second;
}
Cardinal AddSearch(std::shared_ptr<SearchState> st) {
  std::lock_guard<std::mutex> lock(gSearchLock);
  // 0 means "no search" in a record, so it is skipped when the counter wraps, as are numbers still
  // in use.
  do {
    ++gLastSearch;
  } while (gLastSearch == 0 || Searches().count(gLastSearch));
  Searches().emplace(gLastSearch, std::move(st));
  return gLastSearch;
}
}  // namespace

constexpr Integer kErrorFileNotFound = 2;
constexpr Integer kErrorPathNotFound = 3;
constexpr Integer kErrorInvalidHandle = 6;
constexpr Integer kErrorNoMoreFiles = 18;

TSearchRec::~TSearchRec() { FindClose(*this); }

// Copies what was found but not the search itself: the target closes its own and ends with handle
// 0. If both held the same number, destroying one record would end the search of the other.
TSearchRec& TSearchRec::operator=(const TSearchRec& o) {
  if (this != &o) {
    FindClose(*this);
    Time = o.Time;
    Size = o.Size;
    Attr = o.Attr;
    Name = o.Name;
    ExcludeAttr = o.ExcludeAttr;
  }
  return *this;
}

static Integer FindMatching(TSearchRec& f, SearchState& st) {
  while (st.next < st.names.size()) {
    const std::string& n = st.names[st.next++];
    struct stat sb;
    std::string full = st.folder + "/" + n;
    // stat describes the target of a link; a link without a target falls back to its own data and
    // is still listed. A name deleted since the snapshot fails both and is skipped.
    if (::stat(full.c_str(), &sb) != 0 && ::lstat(full.c_str(), &sb) != 0) continue;
    Integer attr = AttrOf(n, sb);
    if (attr & f.ExcludeAttr) continue;
    f.Name = n;
    f.Attr = attr;
    f.Size = S_ISDIR(sb.st_mode) ? 0 : Int64(sb.st_size);
    f.Time = PackFileDate(sb.st_mtime);
    return 0;
  }
  return kErrorNoMoreFiles;
}

Integer FindFirst(const AnsiString& path, Integer attr, TSearchRec& f) {
  FindClose(f);
  // Holds the kinds the caller did not ask for. Plain files are therefore found whatever attr
  // says, and faReadOnly never excludes a file. Asking for faDirectory also brings "." and ".."
  // when the mask matches them.
  f.ExcludeAttr = ~attr & (faHidden | faSysFile | faVolumeID | faDirectory);
  AnsiString dir = ExtractFilePath(path);
  AnsiString mask = ExtractFileName(path);
  auto st = std::make_shared<SearchState>();
  st->folder = NativePath(dir.empty() ? AnsiString(".") : dir);
  while (st->folder.size() > 1 && st->folder.back() == '/') st->folder.pop_back();
  DIR* d = ::opendir(st->folder.c_str());
  if (!d) return kErrorPathNotFound;
  while (dirent* e = ::readdir(d))
    if (terrova::MatchesMask(e->d_name, mask)) st->names.emplace_back(e->d_name);
  ::closedir(d);
  std::sort(st->names.begin(), st->names.end(), [](const std::string& a, const std::string& b) {
    int c = CompareText(a, b);
    // Names that differ only in case fall back to byte order, so the sequence does not depend on
    // the order readdir delivers.
    return c != 0 ? c < 0 : a < b;
  });
  if (FindMatching(f, *st) != 0) return kErrorFileNotFound;
  f.FindHandle = AddSearch(std::move(st));
  return 0;
}

Integer FindNext(TSearchRec& f) {
  if (!f.FindHandle) return kErrorNoMoreFiles;
  std::shared_ptr<SearchState> st = SearchOf(f.FindHandle);
  if (!st) return kErrorInvalidHandle;
  return FindMatching(f, *st);
}

// Does nothing for a record without a search, so it may be called repeatedly; FindFirst,
// assignment and the destructor rely on that.
void FindClose(TSearchRec& f) {
  if (f.FindHandle) {
    std::lock_guard<std::mutex> lock(gSearchLock);
    Searches().erase(f.FindHandle);
  }
  f.FindHandle = 0;
}

// ---- version information of program files --------------------------------------------------
namespace {
// The resource section of a Windows program file, read whole (bounded).
struct TPeImage {
  std::string Bytes;
  struct TSection {
    uint32_t Rva, Size, Offset;
  };
  std::vector<TSection> Sections;
  uint32_t DirRva[16] = {}, DirSize[16] = {};

  // Every access to the image goes through this check, so a truncated file or a wild offset gives
  // false. Offsets are 64 bits wide, so sums of the file's 32-bit fields do not wrap; memcpy
  // allows unaligned positions.
  template <class T> bool Read(uint64_t at, T& v) const {
    if (at + sizeof(T) > Bytes.size()) return false;
    std::memcpy(&v, Bytes.data() + at, sizeof(T));
    return true;
  }
  // The file offset of an address of the loaded image; false outside every section.
  bool Offset(uint32_t rva, uint64_t& at) const {
    for (const TSection& s : Sections)
      if (rva >= s.Rva && rva - s.Rva < s.Size) {
        // With a section at address 0x2000 and file offset 0x600, address 0x2010 gives 0x610.
        at = uint64_t(s.Offset) + (rva - s.Rva);
        return true;
      }
    return false;
  }
};

// Follows the headers: "MZ" at the start, the position of "PE" at 0x3C, a 20-byte file header, the
// optional header with its directories, then the section table. False means unreadable or not such
// a file, and pe may then be partly filled.
bool ReadPeImage(const AnsiString& fileName, TPeImage& pe) {
  constexpr Int64 kMaxImage = 256 << 20;
  const AnsiString native = terrova::NativePath(fileName);
  const Int64 size = terrova::FileGetSize(native);
  if (size < 64 || size > kMaxImage) return false;
  try {
    pe.Bytes = terrova::ReadFileBytes(native);
  } catch (const Exception&) {
    return false;
  }
  uint16_t mz, magic, sections, optSize;
  uint32_t peAt, sig;
  if (!pe.Read(0, mz) || mz != 0x5A4D || !pe.Read(0x3C, peAt) || !pe.Read(peAt, sig) || sig != 0x4550) return false;
  const uint64_t file = uint64_t(peAt) + 4, opt = file + 20;
  if (!pe.Read(file + 2, sections) || !pe.Read(file + 16, optSize) || !pe.Read(opt, magic)) return false;
  // The directories start at 112 in the 64-bit form of the optional header and at 96 in the 32-bit
  // form, with their count just before them. An unknown magic adds 0 and is rejected on the next
  // line.
  const uint64_t dirs = opt + (magic == 0x20B ? 112 : magic == 0x10B ? 96 : 0);
  if (dirs == opt) return false;
  uint32_t count;
  if (!pe.Read(dirs - 4, count)) return false;
  // The count comes from the file, so it is capped at the 16 places of the arrays.
  for (uint32_t i = 0; i < std::min<uint32_t>(count, 16); ++i)
    if (!pe.Read(dirs + 8 * i, pe.DirRva[i]) || !pe.Read(dirs + 8 * i + 4, pe.DirSize[i])) return false;
  // The section table follows the optional header, whose length is taken from the file; each entry
  // is 40 bytes.
  for (uint64_t i = 0, at = opt + optSize; i < sections; ++i, at += 40) {
    TPeImage::TSection s;
    uint32_t rawSize;
    if (!pe.Read(at + 12, s.Rva) || !pe.Read(at + 16, rawSize) || !pe.Read(at + 20, s.Offset)) return false;
    s.Size = rawSize;  // what the file holds of the section
    pe.Sections.push_back(s);
  }
  return true;
}

// The first entry of a resource directory level (a name or id when wanted is not 0).
bool ResourceEntry(const TPeImage& pe, uint64_t dir, uint32_t wanted, uint32_t& target) {
  uint16_t named, ids;
  if (!pe.Read(dir + 12, named) || !pe.Read(dir + 14, ids)) return false;
  for (uint32_t i = 0; i < uint32_t(named) + ids; ++i) {
    uint32_t id, to;
    if (!pe.Read(dir + 16 + 8 * uint64_t(i), id) || !pe.Read(dir + 20 + 8 * uint64_t(i), to)) return false;
    // The high bit marks an entry with a name instead of an id, so a wanted id matches only
    // entries without it.
    if (wanted == 0 || (!(id & 0x80000000u) && id == wanted)) {
      target = to;
      return true;
    }
  }
  return false;
}

// dwFileVersionMS of the version resource; false when there is none.
bool FixedFileVersion(const TPeImage& pe, uint32_t& versionMS) {
  uint64_t root;
  if (!pe.DirRva[2] || !pe.Offset(pe.DirRva[2], root)) return false;
  uint64_t dir = root;
  for (uint32_t level = 0; level < 3; ++level) {  // type 16, its first name, its first language
    uint32_t to;
    if (!ResourceEntry(pe, dir, level == 0 ? 16 : 0, to)) return false;
    // The high bit says that the entry leads to another directory. It must be set on the first two
    // levels and clear on the third, which leads to the data entry. The remaining bits count from
    // the start of the resources, not from the current directory.
    const bool subdir = (to & 0x80000000u) != 0;
    if (subdir != (level < 2)) return false;
    dir = root + (to & 0x7FFFFFFFu);
  }
  uint32_t rva, size;
  uint64_t at;
  // The data entry holds an image address, unlike the offsets above, so it must go through the
  // sections.
  if (!pe.Read(dir, rva) || !pe.Read(dir + 4, size) || !pe.Offset(rva, at)) return false;
  // VS_VERSIONINFO: length, value length, type, "VS_VERSION_INFO", padding, VS_FIXEDFILEINFO
  const uint64_t fixed = at + 40;
  uint32_t signature;
  // The 40 bytes in front plus signature, structure version and the version field itself make 52.
  if (size < 52 || !pe.Read(fixed, signature) || signature != 0xFEEF04BDu) return false;
  return pe.Read(fixed + 8, versionMS);
}
}  // namespace

// The high 16 bits are the major and the low 16 the minor version: 0x00050002 is 5.2. All bits set
// means that no version was found.
Cardinal GetFileVersion(const AnsiString& fileName) {
  TPeImage pe;
  uint32_t ms;
  return ReadPeImage(fileName, pe) && FixedFileVersion(pe, ms) ? ms : 0xFFFFFFFFu;
}

bool IsAssembly(const AnsiString& fileName) {
  TPeImage pe;
  // Directory 14 is the header of the .NET runtime, which only managed programs fill in.
  return ReadPeImage(fileName, pe) && pe.DirRva[14] != 0 && pe.DirSize[14] != 0;
}

bool CheckWin32Version(Integer major, Integer minor) {
  return Win32MajorVersion > major || (Win32MajorVersion == major && Win32MinorVersion >= minor);
}

namespace {
std::atomic<void (*)()> gBeepHook{nullptr};
}  // namespace
void terrova::SetBeepHook(void (*hook)()) { gBeepHook.store(hook); }
void Beep() {
  // The hook is loaded once, so it cannot become null between the test and the call.
  if (auto hook = gBeepHook.load()) return hook();
  // The bell goes only to a terminal, so redirected output gets no stray control character.
  if (::isatty(STDERR_FILENO)) (void)!::write(STDERR_FILENO, "\a", 1);
}

// ---- ticks ---------------------------------------------------------------------------------
UInt64 GetTickCount64() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return UInt64(ts.tv_sec) * 1000u + UInt64(ts.tv_nsec) / 1000000u;
}

// Keeps the low 32 bits and so wraps after about 49.7 days; unsigned subtraction of two readings
// still gives the right span across one wrap.
Cardinal GetTickCount() { return Cardinal(GetTickCount64()); }

void Sleep(Cardinal milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }
