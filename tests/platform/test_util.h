// Shared helpers of the platform tests: a fresh machine root per test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "windows.h"

class RootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/bwplat-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    ASSERT_TRUE(Plat_InitRoot(root_.c_str()));
    ASSERT_TRUE(Plat_SetRoot(root_.c_str()));
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  std::u16string W(const std::string& s) const { return plat::FromUtf8(s); }
  std::string root_;
};

// Cross-process tests: the test binary starts itself as a child running a
// registered routine (CHILD_MAIN), which gets the root through BW_ROOT.
using ChildMain = int (*)(const std::vector<std::string>& args);
std::map<std::string, ChildMain>& ChildMains();
pid_t SpawnChild(const std::vector<std::string>& args);  // args[0] is the routine's name
// Same, with pipes to the child's standard input and from its output.
pid_t SpawnChildPiped(const std::vector<std::string>& args, int* toChild, int* fromChild);
int WaitChild(pid_t pid);  // exit code
// One byte through a pipe, for stepping a child: false at end of file.
bool SendByte(int fd, char c = 'x');
bool ReceiveByte(int fd, char* c = nullptr);
#define CHILD_MAIN(name)                                                     \
  static int name(const std::vector<std::string>& args);                     \
  static const bool name##_registered = (ChildMains()[#name] = name, true);  \
  static int name(const std::vector<std::string>& args)
