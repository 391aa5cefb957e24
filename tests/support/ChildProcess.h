#pragma once
// A server started by a test (dbus-daemon, Xvfb) that prints one line when
// ready, such as its address or display number, on a descriptor it is told.
// Stopped by its process id when the object goes away.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace orv::test {

class ChildProcess {
 public:
  // "{fd}" in an argument is replaced by the number of the descriptor on
  // which the program writes its ready line.
  explicit ChildProcess(std::vector<std::string> args, int readyTimeoutMs = 10000) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
    // The child's copy of the write end must survive exec: a descriptor of its
    // own, without close-on-exec, given to the child as 3 or higher.
    const int childFd = fcntl(pipeFds[1], F_DUPFD, 3);
    for (auto& arg : args) {
      if (const auto at = arg.find("{fd}"); at != std::string::npos) {
        arg.replace(at, 4, std::to_string(childFd));
      }
    }
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(childFd);
    close(pipeFds[1]);
    ready_ = ReadLine(pipeFds[0], readyTimeoutMs);
    close(pipeFds[0]);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  bool Running() const { return pid_ > 0 && !ready_.empty(); }
  const std::string& ReadyLine() const { return ready_; }

 private:
  static std::string ReadLine(int fd, int timeoutMs) {
    std::string line;
    pollfd entry{fd, POLLIN, 0};
    while (poll(&entry, 1, timeoutMs) > 0) {
      char c = 0;
      if (read(fd, &c, 1) != 1 || c == '\n') break;
      line.push_back(c);
    }
    return line;
  }

  pid_t pid_ = -1;
  std::string ready_;
};

}  // namespace orv::test
