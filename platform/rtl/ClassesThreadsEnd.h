// The end of the main-thread dispatcher, when the program ends.
#pragma once

namespace terrova {
// Runs at exit, and may be called earlier from any thread: from then on
// Synchronize raises EThread in the calling thread, and so does each call
// still queued; a thread still waiting to start is not started. A call the
// main thread is running finishes as usual.
void CloseMainThreadDispatcher();
}  // namespace terrova
