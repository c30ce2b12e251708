// The machine root, path mapping and the file services.
#include <sys/stat.h>

#include <fstream>
#include <set>

#include "test_util.h"

namespace {

using Files = RootTest;

// Builds the string from the count the getter returns, so the result holds no terminator.
std::u16string Folder(UINT (*fn)(LPWSTR, UINT)) {
  WCHAR buf[MAX_PATH];
  UINT n = fn(buf, MAX_PATH);
  return std::u16string(buf, n);
}

// Checks the folders the root is expected to hold, and the folder getters, temp path and shell
// folder value that point into them.
TEST_F(Files, RootLayoutAndFolders) {
  for (const char* f : {"Windows", "Windows/System32", "Windows/System32/spool/drivers/x64/3", "Windows/Temp",
                        "Users/Public/Documents", "Temp"}) {
    struct stat st;
    EXPECT_EQ(stat((root_ + "/" + f).c_str(), &st), 0) << f;
  }
  EXPECT_TRUE(Plat_RootExists());
  EXPECT_EQ(Folder(GetWindowsDirectoryW), W(root_ + "/Windows"));
  EXPECT_EQ(Folder(GetSystemDirectoryW), W(root_ + "/Windows/System32"));
  WCHAR tmp[MAX_PATH];
  DWORD n = GetTempPathW(MAX_PATH, tmp);
  // The temp path, unlike the other folders, ends with a separator.
  EXPECT_EQ(std::u16string(tmp, n), W(root_ + "/Temp/"));
  // Too small: the size needed, with the terminator.
  WCHAR tiny[4];
  // root_ + "/Windows" is root_.size() + 8 characters; one more for the terminator gives + 9, e.g.
  // 15 for a 6-character root.
  EXPECT_EQ(GetWindowsDirectoryW(tiny, 4), (UINT)(root_.size() + 9));

  // The shell folder value points at the root's public documents.
  HKEY k;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                          0, KEY_READ, &k),
            ERROR_SUCCESS);
  WCHAR docs[MAX_PATH];
  // The value size is passed in bytes, not characters.
  DWORD cb = sizeof docs;
  ASSERT_EQ(RegQueryValueExW(k, u"common documents", nullptr, nullptr, (BYTE*)docs, &cb), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(docs), W(root_ + "/Users/Public/Documents"));
  RegCloseKey(k);
}

TEST_F(Files, NativePathMapsDrivesSeparatorsAndCase) {
  struct Case {
    const char16_t* in;
    std::string want;
  } cases[] = {
      {u"c:\\Windows\\System32\\x.dll", root_ + "/Windows/System32/x.dll"},
      {u"C:/Temp//a.txt", root_ + "/Temp/a.txt"},
      {u"\\Users\\Public", root_ + "/Users/Public"},
      {u"c:\\WINDOWS\\system32", root_ + "/Windows/System32"},  // existing folders found without case
      {u"/etc/hostname", "/etc/hostname"},
      {u"rel\\dir\\f", "rel/dir/f"},
  };
  // Drive letters and a leading backslash map into the root, backslashes become slashes, doubled
  // separators collapse and existing folders take their on-disk case; a POSIX absolute path and a
  // relative path keep their text apart from the separators.
  for (const auto& c : cases) EXPECT_EQ(plat::NativePath(c.in), c.want) << plat::ToUtf8(c.in);
  char small[4];
  // A buffer too small for the mapped path gives 0.
  EXPECT_EQ(Plat_NativePath(u"c:\\Windows", small, sizeof small), 0u);
}

TEST_F(Files, CreateReadWriteSeekAndDispositions) {
  std::u16string path = W(root_ + "/Temp/data.bin");
  // Share mode 0 with CREATE_NEW: the handle is exclusive and the call fails if the file is
  // already there.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n;
  ASSERT_TRUE(WriteFile(h, "hello world", 11, &n, nullptr));
  EXPECT_EQ(n, 11u);
  EXPECT_EQ(GetFileSize(h, nullptr), 11u);
  // SetFilePointer returns the new offset; reading from offset 6 of the 11 bytes yields the 5
  // bytes of "world" although 16 were asked for.
  EXPECT_EQ(SetFilePointer(h, 6, nullptr, FILE_BEGIN), 6u);
  char buf[16] = {};
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "world");
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(n, 0u);  // end of file is success with 0 bytes
  SetFilePointer(h, 5, nullptr, FILE_BEGIN);
  // Truncates at the current offset 5, leaving "hello".
  ASSERT_TRUE(SetEndOfFile(h));
  EXPECT_EQ(GetFileSize(h, nullptr), 5u);

  // Nothing shared: a second open is a sharing violation.
  EXPECT_EQ(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_SHARING_VIOLATION);
  CloseHandle(h);

  EXPECT_EQ(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_EXISTS);
  // OPEN_ALWAYS succeeds on an existing file but still sets ERROR_ALREADY_EXISTS, so a caller can
  // tell an opened file from a created one.
  h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
  // h holds write access and shares reading; this read open shares both reading and writing, so
  // each open permits the other.
  HANDLE h2 = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                          nullptr);
  EXPECT_NE(h2, INVALID_HANDLE_VALUE);  // both share: allowed
  CloseHandle(h2);
  CloseHandle(h);
  // CREATE_ALWAYS truncates the existing five bytes to zero.
  h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  EXPECT_EQ(GetFileSize(h, nullptr), 0u);
  CloseHandle(h);

  // A missing file in an existing folder and a missing folder give different errors.
  EXPECT_EQ(CreateFileW(u"c:\\Temp\\missing.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(CreateFileW(u"c:\\NoSuchDir\\x.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);
}

