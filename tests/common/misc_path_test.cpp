// MISC_GetPathName, MISC_GetDirectory, MISC_AddBackslash and the OS class.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "misc.h"
#include "test_root.h"

// Passed to posix_spawn so the children see the same environment, including the test root.
extern char** environ;

namespace {

class MiscPathTest : public RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    // Unit 1 keeps the test fast; TearDown restores 10 so later tests see the usual delay.
    MISC_SetTempNameDelayUnit(1);  // short, but the time stamp of each name still differs
  }
  void TearDown() override {
    MISC_SetTempNameDelayUnit(10);
    RootTest::TearDown();
  }
  // The buffer is pre-filled with 'x' so the check below proves that failure writes a terminator
  // at [0]. cch 0 still allocates one element for that check.
  static std::string Get(DWORD selector, DWORD cch = MAX_PATH) {
    std::vector<WCHAR> buffer(cch ? cch : 1, u'x');
    if (!MISC_GetPathName(buffer.data(), cch, selector)) {
      EXPECT_EQ(buffer[0], 0) << "buffer not emptied on failure";
      return "<fail>";
    }
    return plat::ToUtf8(buffer.data());
  }
  std::string Docs() const { return Native("Users/Public/Documents/"); }
};

// The current folder is read the same way the code under test must report it, with "/" added.
TEST_F(MiscPathTest, FoldersOfEverySelector) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  const struct {
    DWORD selector;
    std::string expected;
  } cases[] = {
      {PATH_USER_TEMP, Docs()},
      {PATH_WINDOW_TEMP, Native("Windows/Temp/")},
      {PATH_SYSTEM, Native("Windows/System32/")},
      {PATH_WINDOW, Native("Windows/")},
      {PATH_CURRENT_DIR, std::string(cwd) + "/"},
      {PATH_DRIVER, Native("Windows/System32/spool/drivers/x64/3/")},
      {PATH_SYSTEM_TEMP, Native("Temp/")},
      {PATH_USER_TEMP | FILE_STATUS_INI, Docs() + "StatusMonitorV3.ini"},
      {PATH_DRIVER | FILE_STATUS_INI, Native("Windows/System32/spool/drivers/x64/3/StatusMonitorV3.ini")},
      {0x30000, "<fail>"},   // not one folder
      {0x400000, "<fail>"},  // unknown folder
  };
  // SCOPED_TRACE reports the failing selector's number.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selector);
    EXPECT_EQ(Get(c.selector), c.expected);
  }
  // FILE_STATUS_INI only names the file.
  EXPECT_FALSE(std::filesystem::exists(Docs() + "StatusMonitorV3.ini"));
}

TEST_F(MiscPathTest, MissingFolderOrShortBufferFails) {
  // Removing spool also removes the driver folder, so its selector fails instead of creating it.
  std::filesystem::remove_all(Native("Windows/System32/spool"));
  EXPECT_EQ(Get(PATH_DRIVER), "<fail>");
  const std::string docs = Docs();
  // Exactly room for the path plus its terminator: the path is ASCII, so the character count
  // equals docs.size(). One less fails.
  EXPECT_EQ(Get(PATH_USER_TEMP, static_cast<DWORD>(docs.size() + 1)), docs);
  EXPECT_EQ(Get(PATH_USER_TEMP, static_cast<DWORD>(docs.size())), "<fail>");
  EXPECT_FALSE(MISC_GetPathName(nullptr, MAX_PATH, PATH_USER_TEMP));
}

// A missing or non-Unicode status INI is only given up on after several
// tries 200 ms apart, so the cases run at once, each in its own folder.
TEST_F(MiscPathTest, CheckedStatusIniIsMadeUnicode) {
  // FF FE then "[a]" in UTF-16LE: eight bytes, with embedded NULs, hence the explicit length.
  const std::string unicode("\xff\xfe[\0a\0]\0", 8);
  const struct {
    const char* label;
    DWORD folder;
    std::string folderPath;
    bool exists;
    std::string before;
    std::string after;
  } cases[] = {
      {"missing file is created", PATH_USER_TEMP, Docs(), false, "", "\xff\xfe"},
      {"ANSI file is replaced", PATH_SYSTEM_TEMP, Native("Temp/"), true, "[Job Information]\r\nMessage=1027\r\n",
       "\xff\xfe"},
      {"one-byte file is replaced", PATH_WINDOW_TEMP, Native("Windows/Temp/"), true, "\xff", "\xff\xfe"},
      {"Unicode file is kept", PATH_WINDOW, Native("Windows/"), true, unicode, unicode},
  };
  // The cases run concurrently so their retry waits overlap. Each uses its own folder, so no two
  // threads touch the same file.
  std::vector<std::thread> threads;
  for (const auto& c : cases) {
    const std::string ini = c.folderPath + "StatusMonitorV3.ini";
    if (c.exists) WriteBytes(ini, c.before);
    // c is captured by reference; this is fine because cases outlives the threads, which are
    // joined before the test returns.
    threads.emplace_back([&c, ini] {
      SCOPED_TRACE(c.label);
      EXPECT_EQ(Get(c.folder | FILE_STATUS_INI_CHECKED), ini);
      EXPECT_EQ(ReadBytes(ini), c.after);
    });
  }
  for (std::thread& t : threads) t.join();
}

