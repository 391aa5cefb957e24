#pragma once
// A private PulseAudio server for integration tests: started as a child of
// the test in a fresh temporary folder with one null sink (48000 Hz, stereo)
// as the default, stopped by its process id. The test process's environment
// points every client (ours, pactl, pacat) at it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace orv::testing {

inline pid_t Spawn(const std::vector<std::string>& args, const char* stdinFile = nullptr,
                   bool quiet = true) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdinFile) posix_spawn_file_actions_addopen(&actions, 0, stdinFile, O_RDONLY, 0);
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

inline int Run(const std::vector<std::string>& args) {
  const pid_t pid = Spawn(args);
  if (pid < 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline void StopChild(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  pid = -1;
}

// Writes `seconds` of a sine at `hz` (0 for silence) as raw float32 frames.
inline std::string WriteTone(const std::string& path, double hz, double seconds, int rate = 48000,
                             int channels = 2, float amplitude = 1.0f) {
  std::ofstream out(path, std::ios::binary);
  const long frames = static_cast<long>(seconds * rate);
  for (long i = 0; i < frames; ++i) {
    const float s = hz > 0 ? amplitude * static_cast<float>(std::sin(2 * M_PI * hz * i / rate)) : 0;
    for (int c = 0; c < channels; ++c) out.write(reinterpret_cast<const char*>(&s), sizeof s);
  }
  return path;
}

class PulseServer {
 public:
  PulseServer() = default;
  ~PulseServer() { Stop(); }
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  // False when the server did not come up within 10 s.
  bool Start() {
    char pattern[] = "/tmp/orv-pulse-XXXXXX";
    if (!mkdtemp(pattern)) return false;
    dir_ = pattern;
    chmod(dir_.c_str(), 0700);
    mkdir((dir_ + "/config").c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + dir_ + "/pulse/native").c_str(), 1);
    {
      std::ofstream pa(dir_ + "/server.pa");
      pa << "load-module module-native-protocol-unix auth-anonymous=1\n"
            "load-module module-null-sink sink_name=orv_null rate=48000 channels=2\n"
            "set-default-sink orv_null\n";
    }
    return Launch();
  }

  // Starts the server again after Kill(), on the same socket with its first
  // configuration.
  bool Restart() { return pid_ < 0 && !dir_.empty() && Launch(); }

  void Stop() {
    StopPlaying();
    StopChild(pid_);
    if (!dir_.empty()) {
      Run({"rm", "-rf", dir_});
      dir_.clear();
    }
  }

  // Ends the server the hard way, as a crash would.
  void Kill() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }

  const std::string& Dir() const { return dir_; }
  pid_t Pid() const { return pid_; }
  int Pactl(std::vector<std::string> args) {
    args.insert(args.begin(), "pactl");
    return Run(args);
  }

  // Plays a raw float32 file into `sink` (the default when empty) in the
  // background with low latency; replaces what was playing.
  bool Play(const std::string& rawFile, const std::string& sink = "", int rate = 48000,
            int channels = 2) {
    StopPlaying();
    std::vector<std::string> args{"pacat",
                                  "--playback",
                                  "--latency-msec=20",
                                  "--format=float32le",
                                  "--rate=" + std::to_string(rate),
                                  "--channels=" + std::to_string(channels)};
    if (!sink.empty()) args.push_back("--device=" + sink);
    player_ = Spawn(args, rawFile.c_str());
    return player_ > 0;
  }
  void StopPlaying() { StopChild(player_); }

 private:
  bool Launch() {
    pid_ = Spawn({"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "-F",
                  dir_ + "/server.pa", "--use-pid-file=no", "--log-target=file:" + dir_ + "/log"});
    if (pid_ < 0) return false;
    for (int i = 0; i < 200; ++i) {
      if (Run({"pactl", "info"}) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  std::string dir_;
  pid_t pid_ = -1;
  pid_t player_ = -1;
};

}  // namespace orv::testing
