// morvalen: the desktop runtime. Without arguments it runs the application
// image stored after its own executable; `morvalen FILE` restores FILE when
// its trailer leads to an image, else opens it as ZV source or ZVD data.
#include "host/platform/desktop_app.h"
#include "tools/program_output.h"

int main(int argc, char** argv) {
  kvx::SetUpProgramOutput("morvalen");
  return kvx::RunMorvalen(argc, argv);
}
