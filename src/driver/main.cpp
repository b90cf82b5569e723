#include "driver/driver.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  tvx::platform::InitPlatform(argc, argv);
  tvx::platform::Exit(tvx::RunProgram());
}
