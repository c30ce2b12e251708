// Running the project's programs (and tools on PATH) from tests and
// benchmarks: started with posix_spawnp, so that a threaded test process
// never forks; their standard output and error go to a log file.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace child_process {

// Runs a program with arguments (args[0] is the program) and waits for it;
// its exit status, -1 when it could not start or did not exit. With
// background set it is not waited for: its pid goes there and 0 is returned.
inline int RunProgram(const std::vector<std::string>& args, const std::filesystem::path& log,
                      pid_t* background = nullptr) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  if (background) {
    *background = pid;
    return 0;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits up to timeoutMs for a background program, looking every pollMs;
// stops it (SIGTERM) after that. true when it exited with status 0.
inline bool WaitFor(pid_t pid, int timeoutMs, int pollMs = 50) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
  }
  kill(pid, SIGTERM);
  waitpid(pid, &status, 0);
  return false;
}

}  // namespace child_process
