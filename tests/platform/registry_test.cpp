// Registry keys and values in the machine database.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include "test_util.h"

namespace {

using Registry = RootTest;

TEST_F(Registry, ValuesRoundTripWithWindowsReturnCodes) {
  HKEY k;
  DWORD disp = 0;
  // REG_CREATED_NEW_KEY shows the path did not exist before this call.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Brinwell\\Printer\\Model X", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &k, &disp),
            ERROR_SUCCESS);
  EXPECT_EQ(disp, (DWORD)REG_CREATED_NEW_KEY);
  DWORD dw = 0x12345678;
  ULONGLONG qw = 0x1122334455667788ull;
  const char16_t sz[] = u"caf\u00e9";
  // Two strings, each with its null, plus the list's final null: 6 characters, 12 bytes.
  const char16_t multi[] = u"a\0bc\0";
  const BYTE bin[] = {0, 1, 2, 255};
  struct Case {
    const char16_t* name;
    DWORD type;
    const void* data;
    DWORD cb;
  } cases[] = {
      {u"Dword", REG_DWORD, &dw, 4},         {u"Qword", REG_QWORD, &qw, 8},
      {u"Text", REG_SZ, sz, sizeof sz},      {u"Multi", REG_MULTI_SZ, multi, sizeof multi},
      {u"Bin", REG_BINARY, bin, sizeof bin}, {u"Expand", REG_EXPAND_SZ, sz, sizeof sz},
  };
  for (const auto& c : cases)
    ASSERT_EQ(RegSetValueExW(k, c.name, 0, c.type, (const BYTE*)c.data, c.cb), ERROR_SUCCESS);
  for (const auto& c : cases) {
    DWORD type = 0, cb = 0;
    // NULL data asks for the size only.
    ASSERT_EQ(RegQueryValueExW(k, c.name, nullptr, &type, nullptr, &cb), ERROR_SUCCESS);
    EXPECT_EQ(cb, c.cb);
    EXPECT_EQ(type, c.type);
    std::vector<BYTE> buf(cb);
    // One byte short must fail with ERROR_MORE_DATA and still report the full size.
    DWORD shortCb = cb - 1;
    EXPECT_EQ(RegQueryValueExW(k, c.name, nullptr, nullptr, buf.data(), &shortCb), ERROR_MORE_DATA);
    EXPECT_EQ(shortCb, c.cb);
    ASSERT_EQ(RegQueryValueExW(k, c.name, nullptr, nullptr, buf.data(), &cb), ERROR_SUCCESS);
    EXPECT_EQ(memcmp(buf.data(), c.data, c.cb), 0);
  }
  DWORD cb = 4;
  EXPECT_EQ(RegQueryValueExW(k, u"missing", nullptr, nullptr, (BYTE*)&dw, &cb), ERROR_FILE_NOT_FOUND);
  // A DWORD value with only 2 bytes of data is refused.
  EXPECT_EQ(RegSetValueExW(k, u"bad", 0, REG_DWORD, (const BYTE*)&dw, 2), ERROR_INVALID_PARAMETER);
  RegCloseKey(k);

