// A program that returns from main (or exits inside a tick) while workers of
// the kernel, or a plain thread, still want the main thread:
//   timer-exit waiting|sleeping|inactive|unstarted|in-tick|thread
// It exits with 0 when it ends; a hang is what the test looks for.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "SThreadsObjectsTimers.h"

namespace {

struct Ticks {
  int Count = 0;
  bool ExitInTick = false;
  void OnTimer(TObject*) {
    ++Count;
    if (ExitInTick) std::exit(0);
  }
};
Ticks gTicks;
TObject* gKept[2];  // never freed, as a program's forms are not

// Synchronizes over and over until it is refused.
class TBusyThread : public TThread {
 public:
  TBusyThread() : TThread(false) {}
  int Calls = 0;

 protected:
  void Execute() override {
    while (!Terminated()) Synchronize([this] { ++Calls; });
  }
};

void PumpUntil(int ticks) {
  for (int i = 0; i < 10000 && gTicks.Count < ticks; ++i) CheckSynchronize(1);
}

// Lets a worker queue its next call without the main thread taking it.
void Linger() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const char* mode = argv[1];
  auto* timer = new TCDEThreadTimer(nullptr);
  gKept[0] = timer;
  timer->SetOnTimer(MakeMethod<&Ticks::OnTimer>(&gTicks));
  timer->SetDelay(1);
  if (!std::strcmp(mode, "waiting")) {
    timer->SetActive(true);
    PumpUntil(3);
    Linger();
  } else if (!std::strcmp(mode, "sleeping")) {
    timer->SetDelay(600000);
    timer->SetActive(true);
    Linger();  // the worker sleeps the long delay
  } else if (!std::strcmp(mode, "inactive")) {
    timer->SetActive(true);
    PumpUntil(2);
    timer->SetActive(false);
    Linger();
  } else if (!std::strcmp(mode, "unstarted")) {
    gKept[1] = new TCDEThread(nullptr);
  } else if (!std::strcmp(mode, "in-tick")) {
    gTicks.ExitInTick = true;
    gKept[1] = new TCDEThreadTimer(nullptr);  // a second worker, waiting for its start
    timer->SetActive(true);
    PumpUntil(1);
    return 3;  // the tick did not end the program
  } else if (!std::strcmp(mode, "thread")) {
    auto* t = new TBusyThread();
    gKept[1] = t;
    while (t->Calls < 3) CheckSynchronize(1);
    Linger();
  } else {
    return 2;
  }
  return 0;
}
