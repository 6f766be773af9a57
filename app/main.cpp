// Vesperon: keeps the computer's clock right with SNTP.
#include "Application.h"
#include "Program.h"

int main(int argc, char** argv) {
  ChooseStartFolder(argc, argv);
  TApplication application(argc, argv);
  return RunProgram(application);
}
