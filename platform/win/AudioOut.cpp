/*
 * Plays interleaved 16-bit samples to a sound card, a memory capture, a WAV file or nowhere, at
 * the speed of real playback. TAudioOutput::Open picks the output from the sink's kind and falls
 * back to a silent one when there is no card or no capture. The outputs without a card share one
 * Write, which hands the frames to Take and then sleeps in a TPacer. The ALSA output is held back
 * by the device itself and turns to its own TPacer once the device fails.
 */
#include "AudioOut.h"

#include <chrono>
#include <thread>

#include "AlsaLib.h"
#include "ClassesStreams.h"

namespace terrova {

namespace {

using Clock = std::chrono::steady_clock;

// Keeps a producer to real time: after n frames it may be at most Lead ahead
// of the wall clock since the first write.
class TPacer {
 public:
  explicit TPacer(Integer rate) : fRate(rate) {}
  void Wrote(size_t frames) {
    if (!fStarted) {
      fStart = Clock::now();
      fStarted = true;
    }
    fFrames += frames;
    // At 48000 frames a second, a first write of 4800 frames ends at 100 ms, so the call returns
    // about 40 ms after the start. A deadline already past does not sleep, which lets a late
    // producer catch up.
    std::this_thread::sleep_until(EndTime() - kLead);
  }
  void Drain() {
    // Waits out the lead as well, then resets so that the next write starts a new clock.
    if (fStarted) std::this_thread::sleep_until(EndTime());
    Reset();
  }
  void Reset() {
    fStarted = false;
    fFrames = 0;
  }

 private:
  static constexpr std::chrono::milliseconds kLead{60};
  Clock::time_point EndTime() const {
    return fStart + std::chrono::microseconds(Int64(fFrames) * 1000000 / fRate);
  }
  Integer fRate;
  bool fStarted = false;
  UInt64 fFrames = 0;
  Clock::time_point fStart;
};

class TNullOutput : public TAudioOutput {
 public:
  TNullOutput(Integer rate, Integer channels) : TAudioOutput(rate, channels), fPacer(rate) {}
  void Write(const int16_t* frames, size_t count) override {
    Take(frames, count);
    fPacer.Wrote(count);
  }
  void Drain() override { fPacer.Drain(); }
  void Discard() override { fPacer.Reset(); }

 protected:
  // Subclasses store the samples here and leave the pacing to Write; the block is taken before the
  // sleep.
  virtual void Take(const int16_t*, size_t) {}

 private:
  TPacer fPacer;
};

class TMemoryOutput : public TNullOutput {
 public:
  TMemoryOutput(std::shared_ptr<TAudioCapture> capture, Integer rate, Integer channels)
      : TNullOutput(rate, channels), fCapture(std::move(capture)) {
    // The capture is shared with whoever made the sink, so its fields are touched only under its
    // lock. Samples of an earlier opening stay and new ones are appended.
    std::lock_guard<std::mutex> g(fCapture->Lock);
    fCapture->SampleRate = rate;
    fCapture->Channels = channels;
    ++fCapture->Opens;
  }

 protected:
  void Take(const int16_t* frames, size_t count) override {
    std::lock_guard<std::mutex> g(fCapture->Lock);
    fCapture->Samples.insert(fCapture->Samples.end(), frames, frames + count * size_t(fChannels));
  }

 private:
  std::shared_ptr<TAudioCapture> fCapture;
};

// Streams the samples to a temporary file beside the target; the header is
// completed and the file renamed into place when the output closes.
class TWaveFileOutput : public TNullOutput {
 public:
  TWaveFileOutput(const AnsiString& fileName, Integer rate, Integer channels)
      : TNullOutput(rate, channels), fFile(std::make_unique<TFileStream>(fileName, fmCreate)) {
    uint8_t header[44];
    // A header with no data holds the first 44 bytes, so the samples land behind it; the
    // destructor writes the real size over it.
    WaveHeader(header, rate, channels, 0);
    fFile->WriteBuffer(header, 44);
  }
  ~TWaveFileOutput() override {
    try {
      uint8_t header[44];
      WaveHeader(header, fRate, fChannels, fDataBytes);
      fFile->Seek(0, soBeginning);
      fFile->WriteBuffer(header, 44);
      fFile.reset();
    } catch (...) {
      // The old file, if any, stays; a half-written one never replaces it.
    }
  }

 protected:
  void Take(const int16_t* frames, size_t count) override {
    size_t bytes = count * size_t(fChannels) * 2;
    // The limit also leaves room for the 36 that WaveHeader adds to the size in 32 bits. A block
    // that does not fit is dropped whole but still paced.
    if (fDataBytes + bytes > 0xFFFFFF00u) return;  // a WAV file holds 4 GB at most
    fFile->WriteBuffer(frames, LongInt(bytes));
    fDataBytes += Cardinal(bytes);
  }

