// Printers, the default printer, settings records and printer data.
#include <string.h>

#include "test_util.h"

namespace {

class Printers : public RootTest {
 protected:
  // Registers a printer through level 2 with a fixed driver name and comment, so tests can check
  // those strings come back unchanged. It returns the new handle, or null with the reason left in
  // GetLastError.
  HANDLE Add(const char16_t* name, const char16_t* port = u"FILE:") {
    PRINTER_INFO_2W pi{};
    pi.pPrinterName = const_cast<LPWSTR>(name);
    pi.pDriverName = const_cast<LPWSTR>(u"Brinwell Mono");
    pi.pPortName = const_cast<LPWSTR>(port);
    pi.pComment = const_cast<LPWSTR>(u"first floor");
    return AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
  }
  // Uses the two-call pattern. The sizing call with no buffer must fail with
  // ERROR_INSUFFICIENT_BUFFER and report the byte count in need. The second call must then succeed
  // into a buffer of exactly that size. A failure in either step is recorded, but the buffer is
  // still returned.
  std::vector<BYTE> Get(HANDLE h, DWORD level) {
    DWORD need = 0;
    EXPECT_FALSE(GetPrinterW(h, level, nullptr, 0, &need));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
    std::vector<BYTE> buf(need);
    EXPECT_TRUE(GetPrinterW(h, level, buf.data(), need, &need));
    return buf;
  }
};

// A settings record: the 220-byte public part plus private bytes.
std::vector<BYTE> Record(WORD extra, BYTE fill) {
  // The whole record is filled with the pattern first. Offsets 68 and 70 (dmSize and dmDriverExtra
  // in the DEVMODEW layout) are then overwritten, so the header declares 220 public bytes plus
  // extra private ones. For extra 1081 the vector is 1301 bytes.
  std::vector<BYTE> r(220 + extra, fill);
  WORD size = 220;
  memcpy(&r[68], &size, 2);
  memcpy(&r[70], &extra, 2);
  return r;
}

TEST_F(Printers, AddOpenGetAndNames) {
  HANDLE h = Add(u"Office Laser");
  ASSERT_NE(h, nullptr);
  // Names compare without case, so a second add that differs only in case is refused as a
  // duplicate.
  EXPECT_EQ(Add(u"office laser"), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_PRINTER_ALREADY_EXISTS);
  // A comma is refused in a printer name.
  EXPECT_EQ(Add(u"bad,name"), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PRINTER_NAME);
  ClosePrinter(h);

  HANDLE h2 = nullptr;
  // The text after the comma is ignored when opening, and the name part matches without case. The
  // level 2 read below still reports the stored spelling.
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"OFFICE LASER,Job 12"), &h2, nullptr));
  auto buf = Get(h2, 2);
  auto* pi = reinterpret_cast<PRINTER_INFO_2W*>(buf.data());
  EXPECT_EQ(std::u16string(pi->pPrinterName), u"Office Laser");
  EXPECT_EQ(std::u16string(pi->pDriverName), u"Brinwell Mono");
  EXPECT_EQ(std::u16string(pi->pPortName), u"FILE:");
  EXPECT_EQ(std::u16string(pi->pComment), u"first floor");
  // No settings record has been set yet, so level 2 carries none.
  EXPECT_EQ(pi->pDevMode, nullptr);
  EXPECT_TRUE(pi->Attributes & PRINTER_ATTRIBUTE_DEFAULT);  // the first printer is the default
  // Every string lies inside the caller's buffer.
  for (LPWSTR p : {pi->pPrinterName, pi->pPortName, pi->pDriverName, pi->pLocation, pi->pPrintProcessor}) {
    // Strings are packed after the fixed structure in the same caller buffer, so they stay valid
    // for as long as buf lives. Add never set pLocation or pPrintProcessor, yet they must still
    // point into the buffer rather than be null.
    EXPECT_GE((BYTE*)p, buf.data() + sizeof(PRINTER_INFO_2W));
    EXPECT_LT((BYTE*)p, buf.data() + buf.size());
  }
  buf = Get(h2, 1);
  EXPECT_EQ(std::u16string(reinterpret_cast<PRINTER_INFO_1W*>(buf.data())->pName), u"Office Laser");
  buf = Get(h2, 5);
  EXPECT_EQ(std::u16string(reinterpret_cast<PRINTER_INFO_5W*>(buf.data())->pPortName), u"FILE:");
  DWORD need;
  // Level 3 is refused before any sizing, so even a null buffer gets ERROR_INVALID_LEVEL.
  EXPECT_FALSE(GetPrinterW(h2, 3, nullptr, 0, &need));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_LEVEL);
  ClosePrinter(h2);

  // Starts non-null so the check below proves that a failed open clears the handle.
  HANDLE none = reinterpret_cast<HANDLE>(1);
  EXPECT_FALSE(OpenPrinterW(const_cast<LPWSTR>(u"Nobody"), &none, nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PRINTER_NAME);
  EXPECT_EQ(none, nullptr);
  // h2 was already closed above, so closing it again fails.
  EXPECT_FALSE(ClosePrinter(h2));
}

