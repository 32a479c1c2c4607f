/*
 * Lets one process per user and name run, and passes the command lines of later ones to it. Start
 * takes a file lock, and the lock alone decides who is first. The holder listens on a socket
 * beside the lock file, and a Qt notifier calls Receive for each connection. A process that does
 * not get the lock packs its command line, sends it after a greeting through HandOver and then
 * calls gEnd. A name or end routine set through SetRunOnceName or SetRunOnceEnd has to be in place
 * before Start runs.
 */
#include "SRunOnce.h"

#include "TypInfo.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "Controls.h"
#include "Forms.h"
#include "SysUtils.h"
#include "SysUtilsOS.h"

TR_CLASS_IMPL(TSRunOnce) {}

namespace terrova {
namespace {
constexpr size_t kBlockSize = 65536;            // the most a command line may take
constexpr char kGreeting[] = "TerrovaRunOnce";  // sent first, with its NUL
constexpr char kAnswer = 'A';
constexpr int kAnswerMs = 1000;

AnsiString& NameOverride() {
  static AnsiString name;
  return name;
}

// Flushes the C streams and leaves through _Exit, so no destructors or atexit handlers run in the
// later instance.
void (*gEnd)() = [] {
  std::fflush(nullptr);
  std::_Exit(0);
};

// The folder of the socket and lock files: the user's runtime folder, else a
// folder of our own in the temporary folder, made for the user alone.
AnsiString ChannelDir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime == '/' && DirectoryExists(runtime)) return IncludeTrailingPathDelimiter(runtime);
  AnsiString dir = "/tmp/terrova-" + IntToStr(Integer(::getuid())) + "/";
  ::mkdir(dir.c_str(), 0700);
  // The result of mkdir is ignored because the folder may exist from an earlier run. What counts
  // is what is there now: a directory of this user with no group or other permissions. Mode 0700
  // passes, 0755 gives an empty path, and Start then sets up no guard.
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077))
    return AnsiString();
  return dir;
}

bool SocketAddress(const AnsiString& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // The path must be shorter than the field, so that at least one zero byte from the memset stays
  // behind it as terminator.
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

// True only when a requested event is reported. A timeout, a poll error or a hang-up alone gives
// false.
bool WaitFor(int fd, short events, int ms) {
  pollfd p{fd, events, 0};
  return ::poll(&p, 1, ms) > 0 && (p.revents & events);
}

// The time limit applies to each wait, not to the whole transfer, so a slow reader that keeps
// taking bytes is not cut off. MSG_NOSIGNAL turns a closed peer into an error return instead of a
// SIGPIPE that would end the process.
bool SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    if (!WaitFor(fd, POLLOUT, kAnswerMs)) return false;
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

// Start tries again only on NotReached. Unanswered means that all bytes were sent but no answer
// came in time, and a second send could deliver the same command line twice.
enum class THandOver { NotReached, Unanswered, Answered };

// Hands the block to a running first instance. Once the whole block is on its
// way the first instance reads it when it gets to it, answered or not: it is
// not sent again.
THandOver HandOver(const AnsiString& socketPath, const AnsiString& block) {
  sockaddr_un addr;
  if (!SocketAddress(socketPath, addr)) return THandOver::NotReached;
  // Not blocking: a first instance too busy to take the connection is not reached.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return THandOver::NotReached;
  THandOver result = THandOver::NotReached;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && SendAll(fd, kGreeting, sizeof kGreeting) &&
      SendAll(fd, block.data(), block.size())) {
    char answer = 0;
    const bool answered = WaitFor(fd, POLLIN, kAnswerMs) && ::recv(fd, &answer, 1, 0) == 1 && answer == kAnswer;
    result = answered ? THandOver::Answered : THandOver::Unanswered;
  }
  ::close(fd);
  return result;
}
}  // namespace

void SetRunOnceName(const AnsiString& name) { NameOverride() = name; }

AnsiString RunOnceSocketPath(const AnsiString& name) {
  AnsiString dir = ChannelDir();
  return dir.empty() ? dir : dir + name + ".sock";
}
void SetRunOnceEnd(void (*end)()) { gEnd = end; }

// The kernel ends each argument with a NUL. A last piece without one is taken up to the end of the
// data, and an unreadable file gives an empty list.
std::vector<AnsiString> ProcessCommandLine() {
  std::ifstream f("/proc/self/cmdline", std::ios::binary);
  AnsiString bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::vector<AnsiString> args;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = bytes.find('\0', at);
    if (end == AnsiString::npos) end = bytes.size();
    args.push_back(bytes.substr(at, end - at));
    at = end + 1;
  }
  return args;
}

// A string is cut at an embedded NUL, which would otherwise split it in two. Example: "/bin/x" and
// "a.prj" take 7 + 6 bytes plus the end mark, 14 in all.
AnsiString PackCommandLine(const std::vector<AnsiString>& args) {
  AnsiString block;
  for (const AnsiString& a : args) {
    block.append(a.data(), std::min(a.size(), a.find('\0')));
    block.push_back('\0');
  }
  block.push_back('\0');
  return block;
}

// Receive calls this on a growing buffer, so false also means "not complete yet". The list is
// cleared on each call, but after false it may hold the strings read so far.
bool UnpackCommandLine(std::string_view block, std::vector<AnsiString>& args) {
  args.clear();
  size_t at = 0;
  while (at < block.size()) {
    size_t end = block.find('\0', at);
    if (end == std::string_view::npos) return false;
    if (end == at) return true;  // the empty string ends the list
    args.emplace_back(block.substr(at, end - at));
    at = end + 1;
  }
  return false;
}
}  // namespace terrova

