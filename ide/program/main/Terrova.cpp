// Terrova: the authoring program. The first argument is loaded as a layer
// when it is a layer file, else as the Earth view when it is a view file
// (".ENV"); a second start hands its command line to the running one.
#include "HeapPolicy.h"
#include "IDEStart.h"
#include "MainWin.h"

int main(int argc, char** argv) {
  terrova::UseLargeHeapPages();
  terrova::ide::InitProgramUnits();
  terrova::ide::SetProgramArguments(std::vector<AnsiString>(argv + 1, argv + argc));
  StartIDE();
  return 0;
}
