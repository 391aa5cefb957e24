// orv_x11_window CLASS: shows a top-level window of that WM_CLASS class on
// $DISPLAY, prints its id and keeps it until the tool is stopped (the X
// server then destroys it).
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "X11Client.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: orv_x11_window CLASS\n";
    return 2;
  }
  orv::test::X11Client client;
  if (!client.Connected()) {
    std::cerr << "orv_x11_window: no X display\n";
    return 1;
  }
  const auto window = client.Create(argv[1]);
  std::printf("window 0x%x\n", window);
  std::fflush(stdout);
  for (;;) ::pause();
}