TEST_F(Printers, EnumDefaultAndDelete) {
  // A is added first, with no printer before it, so it becomes the default.
  HANDLE a = Add(u"A"), b = Add(u"B");
  WCHAR name[64];
  DWORD cch = 64;
  ASSERT_TRUE(GetDefaultPrinterW(name, &cch));
  EXPECT_EQ(std::u16string(name), u"A");
  // The count includes the terminating null, so "A" gives 2.
  EXPECT_EQ(cch, 2u);
  cch = 1;
  // One character is too few. The call fails and still reports the 2 that are needed.
  EXPECT_FALSE(GetDefaultPrinterW(name, &cch));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(cch, 2u);
  // The lookup ignores case, and the default then reads back with the stored spelling "B".
  EXPECT_TRUE(SetDefaultPrinterW(u"b"));
  cch = 64;
  GetDefaultPrinterW(name, &cch);
  EXPECT_EQ(std::u16string(name), u"B");
  // No printer named "Z" exists, so the default stays "B".
  EXPECT_FALSE(SetDefaultPrinterW(u"Z"));

  DWORD need = 0, count = 0;
  // Sizing call for level 4: it fails with need set, and the second call fills the array.
  EXPECT_FALSE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 4, nullptr, 0, &need, &count));
  std::vector<BYTE> buf(need);
  ASSERT_TRUE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 4, buf.data(), need, &need, &count));
  ASSERT_EQ(count, 2u);
  auto* pi = reinterpret_cast<PRINTER_INFO_4W*>(buf.data());
  // Entries come back in the order the printers were added, and the default flag has moved to B.
  EXPECT_EQ(std::u16string(pi[0].pPrinterName), u"A");
  EXPECT_EQ(std::u16string(pi[1].pPrinterName), u"B");
  EXPECT_TRUE(pi[1].Attributes & PRINTER_ATTRIBUTE_DEFAULT);

  // Deleting the default printer passes the role on; its handle then fails.
  ASSERT_TRUE(DeletePrinter(b));
  cch = 64;
  ASSERT_TRUE(GetDefaultPrinterW(name, &cch));
  EXPECT_EQ(std::u16string(name), u"A");
  // The handle outlives its printer. Calls through it fail with ERROR_PRINTER_DELETED until it is
  // closed.
  EXPECT_FALSE(GetPrinterW(b, 4, nullptr, 0, &need));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_PRINTER_DELETED);
  ClosePrinter(b);
  ASSERT_TRUE(DeletePrinter(a));
  ClosePrinter(a);
  cch = 64;
  // With no printers left there is no default.
  EXPECT_FALSE(GetDefaultPrinterW(name, &cch));
  // An empty list needs no buffer, so the sizing call itself succeeds with a count of zero.
  EXPECT_TRUE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &need, &count));
  EXPECT_EQ(count, 0u);
}

