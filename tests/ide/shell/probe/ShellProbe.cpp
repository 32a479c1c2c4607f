// The other process of the shell's tests.
//   shell-probe guard NAME [--serve] [ARGS...]: starts the single-instance guard
//   under NAME; the first instance prints "first" and, with --serve, runs until
//   killed, printing "got" and the strings handed over by each later start.
//   shell-probe stranger NAME: writes bytes that are not ours to NAME's socket.
//   shell-probe clip-copy KIND: copies the fixture of a clipboard kind, prints
//   "copied" and serves the clipboard until killed.
//   shell-probe clip-paste KIND: prints what a paste of that kind gives.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QClipboard>
#include <QGuiApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ClipFixture.h"
#include "Forms.h"
#include "KernelForTerrovaInit.h"
#include "RtlInit.h"
#include "SRunOnce.h"
#include "TerrovaClipboard.h"
#include "TestWaits.h"
#include "VclInit.h"

namespace {
struct TPrinter {
  void Got(TObject*, Integer count, const std::vector<AnsiString>& args) {
    std::string line = "got " + std::to_string(count);
    for (const AnsiString& a : args) line += "|" + a;
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }
};

int Guard(int argc, char** argv) {
  if (argc < 3) return 2;
  bool serve = argc > 3 && std::strcmp(argv[3], "--serve") == 0;
  terrova::SetRunOnceName(argv[2]);
  auto* form = new TForm(Application);
  auto* guard = new TSRunOnce(form);
  TPrinter printer;
  guard->OnOtherInstance = MakeMethod<&TPrinter::Got>(&printer);
  guard->Start();  // a later instance ends in here
  std::printf("first\n");
  std::fflush(stdout);
  if (!serve) {
    delete form;
    return 3;
  }
  for (;;) Application->HandleMessage();
}
int Stranger(int argc, char** argv) {
  if (argc < 3) return 2;
  AnsiString path = terrova::RunOnceSocketPath(argv[2]);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr.sun_path) return 2;
  std::memcpy(addr.sun_path, path.data(), path.size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 4;
  const char junk[] = "GET / HTTP/1.0\r\n\r\n\0\0";
  if (::write(fd, junk, sizeof junk) < 0) return 4;
  char answer;
  if (::read(fd, &answer, 1) > 0) return 5;  // the guard closes without an answer
  ::close(fd);
  return 0;
}
}  // namespace

// The clipboards are never freed here: freeing one clears the system clipboard.
int ClipCopy(int argc, char** argv) {
  if (argc < 3) return 2;
  st::CopyFixture(new TTerrovaClipboard(), argv[2]);
  // The display hears of the new owner from the event loop.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(terrova::test::kHangMs);
  while (!QGuiApplication::clipboard()->ownsClipboard() && std::chrono::steady_clock::now() < end) {
    Application->ProcessMessages();
    usleep(10000);
  }
  Application->ProcessMessages();
  std::printf(QGuiApplication::clipboard()->ownsClipboard() ? "copied\n" : "not the owner\n");
  std::fflush(stdout);
  for (;;) Application->HandleMessage();
}

int ClipPaste(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string got = st::PasteDescription(new TTerrovaClipboard(), argv[2]);
  std::printf("pasted %s\n", got.c_str());
  std::fflush(stdout);
  std::_Exit(0);  // leaves the clipboard to its owner
}

int main(int argc, char** argv) {
  InitRtl();
  InitVcl();
  InitKernelForTerrova();
  Application->Initialize();
  if (argc > 1 && std::strcmp(argv[1], "clip-copy") == 0) return ClipCopy(argc, argv);
  if (argc > 1 && std::strcmp(argv[1], "clip-paste") == 0) return ClipPaste(argc, argv);
  if (argc > 1 && std::strcmp(argv[1], "guard") == 0) return Guard(argc, argv);
  if (argc > 1 && std::strcmp(argv[1], "stranger") == 0) return Stranger(argc, argv);
  return 2;
}