  // Key paths and value names without case; a fresh handle sees the data.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\brinwell\\PRINTER\\model x\\", 0, KEY_READ, &k),
            ERROR_SUCCESS);
  cb = sizeof dw;
  ASSERT_EQ(RegQueryValueExW(k, u"DWORD", nullptr, nullptr, (BYTE*)&dw, &cb), ERROR_SUCCESS);
  EXPECT_EQ(dw, 0x12345678u);
  WCHAR name[32];
  DWORD cch = 32, type;
  // Values enumerate in the order they were set, so index 2 is "Text". cch comes back without the
  // null.
  ASSERT_EQ(RegEnumValueW(k, 2, name, &cch, nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name), u"Text");
  EXPECT_EQ(cch, 4u);
  EXPECT_EQ(type, (DWORD)REG_SZ);
  cch = 32;
  // Six values were set, so index 6 is past the end.
  EXPECT_EQ(RegEnumValueW(k, 6, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(RegDeleteValueW(k, u"text"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(k, u"text"), ERROR_FILE_NOT_FOUND);
  RegCloseKey(k);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Nobody", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegCloseKey(k), ERROR_INVALID_HANDLE);  // k was set to NULL
}

TEST_F(Registry, SubKeysEnumerateAndDeleteLeafFirst) {
  HKEY k;
  // Created in the order b, A, deep under A, then É.
  for (const char16_t* p : {u"Software\\T\\b", u"Software\\T\\A", u"Software\\T\\A\\deep", u"Software\\T\\\u00c9"}) {
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, p, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(k);
  }
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\T", 0, KEY_READ, &k), ERROR_SUCCESS);
  std::vector<std::u16string> names;
  WCHAR name[16];
  DWORD cch = 16;
  // cch is an in/out count, so it is reset after each call.
  for (DWORD i = 0; RegEnumKeyExW(k, i, name, &cch, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS; ++i) {
    names.emplace_back(name, cch);
    cch = 16;
  }
  // Subkeys list in name order without case (A before b), not in creation order, and "deep" is not
  // a direct subkey.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"A", u"b", u"\u00c9"}));
  cch = 0;
  // A zero-length buffer cannot hold any name.
  EXPECT_EQ(RegEnumKeyExW(k, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  EXPECT_EQ(RegDeleteKeyW(k, u"a"), ERROR_ACCESS_DENIED);  // still has "deep"
  // A relative path in different case reaches the nested key.
  EXPECT_EQ(RegDeleteKeyW(k, u"a\\DEEP"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(k, u"a"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(k, u"a"), ERROR_FILE_NOT_FOUND);
  RegCloseKey(k);
}

// Holds the database's write lock until its standard input closes.
CHILD_MAIN(HoldDatabaseLock) {
  sqlite3* db;
  // Opens the same database file the registry uses under the given root.
  if (sqlite3_open((args.at(0) + "/registry.db").c_str(), &db) != SQLITE_OK) return 1;
  // BEGIN IMMEDIATE takes SQLite's write lock at once, without writing anything.
  if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return 2;
  // 'L' on standard output tells the parent the lock is held.
  if (write(1, "L", 1) != 1) return 3;
  char c;
  // read returns 0 once the parent closes its end.
  while (read(0, &c, 1) > 0) {
  }
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return 0;
}

// Another process holding the database's write lock past the busy timeout
// makes a write fail with ERROR_BUSY and leaves the data intact.
TEST_F(Registry, LockedDatabaseFailsCleanly) {
  HKEY k;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\L", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  DWORD v = 1;
  ASSERT_EQ(RegSetValueExW(k, u"v", 0, REG_DWORD, (BYTE*)&v, 4), ERROR_SUCCESS);
  int toChild, fromChild;
  pid_t pid = SpawnChildPiped({"HoldDatabaseLock", root_}, &toChild, &fromChild);
  ASSERT_GT(pid, 0);
  char c = 0;
  // Waits for the lock before any write, so the failure does not depend on timing.
  ASSERT_TRUE(ReceiveByte(fromChild, &c));
  ASSERT_EQ(c, 'L');

  setenv("BW_DB_BUSY_MS", "50", 1);
  ASSERT_TRUE(Plat_SetRoot(root_.c_str()));  // reopens the database with the short timeout
  v = 2;
  // The write waits out the 50 ms and then fails.
  EXPECT_EQ(RegSetValueExW(k, u"v", 0, REG_DWORD, (BYTE*)&v, 4), ERROR_BUSY);
  // Closing the pipe lets the child roll back and exit with 0.
  close(toChild);
  EXPECT_EQ(WaitChild(pid), 0);
  close(fromChild);
  unsetenv("BW_DB_BUSY_MS");
  // Reopens with the default timeout now that the variable is gone.
  Plat_SetRoot(root_.c_str());

  DWORD got = 0, cb = 4;
  EXPECT_EQ(RegQueryValueExW(k, u"v", nullptr, nullptr, (BYTE*)&got, &cb), ERROR_SUCCESS);
  // The failed write left the old value in place.
  EXPECT_EQ(got, 1u);
  v = 3;
  // Writes work again once the lock is released.
  EXPECT_EQ(RegSetValueExW(k, u"v", 0, REG_DWORD, (BYTE*)&v, 4), ERROR_SUCCESS);
  RegCloseKey(k);
}

}  // namespace
