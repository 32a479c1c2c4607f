// TerrovaPlayer: plays the project file named on its command line or, with a
// project image appended, the project it carries, as a standalone player,
// ORVO viewer, screen saver or presentation (the image's trailer says which).
#include "HeapPolicy.h"
#include "PlayerShared.h"
#include "PlayerStart.h"

int main(int argc, char** argv) {
  terrova::UseLargeHeapPages();
  terrova::player::InitProgramUnits();
  terrova::player::SetProgramArguments(std::vector<AnsiString>(argv + 1, argv + argc));
  StartPlayer();
  return 0;
}