TEST_F(Files, DeleteMoveCopyAttributesDirectories) {
  const char16_t* a = u"c:\\Temp\\a.txt";
  const char16_t* b = u"c:\\Temp\\b.txt";
  FILE* f = Plat_fopenW(a, "wb");
  ASSERT_NE(f, nullptr);
  fputs("abc", f);
  fclose(f);
  // A plain file reports exactly FILE_ATTRIBUTE_NORMAL, with no other bits.
  EXPECT_EQ(GetFileAttributesW(a), (DWORD)FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(GetFileAttributesW(u"c:\\Temp"), (DWORD)FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesW(u"c:\\Temp\\zz"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);

  // The TRUE argument makes the copy fail when the target exists.
  ASSERT_TRUE(CopyFileW(a, b, TRUE));
  EXPECT_FALSE(CopyFileW(a, b, TRUE));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_EXISTS);
  // MoveFileExW reports an existing target with ERROR_ALREADY_EXISTS, not the ERROR_FILE_EXISTS
  // that CopyFileW gives.
  EXPECT_FALSE(MoveFileExW(a, b, 0));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
  ASSERT_TRUE(MoveFileExW(a, b, MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetFileAttributesW(a), INVALID_FILE_ATTRIBUTES);
  f = _wfopen(b, u"rt");
  ASSERT_NE(f, nullptr);
  char buf[8] = {};
  EXPECT_EQ(fread(buf, 1, 8, f), 3u);
  fclose(f);
  EXPECT_TRUE(DeleteFileW(b));
  EXPECT_FALSE(DeleteFileW(b));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);

  EXPECT_TRUE(CreateDirectoryW(u"c:\\Temp\\sub", nullptr));
  EXPECT_FALSE(CreateDirectoryW(u"c:\\Temp\\sub", nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
  // Intermediate folders are not created: the missing "no" folder fails the whole call.
  EXPECT_FALSE(CreateDirectoryW(u"c:\\Temp\\no\\sub", nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);
  // DeleteFileW refuses the folder, which RemoveDirectoryW then removes.
  EXPECT_FALSE(DeleteFileW(u"c:\\Temp\\sub"));
  EXPECT_TRUE(RemoveDirectoryW(u"c:\\Temp\\sub"));
}

TEST_F(Files, TempFileNamesAreCreatedAndUnique) {
  WCHAR tmp[MAX_PATH];
  GetTempPathW(MAX_PATH, tmp);
  std::set<std::u16string> names;
  for (int i = 0; i < 50; ++i) {
    WCHAR name[MAX_PATH];
    // Only the first three characters of the prefix are used, as the check below shows.
    UINT u = GetTempFileNameW(tmp, u"$abcdef", 0, name);
    ASSERT_NE(u, 0u);
    std::u16string s = name;
    // rfind with position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(s.rfind(std::u16string(tmp) + u"$ab", 0), 0u) << plat::ToUtf8(s);
    EXPECT_EQ(s.substr(s.size() - 4), u".tmp");
    EXPECT_NE(GetFileAttributesW(name), INVALID_FILE_ATTRIBUTES);  // the file exists
    names.insert(s);
  }
  EXPECT_EQ(names.size(), 50u);
  WCHAR fixed[MAX_PATH];
  // A nonzero number is returned as given and written in hex after the prefix: 0x1AB makes
  // "x1AB.tmp".
  EXPECT_EQ(GetTempFileNameW(u"c:\\Temp", u"x", 0x1AB, fixed), 0x1ABu);
  EXPECT_EQ(std::u16string(fixed), W(root_ + "/Temp/x1AB.tmp"));
  EXPECT_EQ(GetFileAttributesW(fixed), INVALID_FILE_ATTRIBUTES);  // a given number creates nothing
  // A folder that does not exist gives 0.
  EXPECT_EQ(GetTempFileNameW(u"c:\\nowhere", u"x", 0, fixed), 0u);
}

TEST_F(Files, FindFilesMatchesMasksWithoutCase) {
  // Each temporary stream writes one byte and closes, which is the size checked at the end.
  for (const char* n : {"one.INI", "two.ini", "three.txt"}) std::ofstream(root_ + "/Temp/" + n) << "x";
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(u"c:\\Temp\\*.ini", &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::set<std::u16string> found{fd.cFileName};
  while (FindNextFileW(h, &fd)) found.insert(fd.cFileName);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_MORE_FILES);
  EXPECT_TRUE(FindClose(h));
  EXPECT_EQ(found, (std::set<std::u16string>{u"one.INI", u"two.ini"}));
  EXPECT_EQ(FindFirstFileW(u"c:\\Temp\\*.doc", &fd), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
  // ? matches exactly one character: "two.ini" fits, while "one.INI" and "three.txt" do not.
  h = FindFirstFileW(u"c:\\Temp\\t?o.ini", &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(std::u16string(fd.cFileName), u"two.ini");
  EXPECT_EQ(fd.nFileSizeLow, 1u);
  FindClose(h);
}

}  // namespace
