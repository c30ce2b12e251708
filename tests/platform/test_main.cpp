// Test entry: runs GoogleTest, or, when started as "--child NAME ARGS...",
// the child routine NAME that a cross-process test registered.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_util.h"

// Passed to posix_spawn so that the child inherits this process's environment.
extern char** environ;

// A function-local static exists before the CHILD_MAIN registrations run during static
// initialisation in other files, whatever order those files initialise in.
std::map<std::string, ChildMain>& ChildMains() {
  static std::map<std::string, ChildMain> m;
  return m;
}

pid_t SpawnChild(const std::vector<std::string>& args) { return SpawnChildPiped(args, nullptr, nullptr); }

pid_t SpawnChildPiped(const std::vector<std::string>& args, int* toChild, int* fromChild) {
  // The child's argv becomes /proc/self/exe --child NAME ARGS..., which main below dispatches on.
  std::vector<std::string> all{"/proc/self/exe", "--child"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of all, so all must stay alive until posix_spawn returns.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  char exe[4096];
  // readlink adds no terminator, so one byte is held back for the null written next.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return -1;
  exe[n] = 0;
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (toChild) {
    // O_CLOEXEC keeps both pipe ends out of the child. Only the dup2 copies onto stdin and stdout
    // survive the exec.
    if (pipe2(in, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  }
  if (fromChild) {
    if (pipe2(out, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  }
  pid_t pid;
  int rc = posix_spawn(&pid, exe, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes the child's ends so that end of file is seen when either side exits. It
  // hands back its own ends even when the spawn failed.
  if (toChild) {
    close(in[0]);
    *toChild = in[1];
  }
  if (fromChild) {
    close(out[1]);
    *fromChild = out[0];
  }
  return rc == 0 ? pid : -1;
}

int WaitChild(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  // A child killed by a signal is reported as 128 plus the signal number.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool SendByte(int fd, char c) { return write(fd, &c, 1) == 1; }
bool ReceiveByte(int fd, char* c) {
  char tmp;
  // A null c reads the byte and throws it away.
  return read(fd, c ? c : &tmp, 1) == 1;
}

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--child") {
    auto it = ChildMains().find(argv[2]);
    // An unknown routine name exits with 99 instead of running the tests.
    if (it == ChildMains().end()) return 99;
    std::vector<std::string> args(argv + 3, argv + argc);
    return it->second(args);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
