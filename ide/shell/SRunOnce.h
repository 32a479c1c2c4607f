// The single-instance guard: the first instance of a program listens on a
// per-user local socket beside a lock file, both named after the upper-cased
// program name; a later instance hands it its command line and ends.
#pragma once

#include <memory>
#include <vector>

#include "ClassesComponents.h"

using TOnOtherInstance =
    terrova::Delegate<void(TObject* Sender, Integer ParamCount, const std::vector<AnsiString>& ParamStr)>;

class TSRunOnce : public TComponent {
  TR_CLASS(TSRunOnce, TComponent)
  explicit TSRunOnce(TComponent* AOwner);
  ~TSRunOnce() override;

  // The second instance's command line (program path first); ParamCount is their number minus one.
  TOnOtherInstance OnOtherInstance;

  // Starts the guard once the owner form is loaded (nothing at design time or
  // without a form owner). A later instance hands over and ends here.
  void Loaded() override;
  void Start();
  bool IsFirstInstance() const;
  const AnsiString& InstanceName() const { return fName; }

 private:
  struct TChannel;
  void Receive();
  std::unique_ptr<TChannel> fChannel;
  AnsiString fName;
};

namespace terrova {
// The instance name to use in place of the executable's (empty: the executable's).
void SetRunOnceName(const AnsiString& name);
// The command line of this process, program path first.
std::vector<AnsiString> ProcessCommandLine();
// The bytes handed over: each string and a NUL, then one more NUL.
AnsiString PackCommandLine(const std::vector<AnsiString>& args);
// The strings of a packed block (bounded by its size; false for a block without the end mark).
bool UnpackCommandLine(std::string_view block, std::vector<AnsiString>& args);
// The socket of an instance family; empty when the user has no private folder for it.
AnsiString RunOnceSocketPath(const AnsiString& name);
// What a later instance does once it handed over (the default ends the process with code 0).
void SetRunOnceEnd(void (*end)());
}  // namespace terrova
