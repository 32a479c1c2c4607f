// AudioOut: our own audio output, 16-bit interleaved samples to the sound
// device, to memory, to a WAV file or to nowhere. Every kind keeps to real
// time: Write returns about as fast as the samples would play.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "System.h"

namespace terrova {

enum class TAudioSinkKind {
  Device,    // the sound card; a silent output of the same pace when there is none
  Null,      // nowhere
  Memory,    // appended to a capture
  WaveFile,  // one WAV file, written when the output closes
};

// What a memory output collected: every output opened on the same capture
// appends to it.
struct TAudioCapture {
  mutable std::mutex Lock;
  std::vector<int16_t> Samples;  // interleaved
  Integer SampleRate = 0;
  Integer Channels = 0;
  Integer Opens = 0;  // outputs opened on it
};

struct TAudioSink {
  TAudioSinkKind Kind = TAudioSinkKind::Device;
  AnsiString FileName;                     // WaveFile
  std::shared_ptr<TAudioCapture> Capture;  // Memory
};

class TAudioOutput {
 public:
  virtual ~TAudioOutput() = default;  // a WaveFile output writes its file here
  // Opens the sink. A missing sound card gives the silent output; a WAV file
  // that cannot be created raises the file error.
  static std::unique_ptr<TAudioOutput> Open(const TAudioSink& sink, Integer sampleRate, Integer channels);

  // Queues frames (channels samples each) and waits while more than the
  // output's latency is ahead of what has played.
  virtual void Write(const int16_t* frames, size_t frameCount) = 0;
  // Waits until everything written has played.
  virtual void Drain() = 0;
  // Drops what was written and has not played yet.
  virtual void Discard() = 0;
  // The sound card is being used (not its silent stand-in).
  virtual bool IsDevice() const { return false; }

  Integer SampleRate() const { return fRate; }
  Integer Channels() const { return fChannels; }

 protected:
  TAudioOutput(Integer rate, Integer channels) : fRate(rate), fChannels(channels) {}
  Integer fRate;
  Integer fChannels;
};

// A canonical 44-byte PCM WAV header for 16-bit samples.
void WaveHeader(uint8_t out[44], Integer sampleRate, Integer channels, Cardinal dataBytes);

}  // namespace terrova