// When several file flags are set, the later extension wins: TXT|BMP gives .bmp, and all three
// give .spl. A flag without a file kind gives no extension.
TEST_F(MiscPathTest, TemporaryNamesGetTheirExtensionAndLeaveNoFile) {
  const struct {
    DWORD fileSelector;
    const char* extension;
  } cases[] = {
      {FILE_TEMP_TXT, ".txt"},
      {FILE_TEMP_BMP, ".bmp"},
      {FILE_TEMP_SPL, ".spl"},
      {FILE_TEMP_TXT | FILE_TEMP_BMP, ".bmp"},
      {FILE_TEMP_TXT | FILE_TEMP_BMP | FILE_TEMP_SPL, ".spl"},
      {0x1, ""},
  };
  std::set<std::string> names;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fileSelector);
    std::string name = Get(PATH_USER_TEMP | c.fileSelector);
    // Every temporary name lies directly in Documents and starts with "$".
    ASSERT_EQ(name.compare(0, Docs().size() + 1, Docs() + "$"), 0) << name;
    std::string file = name.substr(Docs().size());
    size_t dot = file.find('.');
    EXPECT_EQ(dot == std::string::npos ? "" : file.substr(dot), c.extension) << name;
    // "$" + unique part + minute_second_millisecond_r1_r2
    std::string stem = file.substr(0, dot);
    // Exactly four underscores in the part before the extension.
    EXPECT_EQ(std::count(stem.begin(), stem.end(), '_'), 4) << name;
    EXPECT_FALSE(std::filesystem::exists(name));
    names.insert(name);
  }
  // One name per case, and no two alike.
  EXPECT_EQ(names.size(), std::size(cases));
  // The unique file the system made was removed again.
  EXPECT_TRUE(std::filesystem::is_empty(Docs()));
}

// Several processes asking at once, serialised by the named mutex, all get
// different names.
TEST_F(MiscPathTest, ConcurrentProcessesGetDifferentNames) {
  // 3 children asking for 2 names each must give 6 distinct names.
  constexpr int kChildren = 3;
  constexpr int kNamesEach = 2;
  struct Child {
    pid_t pid;
    int out;
  };
  std::vector<Child> children;
  for (int i = 0; i < kChildren; ++i) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output goes to the pipe; the child also closes the read end it
    // inherited.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string count = std::to_string(kNamesEach);
    char* argv[] = {const_cast<char*>("common_tests"), const_cast<char*>("--temp-name-child"), count.data(),
                    const_cast<char*>("1"), nullptr};
    pid_t pid = 0;
    // Re-runs this test program in child mode through main's --temp-name-child branch, with a
    // delay unit of 1.
    ASSERT_EQ(posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end so read returns 0 once the child exits.
    close(fds[1]);
    children.push_back({pid, fds[0]});
  }
  std::set<std::string> names;
  for (const Child& child : children) {
    std::string text;
    char chunk[512];
    ssize_t n;
    while ((n = read(child.out, chunk, sizeof(chunk))) > 0) text.append(chunk, static_cast<size_t>(n));
    close(child.out);
    int status = 0;
    ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
    // Exit code 0 means every MISC_GetPathName in the child succeeded.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    size_t start = 0, end;
    // A final line without a newline would not be counted; the child ends each name with one.
    while ((end = text.find('\n', start)) != std::string::npos) {
      std::string name = text.substr(start, end - start);
      EXPECT_EQ(name.compare(0, Docs().size() + 1, Docs() + "$"), 0) << name;
      names.insert(name);
      start = end + 1;
    }
  }
  EXPECT_EQ(names.size(), static_cast<size_t>(kChildren * kNamesEach));
}

TEST_F(MiscPathTest, GetDirectoryFallsBackToSystemFolder) {
  WCHAR buffer[MAX_PATH];
  // With Documents present, that folder is the answer.
  ASSERT_TRUE(MISC_GetDirectory(buffer, MAX_PATH));
  EXPECT_EQ(plat::ToUtf8(buffer), Docs());
  std::filesystem::remove_all(Native("Users/Public/Documents"));
  ASSERT_TRUE(MISC_GetDirectory(buffer, MAX_PATH));
  EXPECT_EQ(plat::ToUtf8(buffer), Native("Windows/System32/"));
  std::filesystem::remove_all(Native("Windows/System32"));
  // With both folders gone the call fails and leaves an empty string.
  EXPECT_FALSE(MISC_GetDirectory(buffer, MAX_PATH));
  EXPECT_EQ(buffer[0], 0);
}

TEST(MiscAddBackslash, AppendsSeparatorOnlyWhenMissingAndRoomLeft) {
  const struct {
    std::u16string in;
    DWORD cch;
    BOOL rc;
    std::u16string out;
  } cases[] = {
      {u"/a/b", 8, TRUE, u"/a/b/"},  {u"/a/b/", 8, TRUE, u"/a/b/"}, {u"c:\\x\\", 8, TRUE, u"c:\\x\\"},
      {u"", 8, TRUE, u"/"},          {u"/a/b", 6, TRUE, u"/a/b/"},  {u"/a/b", 5, FALSE, u"/a/b"},
  };
  for (const auto& c : cases) {
    WCHAR buffer[16] = {};
    c.in.copy(buffer, c.in.size());
    EXPECT_EQ(MISC_AddBackslash(buffer, c.cch), c.rc) << plat::ToUtf8(c.in);
    EXPECT_EQ(std::u16string(buffer), c.out);
  }
  // A buffer without a terminator within its length is refused.
  WCHAR full[3] = {u'a', u'b', u'c'};
  // Three characters with no terminator inside the three-character length is refused.
  EXPECT_FALSE(MISC_AddBackslash(full, 3));
  EXPECT_FALSE(MISC_AddBackslash(nullptr, 3));
}

TEST(MiscOSVersion, PlatformIsNT61) { EXPECT_EQ(MISC_GetOSVersion(), static_cast<DWORD>(MISC_OS_NT61)); }

}  // namespace
