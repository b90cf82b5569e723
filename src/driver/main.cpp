/*
 * Sets up the platform before the run, whose result becomes the exit code.
 */
#include "driver/driver.h"
#include "platform/startup.h"

int main(int argc, char** argv) {
  tvx::platform::InitPlatformForProcess(argc, argv);
  tvx::platform::Exit(tvx::RunProgram());
}
