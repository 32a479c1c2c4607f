/*
 * Decides whether the code running on this thread may load libraries or touch a path.
 * TScriptRightsScope pushes rights on a per-thread stack and pops them when it ends, and the check
 * routines ask every entry, outermost first, until one refuses. The refusing rights are told
 * before the exception is raised. Paths are compared only after ResolvedScriptPath has followed
 * their links, both for the allowed folders and for the name being checked.
 */
#include "QuillRights.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "SysUtilsOS.h"
#include "TypInfo.h"

TR_CLASS_IMPL(EScriptAccessDenied) {}

namespace terrova {

namespace {
// The rights held on this thread, outermost first.
thread_local std::vector<TScriptRightsPtr> tHeld;

bool Inside(const AnsiString& path, const AnsiString& folder) {
  if (folder == "/") return !path.empty() && path[0] == '/';
  // The character after the folder must be "/", so "/data" contains "/data/a" but not "/database".
  return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

AnsiString RealPath(const AnsiString& path) {
  char* r = ::realpath(path.c_str(), nullptr);
  if (!r) return AnsiString();
  AnsiString s(r);
  std::free(r);
  return s;
}

template <class Refuses> const TScriptRights* FirstRefusing(Refuses refuses) {
  for (const TScriptRightsPtr& r : tHeld)
    if (const TScriptRights* by = refuses(*r)) return by;
  return nullptr;
}

[[noreturn]] void Deny(const TScriptRights& by, const AnsiString& what) {
  AnsiString text = "Access denied: " + what;
  // The handler runs before the throw, so an exception of its own would replace
  // EScriptAccessDenied.
  if (by.OnRefused) by.OnRefused(text);
  throw EScriptAccessDenied(text);
}
}  // namespace

std::shared_ptr<TScriptRights> TScriptRights::Limited(const std::vector<AnsiString>& folders) {
  auto r = std::make_shared<TScriptRights>();
  r->MayLoadLibraries = false;
  r->AnyFolder = false;
  for (const AnsiString& f : folders) r->AddFolder(f);
  return r;
}

// A folder that cannot be resolved is left out, so it allows nothing. Links are followed once,
// here; a link changed later does not alter the entry.
void TScriptRights::AddFolder(const AnsiString& folder) {
  if (folder.empty()) return;
  AnsiString path = ResolvedScriptPath(folder);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (!path.empty()) fFolders.push_back(path);
}

// A nil entry in Within counts as full. OnRefused and the folder list play no part in the answer.
bool TScriptRights::IsFull() const {
  if (!MayLoadLibraries || !AnyFolder) return false;
  for (const TScriptRightsPtr& w : Within)
    if (w && !w->IsFull()) return false;
  return true;
}

// Judges these rights alone; RefusesPath adds those in Within. An empty path, the mark of an
// unresolvable name, is refused unless any folder is allowed.
bool TScriptRights::AllowsPath(const AnsiString& path) const {
  if (AnyFolder) return true;
  if (path.empty()) return false;
  for (const AnsiString& f : fFolders)
    if (Inside(path, f)) return true;
  return false;
}

const TScriptRights* TScriptRights::RefusesLibraries() const {
  if (!MayLoadLibraries) return this;
  for (const TScriptRightsPtr& w : Within)
    if (const TScriptRights* by = w ? w->RefusesLibraries() : nullptr) return by;
  return nullptr;
}

const TScriptRights* TScriptRights::RefusesPath(const AnsiString& path) const {
  if (!AllowsPath(path)) return this;
  for (const TScriptRightsPtr& w : Within)
    if (const TScriptRights* by = w ? w->RefusesPath(path) : nullptr) return by;
  return nullptr;
}

TScriptRightsScope::TScriptRightsScope(const TScriptRightsPtr& rights) {
  if (!rights || rights->IsFull()) return;
  tHeld.push_back(rights);
  // Remembers that this scope pushed, so that the destructor pops its own entry only. Scopes must
  // therefore end in reverse order, on the thread that opened them.
  fHeld = true;
}

TScriptRightsScope::~TScriptRightsScope() {
  if (fHeld) tHeld.pop_back();
}

TScriptRightsPtr CurrentScriptRights() {
  if (tHeld.empty()) return nullptr;
  const TScriptRightsPtr& inner = tHeld.back();
  bool one = true;
  for (const TScriptRightsPtr& r : tHeld) one = one && r == inner;
  // When every entry is the same object, it is returned as it is. Otherwise a new object with no
  // limits of its own carries each distinct entry in Within, so a refusal still reaches the
  // OnRefused of the rights that caused it.
  if (one) return inner;
  auto all = std::make_shared<TScriptRights>();
  for (const TScriptRightsPtr& r : tHeld)
    if (std::find(all->Within.begin(), all->Within.end(), r) == all->Within.end()) all->Within.push_back(r);
  return all;
}

void CheckLibraryRight(std::string_view what) {
  if (tHeld.empty()) return;
  if (const TScriptRights* by = FirstRefusing([](const TScriptRights& r) { return r.RefusesLibraries(); }))
    Deny(*by, AnsiString(what));
}

void CheckFileRight(const AnsiString& name, const AnsiString& what) {
  if (tHeld.empty()) return;
  const AnsiString path = ResolvedScriptPath(name);
  if (const TScriptRights* by = FirstRefusing([&](const TScriptRights& r) { return r.RefusesPath(path); }))
    Deny(*by, what + " \"" + (path.empty() ? name : path) + "\"");
}

AnsiString ResolvedScriptPath(const AnsiString& name) {
  if (name.empty()) return AnsiString();
  // The path the platform's routines open: absolute, "." and ".." resolved.
  AnsiString path = NativePath(name);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty() || path[0] != '/') return AnsiString();
  // The longest part that exists, links resolved; the rest as spelled.
  AnsiString head = path, tail;
  // Shortens head until it exists and collects the rest in tail. If /data/link leads to /srv and
  // "new" is missing, /data/link/new/a.txt ends as /srv plus "/new/a.txt".
  for (;;) {
    AnsiString real = RealPath(head);
    if (!real.empty()) {
      // The root already ends in "/", and joining it to tail would give a double slash.
      if (real == "/") return tail.empty() ? real : tail;
      return real + tail;
    }
    struct stat st;
    // An entry that is there but cannot be resolved (a dangling link) could
    // lead anywhere once written.
    if (::lstat(head.c_str(), &st) == 0) return AnsiString();
    size_t slash = head.find_last_of('/');
    AnsiString part = head.substr(slash + 1);
    if (part == ".." || part == ".") return AnsiString();
    tail = "/" + part + tail;
    // Nothing below the root exists, so tail has become the whole path.
    if (slash == 0) return tail;
    head.resize(slash);
  }
}

}  // namespace terrova
