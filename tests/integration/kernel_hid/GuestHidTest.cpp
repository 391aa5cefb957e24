// Placeholder guest check: the emulated panel gets a hidraw node.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <filesystem>
int main(int argc, char** argv) {
  if (argc < 2) return 2;
  int in[2], out[2];
  pipe(in); pipe(out);
  posix_spawn_file_actions_t fa; posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  pid_t pid; char* args[] = {argv[1], nullptr};
  if (posix_spawn(&pid, argv[1], &fa, nullptr, args, environ) != 0) return 3;
  write(in[1], "create\n", 7);
  for (int i = 0; i < 50; ++i) {
    if (std::filesystem::exists("/dev/hidraw0")) { std::puts("hidraw0 present"); return 0; }
    usleep(100000);
  }
  return 1;
}