struct TSRunOnce::TChannel {
  int lockFd = -1;
  int listenFd = -1;
  AnsiString socketPath;
  std::unique_ptr<QSocketNotifier> notifier;
  // The order matters. The notifier goes before the descriptor it watches. The socket file is
  // removed while the lock is still held, so it cannot be one that a successor has just bound. A
  // later instance has no listening descriptor and so leaves the first one's socket file alone.
  ~TChannel() {
    notifier.reset();
    if (listenFd >= 0) {
      ::close(listenFd);
      ::unlink(socketPath.c_str());
    }
    if (lockFd >= 0) ::close(lockFd);  // releases the lock
  }
};

TSRunOnce::TSRunOnce(TComponent* AOwner) : TComponent(AOwner) {}
TSRunOnce::~TSRunOnce() = default;

// Depends on the lock alone: it stays true when the socket could not be set up.
bool TSRunOnce::IsFirstInstance() const { return fChannel && fChannel->lockFd >= 0; }

void TSRunOnce::Loaded() {
  TComponent::Loaded();
  Start();
}

void TSRunOnce::Start() {
  // An existing channel makes a repeated call do nothing, also after a first attempt that gave up
  // early.
  if (fChannel || ComponentState().Contains(csDesigning) || !dynamic_cast<TCustomForm*>(Owner())) return;
  fName = terrova::NameOverride();
  if (fName.empty()) fName = UpperCase(ExtractFileName(Application->ExeName()));
  fChannel = std::make_unique<TChannel>();
  fChannel->socketPath = terrova::RunOnceSocketPath(fName);
  if (fChannel->socketPath.empty()) return;  // no private folder: no guard
  AnsiString lockPath = ChangeFileExt(fChannel->socketPath, ".lock");
  int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    // First instance (a lock left by a killed one is gone with its process).
    fChannel->lockFd = fd;
    sockaddr_un addr;
    // From here on this process holds the lock, so a socket file already at the path is a
    // leftover. It is removed first because bind fails on an existing file.
    if (!terrova::SocketAddress(fChannel->socketPath, addr)) return;
    ::unlink(fChannel->socketPath.c_str());
    int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0) return;
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 8) != 0) {
      ::close(s);
      return;
    }
    fChannel->listenFd = s;
    // The notifier needs Qt's event dispatcher, so the application object has to exist before it
    // is created.
    terrova::EnsureQtApplication();
    fChannel->notifier = std::make_unique<QSocketNotifier>(s, QSocketNotifier::Read);
    QObject::connect(fChannel->notifier.get(), &QSocketNotifier::activated,
                     [this] { terrova::CallGuarded(this, [this] { Receive(); }); });
    return;
  }
  if (fd >= 0) ::close(fd);
  // Another instance runs: give it time to listen, hand over, end.
  AnsiString block = terrova::PackCommandLine(terrova::ProcessCommandLine());
  // A command line over the limit is cut down to the program path, so the first instance still
  // learns of the start and comes to the front.
  if (block.size() > terrova::kBlockSize) block = terrova::PackCommandLine({terrova::ProcessCommandLine().front()});
  // The first instance may hold the lock before it listens, hence the pause before each try. Ten
  // tries take at least one second before this process ends without having handed over.
  for (int attempt = 0; attempt < 10; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (terrova::HandOver(fChannel->socketPath, block) != terrova::THandOver::NotReached) break;
  }
  terrova::gEnd();
}

// A later instance connected: read its block, answer, tell the handler, come to the front.
void TSRunOnce::Receive() {
  int c = ::accept4(fChannel->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
  if (c < 0) return;
  AnsiString bytes;
  char piece[4096];
  // Room for the 15 greeting bytes and the largest block, 65551 bytes in all. Reading stops there
  // even if no end mark has come.
  const size_t limit = sizeof terrova::kGreeting + terrova::kBlockSize;
  std::vector<AnsiString> args;
  bool ok = false;
  while (bytes.size() < limit && terrova::WaitFor(c, POLLIN, terrova::kAnswerMs)) {
    ssize_t n = ::recv(c, piece, std::min(sizeof piece, limit - bytes.size()), 0);
    if (n <= 0) break;
    bytes.append(piece, size_t(n));
    if (bytes.size() >= sizeof terrova::kGreeting &&
        std::memcmp(bytes.data(), terrova::kGreeting, sizeof terrova::kGreeting) != 0)
      break;  // not one of ours
    if (bytes.size() > sizeof terrova::kGreeting &&
        terrova::UnpackCommandLine(std::string_view(bytes).substr(sizeof terrova::kGreeting), args)) {
      ok = true;
      break;
    }
  }
  // Answered before the handler runs, because the sender waits only one second and the handler may
  // take longer.
  if (ok) terrova::SendAll(c, &terrova::kAnswer, 1);
  ::close(c);
  if (!ok) return;
  if (OnOtherInstance && !ComponentState().Contains(csDestroying))
    OnOtherInstance(this, Integer(args.size()) - 1, args);
  if (auto* form = dynamic_cast<TCustomForm*>(Owner())) {
    if (form->WindowState() == wsMinimized) form->SetWindowState(wsNormal);
    if (form->Visible()) form->BringToFront();
    if (QWidget* w = form->Widget()) {
      w->raise();
      w->activateWindow();
    }
  }
}
