// The engine of the test program: started once before the first test, with
// the fake unit and the event types registered, and kept to the end.
#pragma once

// Stops the engine and starts it again with the tests' registrations, for the
// tests that clear part of its state.
void RestartTestEngine();

// Restarts the engine when the test ends, however it ends.
struct TEngineRestart {
  TEngineRestart() = default;
  TEngineRestart(const TEngineRestart&) = delete;
  TEngineRestart& operator=(const TEngineRestart&) = delete;
  ~TEngineRestart() { RestartTestEngine(); }
};
