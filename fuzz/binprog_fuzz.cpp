// Program images from outside: the loader checks and decodes them; what it
// accepts runs until it ends or a watchdog stops it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include "ClassesStreams.h"
#include "QuillBinProg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TStringStream in(AnsiString(reinterpret_cast<const char*>(data), size));
  std::unique_ptr<TBinProg> prog;
  try {
    prog = std::make_unique<TBinProg>(in, nullptr);
  } catch (const Exception&) {
    return 0;
  }
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(m);
    if (!cv.wait_for(lock, std::chrono::milliseconds(20), [&] { return done; })) prog->StopRequested = true;
  });
  try {
    prog->RunMain();
  } catch (const Exception&) {
  }
  {
    std::lock_guard<std::mutex> lock(m);
    done = true;
  }
  cv.notify_one();
  watchdog.join();
  return 0;
}
