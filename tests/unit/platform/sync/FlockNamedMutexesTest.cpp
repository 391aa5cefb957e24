/*
 * Tests named mutexes that are backed by lock files in a folder, where each creation reports
 * whether the name was already taken. A forked child stands in for the other process: it takes the
 * mutex, answers over a pipe and is killed while still holding it. The other tests cover how a
 * name becomes a file name and how the default folder is set up under XDG_RUNTIME_DIR.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/sync/linux/FlockNamedMutexes.h"
#include "tests/support/TempFolder.h"

namespace orv {
namespace {

using test::TempFolder;

// A child process that takes the mutex, reports, and holds it until killed.
pid_t HoldInChild(const std::filesystem::path& folder, const char* name) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    FlockNamedMutexes mutexes(folder);
    MutexResult held = mutexes.CreateMutex(name);
    const char answer = held.handle && !held.alreadyExisted ? 'y' : 'n';
    // _Exit skips the exit handlers and static destructors that the child inherited from the test
    // program.
    if (write(ready[1], &answer, 1) != 1) std::_Exit(2);
    pause();
    std::_Exit(0);
  }
  // The parent must drop its own write end, or the read below would block forever if the child
  // died without answering.
  close(ready[1]);
  char answer = 0;
  const bool ok = read(ready[0], &answer, 1) == 1 && answer == 'y';
  close(ready[0]);
  if (!ok) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  // The child holds the mutex by now. The caller has to kill it and wait for it.
  return pid;
}

TEST(FlockNamedMutexes, AMutexHeldByAnotherProcessAlreadyExistsUntilItDies) {
  TempFolder folder;
  const pid_t holder = HoldInChild(folder.path(), "OrvAvCtrl_Mutex");
  ASSERT_GT(holder, 0);
  FlockNamedMutexes mutexes(folder.path());
  MutexResult second = mutexes.CreateMutex("OrvAvCtrl_Mutex");
  EXPECT_TRUE(second.handle);
  EXPECT_TRUE(second.alreadyExisted);
  // Names are case-sensitive, as on Windows.
  EXPECT_FALSE(mutexes.CreateMutex("orvavctrl_mutex").alreadyExisted);

  kill(holder, SIGKILL);  // no clean-up: the kernel frees the lock
  // Waiting ensures that the child is gone, and its lock with it, before the next creation.
  waitpid(holder, nullptr, 0);
  MutexResult third = mutexes.CreateMutex("OrvAvCtrl_Mutex");
  ASSERT_TRUE(third.handle);
  // The handle in second is still alive here, so a handle that found the name taken does not
  // itself keep it taken.
  EXPECT_FALSE(third.alreadyExisted);
  // Within one process too, a second creation finds the first.
  EXPECT_TRUE(mutexes.CreateMutex("OrvAvCtrl_Mutex").alreadyExisted);
  third.handle.reset();
  EXPECT_FALSE(mutexes.CreateMutex("OrvAvCtrl_Mutex").alreadyExisted);
}

TEST(FlockNamedMutexes, NamesStayInsideTheFolder) {
  EXPECT_EQ(FlockNamedMutexes::LockFileName("OrvAvCtrl_Mutex"), "OrvAvCtrl_Mutex.lock");
  EXPECT_EQ(FlockNamedMutexes::LockFileName("Global\\a/b"), "Global%5Ca%2Fb.lock");
  // Only the leading dot is escaped; the second stays and is followed by .lock.
  EXPECT_EQ(FlockNamedMutexes::LockFileName(".."), "%2E..lock");
  TempFolder folder;
  FlockNamedMutexes mutexes(folder.path());
  MutexResult held = mutexes.CreateMutex("../escape");
  ASSERT_TRUE(held.handle);
  // With the slash left as it is, the file would have landed in the parent folder.
  EXPECT_FALSE(std::filesystem::exists(folder.path().parent_path() / "escape.lock"));
}

TEST(FlockNamedMutexes, TheRuntimeFolderIsPrivate) {
  TempFolder runtime;
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  // Copied because setenv may invalidate what getenv returned; from here on old only tells whether
  // the variable was set.
  const std::string saved = old ? old : "";
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  MutexResult held = MakeLinuxNamedMutexes()->CreateMutex("OrvBtCfg_Mutex");
  EXPECT_TRUE(held.handle);
  struct stat info {};
  ASSERT_EQ(stat((runtime / "OrvKeyCenter").c_str(), &info), 0);
  // The mask drops the file type bits; 0700 leaves access to the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(std::filesystem::exists(runtime / "OrvKeyCenter" / "OrvBtCfg_Mutex.lock"));
  // A folder others may write to is not trusted: creation fails outright.
  chmod((runtime / "OrvKeyCenter").c_str(), 0777);
  EXPECT_FALSE(MakeLinuxNamedMutexes()->CreateMutex("x").handle);
  if (old) {
    setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  } else {
    unsetenv("XDG_RUNTIME_DIR");
  }
}

}  // namespace
}  // namespace orv
