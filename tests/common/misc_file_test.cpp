// File helpers: Unicode files, remove, rename and copy.
#include <gtest/gtest.h>

#include <string>

#include "misc.h"
#include "test_root.h"

namespace {

class MiscFileTest : public RootTest {
 protected:
  // W gives the UTF-16 path and N the native path of the same file under the test root's Documents
  // folder.
  std::u16string W(const std::string& relative) const { return Wide("Users/Public/Documents/" + relative); }
  std::string N(const std::string& relative) const { return Native("Users/Public/Documents/" + relative); }
};

TEST_F(MiscFileTest, CheckAndCreateUnicodeFiles) {
  // FF FE followed by "[" in UTF-16LE. The length is given because the string holds a NUL byte.
  WriteBytes(N("uni.ini"), std::string("\xff\xfe[\0", 4));
  EXPECT_EQ(MISC_CheckUniFile(W("uni.ini").c_str()), 1);
  // -1 and -2 (after their retries) are covered through FILE_STATUS_INI_CHECKED.

  ASSERT_TRUE(MISC_CreateUniFile(W("uni.ini").c_str()));  // truncates
  // Creating an existing file truncates it to the byte-order mark alone.
  EXPECT_EQ(ReadBytes(N("uni.ini")), "\xff\xfe");
  // A Unicode name outside the ANSI code page is found as well.
  ASSERT_TRUE(MISC_CreateUniFile(W("\xce\xa9.ini").c_str()));
  EXPECT_EQ(MISC_CheckUniFile(W("\xce\xa9.ini").c_str()), 1);
  // A missing folder is not created, so creation fails.
  EXPECT_FALSE(MISC_CreateUniFile(W("no/such/folder.ini").c_str()));
}

TEST_F(MiscFileTest, RemoveAndRename) {
  WriteBytes(N("a.txt"), "A");
  WriteBytes(N("b.txt"), "B");
  EXPECT_TRUE(MISC_FileExists(W("a.txt").c_str()));
  // An empty relative name is the Documents folder itself.
  EXPECT_FALSE(MISC_FileExists(W("").c_str()));  // the folder itself is no file
  EXPECT_FALSE(MISC_FileExists(nullptr));

  // The rename replaces an existing target: b.txt now holds a.txt's "A".
  EXPECT_TRUE(MISC_Rename(W("a.txt").c_str(), W("b.txt").c_str()));  // replaces the target
  EXPECT_FALSE(std::filesystem::exists(N("a.txt")));
  EXPECT_EQ(ReadBytes(N("b.txt")), "A");
  EXPECT_FALSE(MISC_Rename(W("missing.txt").c_str(), W("c.txt").c_str()));

  EXPECT_TRUE(MISC_Remove(W("b.txt").c_str()));
  EXPECT_FALSE(std::filesystem::exists(N("b.txt")));
  // Removing a file that is already gone still succeeds.
  EXPECT_TRUE(MISC_Remove(W("b.txt").c_str()));  // already gone: still 1
}

TEST_F(MiscFileTest, CopyAppendsSourceToTarget) {
  // 1000 bytes past the copy buffer, so the copy takes a second pass. The pattern varies with i,
  // so a chunk written twice or out of order changes the bytes.
  std::string big(MISC_COPY_BUFFER_SIZE + 1000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + (i >> 12));
  const struct {
    const char* label;
    std::string source;  // empty name: no source file
    std::string target;
    bool sourceExists;
    std::string targetDir;
    int rc;
    std::string expected;
  } cases[] = {
      {"empty source appends nothing", "", "xy", true, "", MISC_COPY_OK, "xy"},
      {"appends to existing target", "abc", "xy", true, "", MISC_COPY_OK, "xyabc"},
      {"creates a missing target", "abc", "", true, "", MISC_COPY_OK, "abc"},
      {"source larger than the buffer", big, "", true, "", MISC_COPY_OK, big},
      {"missing source", "", "xy", false, "", MISC_COPY_ERR_OPEN, "xy"},
      {"target folder missing", "abc", "", true, "no/such/", MISC_COPY_ERR_OPEN, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Both files are removed first so no case sees what the previous one left.
    std::filesystem::remove(N("src.bin"));
    std::filesystem::remove(N("dst.bin"));
    if (c.sourceExists) WriteBytes(N("src.bin"), c.source);
    if (!c.target.empty()) WriteBytes(N("dst.bin"), c.target);
    // With targetDir "no/such/" the target lies in a missing folder, so opening it fails and no
    // dst.bin appears.
    EXPECT_EQ(MISC_CopyFile(W("src.bin").c_str(), W(c.targetDir + "dst.bin").c_str()), c.rc);
    EXPECT_TRUE(ReadBytes(N("dst.bin")) == c.expected);
  }
}

}  // namespace