TEST_F(Printers, SettingsRecordsKeepTheirDeclaredLength) {
  HANDLE h = Add(u"P");
  // 220 + 1081 = 1301 bytes, all 0xAB except the two size fields.
  auto rec = Record(1081, 0xAB);  // public part plus the driver's private part
  PRINTER_INFO_8W pi8{reinterpret_cast<DEVMODEW*>(rec.data())};
  ASSERT_TRUE(SetPrinterW(h, 8, reinterpret_cast<LPBYTE>(&pi8), 0));
  auto buf = Get(h, 8);
  auto* got = reinterpret_cast<PRINTER_INFO_8W*>(buf.data());
  ASSERT_NE(got->pDevMode, nullptr);
  // The stored copy must cover the private part too: all 1301 bytes compare equal, not just the
  // declared 220.
  EXPECT_EQ(memcmp(got->pDevMode, rec.data(), rec.size()), 0);
  EXPECT_GE(buf.size(), sizeof(PRINTER_INFO_8W) + rec.size());
  buf = Get(h, 2);
  EXPECT_EQ(memcmp(reinterpret_cast<PRINTER_INFO_2W*>(buf.data())->pDevMode, rec.data(), rec.size()), 0);
  buf = Get(h, 9);
  EXPECT_EQ(reinterpret_cast<PRINTER_INFO_9W*>(buf.data())->pDevMode, nullptr);  // no per-user record yet

  // A record whose dmSize of 10 is smaller than the public part is refused with
  // ERROR_INVALID_PARAMETER.
  auto bad = Record(0, 0);
  WORD tiny = 10;
  memcpy(&bad[68], &tiny, 2);
  pi8.pDevMode = reinterpret_cast<DEVMODEW*>(bad.data());
  EXPECT_FALSE(SetPrinterW(h, 8, reinterpret_cast<LPBYTE>(&pi8), 0));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);

  // Level 2 changes fields; commands change the status.
  buf = Get(h, 2);
  auto* pi2 = reinterpret_cast<PRINTER_INFO_2W*>(buf.data());
  pi2->pLocation = const_cast<LPWSTR>(u"room 4");
  pi2->pDevMode = nullptr;  // keeps the stored record
  // The level 2 fields and the pause command are applied in one call. The buffer's other string
  // pointers still point into buf, so their current values are written back unchanged.
  ASSERT_TRUE(SetPrinterW(h, 2, buf.data(), PRINTER_CONTROL_PAUSE));
  buf = Get(h, 2);
  pi2 = reinterpret_cast<PRINTER_INFO_2W*>(buf.data());
  EXPECT_EQ(std::u16string(pi2->pLocation), u"room 4");
  EXPECT_EQ(pi2->Status, (DWORD)PRINTER_STATUS_PAUSED);
  EXPECT_NE(pi2->pDevMode, nullptr);
  // Level 0 with a null buffer carries only a command.
  ASSERT_TRUE(SetPrinterW(h, 0, nullptr, PRINTER_CONTROL_RESUME));
  DWORD status = PRINTER_STATUS_PAPER_JAM;
  // SET_STATUS reads a DWORD from the buffer. The exact compare below shows that the earlier
  // paused bit is no longer set.
  ASSERT_TRUE(SetPrinterW(h, 0, reinterpret_cast<LPBYTE>(&status), PRINTER_CONTROL_SET_STATUS));
  buf = Get(h, 2);
  EXPECT_EQ(reinterpret_cast<PRINTER_INFO_2W*>(buf.data())->Status, (DWORD)PRINTER_STATUS_PAPER_JAM);
  ClosePrinter(h);
}