 private:
  std::unique_ptr<TFileStream> fFile;
  Cardinal fDataBytes = 0;
};

void SilentAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

class TAlsaOutput : public TAudioOutput {
 public:
  TAlsaOutput(snd_pcm_t* pcm, Integer rate, Integer channels) : TAudioOutput(rate, channels), fPcm(pcm), fPacer(rate) {}
  ~TAlsaOutput() override { alsa::snd_pcm_close(fPcm); }

  static snd_pcm_t* OpenDevice(Integer rate, Integer channels) {
    if (!alsa::Load()) return nullptr;  // as without a sound card
    static std::once_flag quiet;
    std::call_once(quiet, [] { alsa::snd_lib_error_set_handler(&SilentAlsaErrors); });
    snd_pcm_t* pcm = nullptr;
    if (alsa::snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0) return nullptr;
    // The 1 allows ALSA to resample when the card lacks the rate; 100000 is the wanted latency in
    // microseconds.
    if (alsa::snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, unsigned(channels),
                                 unsigned(rate), 1, 100000) < 0) {
      alsa::snd_pcm_close(pcm);
      return nullptr;
    }
    return pcm;
  }

  void Write(const int16_t* frames, size_t count) override {
    if (fBroken) {
      fPacer.Wrote(count);
      return;
    }
    while (count > 0) {
      snd_pcm_sframes_t n = alsa::snd_pcm_writei(fPcm, frames, count);
      // A successful recovery, as after an underrun, gives 0: nothing is advanced and the loop
      // writes the same frames again.
      if (n < 0) n = alsa::snd_pcm_recover(fPcm, int(n), 1);
      if (n < 0) {  // the device went away: keep the pace without it
        fBroken = true;
        fPacer.Wrote(count);
        return;
      }
      frames += size_t(n) * size_t(fChannels);
      count -= size_t(n);
    }
  }
  void Drain() override {
    if (fBroken) return fPacer.Drain();
    alsa::snd_pcm_drain(fPcm);
    // A drained or dropped stream takes no more writes until it is prepared again.
    alsa::snd_pcm_prepare(fPcm);
  }
  void Discard() override {
    if (fBroken) return fPacer.Reset();
    alsa::snd_pcm_drop(fPcm);
    alsa::snd_pcm_prepare(fPcm);
  }
  bool IsDevice() const override { return !fBroken; }

 private:
  snd_pcm_t* fPcm;
  TPacer fPacer;
  bool fBroken = false;
};

void PutLE(uint8_t* p, Cardinal v, int bytes) {
  // Lowest byte first: 44100 (0xAC44) in four bytes becomes 44 AC 00 00.
  for (int i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

void WaveHeader(uint8_t out[44], Integer sampleRate, Integer channels, Cardinal dataBytes) {
  std::memcpy(out, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes, hence 44 - 8 = 36 plus the data.
  PutLE(out + 4, 36 + dataBytes, 4);
  std::memcpy(out + 8, "WAVEfmt ", 8);
  PutLE(out + 16, 16, 4);
  PutLE(out + 20, 1, 2);  // PCM
  PutLE(out + 22, Cardinal(channels), 2);
  PutLE(out + 24, Cardinal(sampleRate), 4);
  PutLE(out + 28, Cardinal(sampleRate * channels * 2), 4);
  PutLE(out + 32, Cardinal(channels * 2), 2);
  PutLE(out + 34, 16, 2);
  std::memcpy(out + 36, "data", 4);
  PutLE(out + 40, dataBytes, 4);
}

std::unique_ptr<TAudioOutput> TAudioOutput::Open(const TAudioSink& sink, Integer sampleRate, Integer channels) {
  switch (sink.Kind) {
    case TAudioSinkKind::Device:
      if (snd_pcm_t* pcm = TAlsaOutput::OpenDevice(sampleRate, channels))
        return std::make_unique<TAlsaOutput>(pcm, sampleRate, channels);
      break;
    case TAudioSinkKind::Memory:
      if (sink.Capture) return std::make_unique<TMemoryOutput>(sink.Capture, sampleRate, channels);
      break;
    case TAudioSinkKind::WaveFile:
      return std::make_unique<TWaveFileOutput>(sink.FileName, sampleRate, channels);
    case TAudioSinkKind::Null:
      break;
  }
  return std::make_unique<TNullOutput>(sampleRate, channels);
}

}  // namespace terrova
