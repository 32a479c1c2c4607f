// What the kernel's tests share: the start-up of the units, a message sink,
// a main-thread pump and a sleep that hands out timer ticks one by one.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "ClassesFiler.h"
#include "ClassesStreams.h"
#include "ClassesThreads.h"
#include "SThreadsObjectsTimers.h"
#include "TestWaits.h"

namespace kt {

struct Message {
  TObject* Sender;
  AnsiString Text;
  Integer Kind;
};

// Collects kernel messages while it lives.
class MessageSink {
 public:
  MessageSink() : fSaved(KernelMessageHandler) { KernelMessageHandler = MakeMethod<&MessageSink::Msg>(this); }
  ~MessageSink() { KernelMessageHandler = fSaved; }
  MessageSink(const MessageSink&) = delete;
  MessageSink& operator=(const MessageSink&) = delete;
  std::vector<Message> Messages;
  void Msg(TObject* sender, const AnsiString& text, Integer kind) { Messages.push_back({sender, text, kind}); }

 private:
  TKernelMessageEvent fSaved;
};

// Runs synchronized calls until pred holds (false after kHangMs).
template <class Pred> bool PumpUntil(Pred pred) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(terrova::test::kHangMs);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    CheckSynchronize(5);
  }
  return true;
}

// A virtual clock: workers sleep until the test advances it.
class ManualSleep : public terrova::TTimerSleep {
 public:
  ManualSleep() { terrova::SetTimerSleep(this); }
  ~ManualSleep() override { terrova::SetTimerSleep(nullptr); }

  void Sleep(Integer ms, terrova::TWorkerWake& wake) override {
    Int64 until;
    {
      std::lock_guard<std::mutex> g(fLock);
      until = fNow + ms;
      fWakes.push_back(&wake);
    }
    fChanged.notify_all();
    wake.Wait(-1, [&] { return Now() >= until; });
    {
      std::lock_guard<std::mutex> g(fLock);
      std::erase(fWakes, &wake);
    }
    fChanged.notify_all();
  }
  Int64 Now() {
    std::lock_guard<std::mutex> g(fLock);
    return fNow;
  }
  void Advance(Int64 ms) {
    std::vector<terrova::TWorkerWake*> wakes;
    {
      std::lock_guard<std::mutex> g(fLock);
      fNow += ms;
      wakes = fWakes;
    }
    for (auto* w : wakes) w->Notify();
  }
  // Waits until n workers sleep (pumping the main thread meanwhile).
  bool WaitSleeping(size_t n) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(terrova::test::kHangMs);
    for (;;) {
      {
        std::unique_lock<std::mutex> lk(fLock);
        if (fChanged.wait_for(lk, std::chrono::milliseconds(2), [&] { return fWakes.size() >= n; })) return true;
      }
      if (std::chrono::steady_clock::now() > end) return false;
      CheckSynchronize(0);
    }
  }
  size_t Sleeping() {
    std::lock_guard<std::mutex> g(fLock);
    return fWakes.size();
  }

 private:
  std::mutex fLock;
  std::condition_variable fChanged;
  Int64 fNow = 0;
  std::vector<terrova::TWorkerWake*> fWakes;
};

inline AnsiString Bytes(TMemoryStream& s) { return AnsiString(s.Bytes()); }

}  // namespace kt

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <unistd.h>

namespace kt {

// A folder of this test program's own under the test output.
inline std::string OutputDir(const std::string& name) {
  std::filesystem::path dir = std::filesystem::path(TERROVA_TEST_OUTPUT) / "CommonKernel" / name;
  std::filesystem::create_directories(dir);
  return dir.string();
}

// Python's zlib.compress of the bytes at a level; nothing when Python is missing.
inline std::optional<std::string> PythonZlib(const std::string& bytes, int level) {
  // Names of this process's own: CTest runs test cases side by side.
  static int calls = 0;
  std::string dir = OutputDir("python");
  std::string stem = dir + "/" + std::to_string(getpid()) + "_" + std::to_string(++calls);
  std::string in = stem + ".in", out = stem + ".out";
  std::ofstream(in, std::ios::binary) << bytes;
  std::string cmd = "python3 -c \"import sys,zlib; open(sys.argv[2],'wb').write(zlib.compress(open(sys.argv[1],'rb').read(), " +
                    std::to_string(level) + "))\" '" + in + "' '" + out + "' 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) return std::nullopt;
  std::stringstream s;
  {
    std::ifstream f(out, std::ios::binary);
    s << f.rdbuf();
  }
  std::filesystem::remove(in);
  std::filesystem::remove(out);
  return s.str();
}

// Bytes that compress somewhat: text with a pseudo-random sprinkle.
inline std::string SampleBytes(size_t n, unsigned seed = 1) {
  std::string s;
  s.reserve(n);
  unsigned x = seed;
  const char* words[] = {"layer ", "object ", "presenter ", "earth ", "\x01\x02", "map "};
  while (s.size() < n) {
    x = x * 1103515245u + 12345u;
    if (x % 5 == 0) s += char(x >> 24);
    else s += words[(x >> 16) % 6];
  }
  s.resize(n);
  return s;
}

inline void Fill(TStream& s, const std::string& bytes) {
  s.SetSize(0);
  if (!bytes.empty()) s.WriteBuffer(bytes.data(), LongInt(bytes.size()));
  s.SetPosition(0);
}

// A component's stream, and a stream read into a component.
inline std::string Written(TComponent* c) {
  TMemoryStream s;
  WriteComponent(&s, c);
  return std::string(Bytes(s));
}
inline void ReadInto(TComponent* c, const std::string& bytes) {
  TMemoryStream s;
  Fill(s, bytes);
  ReadComponent(&s, c);
}

}  // namespace kt