TEST_F(Printers, PrinterDataValues) {
  HANDLE h = Add(u"P");
  DWORD dw = 7;
  const char16_t text[] = u"CAP_TRAY|1|2|";
  // Four bytes of DWORD data, stored through the plain call.
  ASSERT_EQ(SetPrinterDataW(h, const_cast<LPWSTR>(u"Language"), REG_DWORD, (BYTE*)&dw, 4), ERROR_SUCCESS);
  ASSERT_EQ(SetPrinterDataW(h, const_cast<LPWSTR>(u"CapTray"), REG_SZ, (BYTE*)text, sizeof text), ERROR_SUCCESS);

  DWORD type = 0, need = 0;
  // The lookup ignores case. A null buffer returns ERROR_MORE_DATA and the size: 13 characters
  // plus the null, 28 bytes.
  EXPECT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"captray"), &type, nullptr, 0, &need), ERROR_MORE_DATA);
  EXPECT_EQ(need, sizeof text);
  std::vector<BYTE> buf(need);
  ASSERT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"CAPTRAY"), &type, buf.data(), need, &need), ERROR_SUCCESS);
  EXPECT_EQ(type, (DWORD)REG_SZ);
  EXPECT_EQ(memcmp(buf.data(), text, sizeof text), 0);
  // The plain calls are the "PrinterDriverData" key of the Ex calls.
  DWORD got = 0;
  ASSERT_EQ(GetPrinterDataExW(h, u"PrinterDriverData", u"Language", &type, (BYTE*)&got, 4, &need), ERROR_SUCCESS);
  EXPECT_EQ(got, 7u);
  dw = 9;
  // Key and value name both match without case, so this replaces the "Language" value. The
  // enumeration below shows the name is now stored as "language".
  ASSERT_EQ(SetPrinterDataExW(h, u"printerdriverdata", u"language", REG_DWORD, (BYTE*)&dw, 4), ERROR_SUCCESS);
  // The same value name under another key is kept separately and does not touch the plain value.
  ASSERT_EQ(SetPrinterDataExW(h, u"OtherKey", u"Language", REG_DWORD, (BYTE*)&need, 4), ERROR_SUCCESS);
  ASSERT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"Language"), &type, (BYTE*)&got, 4, &need), ERROR_SUCCESS);
  EXPECT_EQ(got, 9u);
  EXPECT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"Missing"), &type, (BYTE*)&got, 4, &need), ERROR_FILE_NOT_FOUND);

  // Enumeration of the plain key: sizing call, then each value.
  DWORD cbName = 0, cbData = 0;
  // Index 0 with empty buffers returns the largest name and data sizes in the key. Here the
  // 28-byte text outweighs the 4-byte DWORD.
  ASSERT_EQ(EnumPrinterDataW(h, 0, nullptr, 0, &cbName, nullptr, nullptr, 0, &cbData), ERROR_SUCCESS);
  EXPECT_GE(cbName, sizeof(u"Language"));
  EXPECT_EQ(cbData, sizeof text);
  std::vector<std::u16string> names;
  // Indices run until ERROR_NO_MORE_ITEMS. The order is the order values were first added, and the
  // OtherKey value is not listed.
  for (DWORD i = 0;; ++i) {
    WCHAR name[64];
    BYTE data[64];
    DWORD rn, rd;
    DWORD rc = EnumPrinterDataW(h, i, name, sizeof name, &rn, &type, data, sizeof data, &rd);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(rc, ERROR_SUCCESS);
    names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::u16string>{u"language", u"CapTray"}));

  EXPECT_EQ(DeletePrinterDataW(h, const_cast<LPWSTR>(u"CAPTRAY")), ERROR_SUCCESS);
  // The second delete finds nothing left to remove.
  EXPECT_EQ(DeletePrinterDataW(h, const_cast<LPWSTR>(u"CAPTRAY")), ERROR_FILE_NOT_FOUND);
  // Another handle to the same printer sees the same data.
  HANDLE h2;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"P"), &h2, nullptr));
  ASSERT_EQ(GetPrinterDataW(h2, const_cast<LPWSTR>(u"Language"), &type, (BYTE*)&got, 4, &need), ERROR_SUCCESS);
  ClosePrinter(h2);
  // After closing, h2 is no longer a valid handle.
  EXPECT_EQ(GetPrinterDataW(h2, const_cast<LPWSTR>(u"Language"), &type, (BYTE*)&got, 4, &need), ERROR_INVALID_HANDLE);
  ClosePrinter(h);
}

TEST_F(Printers, DriverDirectoryAndDriverFiles) {
  BYTE buf[1024];
  DWORD need;
  ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, buf, sizeof buf, &need));
  EXPECT_EQ(std::u16string(reinterpret_cast<WCHAR*>(buf)), W(root_ + "/Windows/System32/spool/drivers/x64/3"));
  EXPECT_FALSE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, buf, 4, &need));
  // The suffix "/Windows/System32/spool/drivers/x64/3" is 37 characters. With the null that makes
  // 38, at two bytes each.
  EXPECT_EQ(need, (DWORD)((root_.size() + 38) * 2));

  HKEY k;
  // Registers the driver under the name Add uses, giving only its "Driver" file name.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                            u"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows x64\\Drivers\\"
                            u"Version-3\\Brinwell Mono",
                            0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  const char16_t dll[] = u"librasterdrv.so";
  RegSetValueExW(k, u"Driver", 0, REG_SZ, (const BYTE*)dll, sizeof dll);
  RegCloseKey(k);
  HANDLE h = Add(u"P");
  // Level 2 joins the driver directory from above with the registered file name to form
  // pDriverPath.
  ASSERT_TRUE(GetPrinterDriverW(h, nullptr, 2, buf, sizeof buf, &need));
  auto* di = reinterpret_cast<DRIVER_INFO_2W*>(buf);
  EXPECT_EQ(std::u16string(di->pName), u"Brinwell Mono");
  EXPECT_EQ(std::u16string(di->pDriverPath), W(root_ + "/Windows/System32/spool/drivers/x64/3/librasterdrv.so"));
  ClosePrinter(h);
}

}  // namespace
