// Forms, modules, processes, locale and version.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "test_util.h"

namespace {

using Forms = RootTest;
using Modules = RootTest;
using Processes = RootTest;

// OpenPrinterW with a null name gives the server handle that the form calls take. Each caller
// closes it with ClosePrinter.
HANDLE Server() {
  HANDLE h = nullptr;
  EXPECT_TRUE(OpenPrinterW(nullptr, &h, nullptr));
  return h;
}

TEST_F(Forms, BuiltinFormsInPaperOrderWithWindowsSizes) {
  HANDLE h = Server();
  DWORD need = 0, count = 0;
  // Two-call buffer protocol. The first call, with no buffer, fails with ERROR_INSUFFICIENT_BUFFER
  // and sets need. The second call, with a buffer of that size, fills it.
  EXPECT_FALSE(EnumFormsW(h, 1, nullptr, 0, &need, &count));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
  std::vector<BYTE> buf(need);
  ASSERT_TRUE(EnumFormsW(h, 1, buf.data(), need, &need, &count));
  ASSERT_GE(count, 70u);
  // The buffer starts with count FORM_INFO_1W records that are indexed directly. The sizes are in
  // thousandths of a millimetre, so A4 is 210000 by 297000.
  auto* f = reinterpret_cast<FORM_INFO_1W*>(buf.data());
  struct Case {
    DWORD index;  // paper size - 1 (sizes 48 and 49 have no form)
    const char16_t* name;
    LONG cx, cy;
  } cases[] = {
      {0, u"Letter", 215900, 279400},  {8, u"A4", 210000, 297000},         {11, u"B4 (JIS)", 257000, 364000},
      {12, u"B5 (JIS)", 182000, 257000}, {19, u"Envelope #10", 104775, 241300}, {26, u"Envelope DL", 110000, 220000},
      {46, u"Envelope Invite", 220000, 220000}, {47, u"Letter Extra", 241300, 304800}, {63, u"A2", 420000, 594000},
      {67, u"A6", 105000, 148000},
  };
  // Each checked built-in form has an imageable area that spans the whole page, so its right edge
  // equals the width.
  for (const auto& c : cases) {
    EXPECT_EQ(std::u16string(f[c.index].pName), c.name);
    EXPECT_EQ(f[c.index].Size.cx, c.cx);
    EXPECT_EQ(f[c.index].Size.cy, c.cy);
    EXPECT_EQ(f[c.index].Flags, (DWORD)FORM_BUILTIN);
    EXPECT_EQ(f[c.index].ImageableArea.right, c.cx);
  }
  std::set<std::u16string> names;
  // Names pass through UTF-8 into a set. Any duplicate name would collapse, and the set size would
  // then fall below count.
  for (DWORD i = 0; i < count; ++i) names.insert(plat::FromUtf8(plat::ToUtf8(f[i].pName)));
  EXPECT_EQ(names.size(), count);  // no duplicates
  ClosePrinter(h);
}

TEST_F(Forms, AddGetDelete) {
  HANDLE h = Server();
  // A user form whose imageable area matches its 80 mm by 200 mm size.
  FORM_INFO_1W fi{FORM_USER, const_cast<LPWSTR>(u"Receipt 80mm"), {80000, 200000}, {0, 0, 80000, 200000}};
  ASSERT_TRUE(AddFormW(h, 1, reinterpret_cast<LPBYTE>(&fi)));
  // Adding the same name a second time fails with ERROR_FILE_EXISTS instead of replacing the form.
  EXPECT_FALSE(AddFormW(h, 1, reinterpret_cast<LPBYTE>(&fi)));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_EXISTS);
  FORM_INFO_1W bad = fi;
  bad.pName = const_cast<LPWSTR>(u"Bad");
  // An imageable area wider than the paper (90000 against 80000) is rejected with
  // ERROR_INVALID_FORM_SIZE.
  bad.ImageableArea.right = 90000;
  EXPECT_FALSE(AddFormW(h, 1, reinterpret_cast<LPBYTE>(&bad)));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_FORM_SIZE);
  BYTE buf[256];
  DWORD need;
  // The lookup ignores case, but the stored spelling is what comes back.
  ASSERT_TRUE(GetFormW(h, const_cast<LPWSTR>(u"receipt 80MM"), 1, buf, sizeof buf, &need));
  auto* got = reinterpret_cast<FORM_INFO_1W*>(buf);
  EXPECT_EQ(std::u16string(got->pName), u"Receipt 80mm");
  EXPECT_EQ(got->Size.cy, 200000);
  EXPECT_EQ(got->Flags, (DWORD)FORM_USER);
  // Built-in forms cannot be deleted. Only the user form goes.
  EXPECT_FALSE(DeleteFormW(h, const_cast<LPWSTR>(u"A4")));
  EXPECT_TRUE(DeleteFormW(h, const_cast<LPWSTR>(u"Receipt 80mm")));
  EXPECT_FALSE(GetFormW(h, const_cast<LPWSTR>(u"Receipt 80mm"), 1, buf, sizeof buf, &need));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_FORM_NAME);
  ClosePrinter(h);
}

TEST_F(Modules, BareNamesComeFromTheDriverFolder) {
  // The module is placed in the driver folder under the test root, with a lower-case name and a
  // .so extension, so that the upper-case .DLL request below has to be mapped onto it.
  std::string target = root_ + "/Windows/System32/spool/drivers/x64/3/bwtestmod.so";
  std::filesystem::copy_file(BW_TEST_MODULE, target);
  HMODULE m = LoadLibraryW(u"BWTESTMOD.DLL");  // found without case, ".dll" as ".so"
  ASSERT_NE(m, nullptr);
  // The exported symbol is cast through void* to the function type the module is expected to
  // export.
  auto fn = reinterpret_cast<int (*)()>(reinterpret_cast<void*>(GetProcAddress(m, "Answer")));
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn(), 42);
  EXPECT_EQ(GetProcAddress(m, "Missing"), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_PROC_NOT_FOUND);
  WCHAR path[MAX_PATH];
  // The returned count excludes the terminator and is used as the string length. The full path
  // must equal the file copied above.
  DWORD n = GetModuleFileNameW(m, path, MAX_PATH);
  EXPECT_EQ(std::u16string(path, n), W(target));
  WCHAR small[5];
  // With only 5 units the path is truncated. The call returns the buffer size and sets
  // ERROR_INSUFFICIENT_BUFFER.
  EXPECT_EQ(GetModuleFileNameW(m, small, 5), 5u);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
  EXPECT_TRUE(FreeLibrary(m));
  // A second FreeLibrary on the same handle fails.
  EXPECT_FALSE(FreeLibrary(m));
  EXPECT_EQ(LoadLibraryW(u"nothere.dll"), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_MOD_NOT_FOUND);
  EXPECT_GT(GetModuleFileNameW(nullptr, path, MAX_PATH), 0u);  // the program
}

// Writes its arguments, one per line, to the file named first.
CHILD_MAIN(EchoArgs) {
  // args.at(0) throws if the child was started with no arguments.
  std::ofstream out(args.at(0));
  char cwd[4096];
  // The first output line is the working directory, or an empty line if getcwd fails. The test
  // uses it to check lpDirectory.
  out << (getcwd(cwd, sizeof cwd) ? cwd : "") << "\n";
  for (size_t i = 1; i < args.size(); ++i) out << args[i] << "\n";
  // A nonzero exit code lets the parent tell that this routine ran to its end.
  return 3;
}

TEST_F(Processes, ShellExecuteSplitsArgumentsAndWaits) {
  std::string out = root_ + "/Temp/args.txt";
  // The child is this test binary itself. test_main's --child dispatch runs EchoArgs in it.
  std::u16string exe = W(std::filesystem::read_symlink("/proc/self/exe").string());
  // The quoting follows the Windows command-line rules. "a b" stays one argument. \" is a literal
  // quote. "" inside quotes gives a quote. Two backslashes before a quote give one backslash.
  // Backslashes not followed by a quote stay as they are, so \\x is kept whole.
  std::u16string params = u"--child EchoArgs " + W(out) + u" \"a b\" c\\\"d \"e\"\"f\" g\\\\\"h i\" \\\\x";
  SHELLEXECUTEINFOW sei{};
  sei.cbSize = sizeof sei;
  sei.fMask = SEE_MASK_NOCLOSEPROCESS;
  sei.lpFile = exe.c_str();
  sei.lpParameters = params.c_str();
  // The drive path maps into the test root, which is why the first output line is root_ + "/Temp".
  sei.lpDirectory = u"c:\\Temp";
  ASSERT_TRUE(ShellExecuteExW(&sei));
  ASSERT_NE(sei.hProcess, nullptr);
  // As with ShellExecute, an hInstApp above 32 means success.
  EXPECT_GT((INT_PTR)sei.hInstApp, 32);
  ASSERT_EQ(WaitForSingleObject(sei.hProcess, 20000), (DWORD)WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(sei.hProcess, &code));
  EXPECT_EQ(code, 3u);
  CloseHandle(sei.hProcess);
  std::ifstream f(out);
  std::stringstream ss;
  ss << f.rdbuf();
  // One line per argument, in the order the quoting rules above produce.
  EXPECT_EQ(ss.str(), root_ + "/Temp\na b\nc\"d\ne\"f\ng\\h i\n\\\\x\n");

  // sei is reused. A program that cannot be found fails with ERROR_FILE_NOT_FOUND.
  sei.lpFile = u"no-such-program.exe";
  sei.lpParameters = nullptr;
  EXPECT_FALSE(ShellExecuteExW(&sei));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
}

TEST_F(Processes, TerminateAndWinExec) {
  SHELLEXECUTEINFOW sei{};
  sei.cbSize = sizeof sei;
  sei.fMask = SEE_MASK_NOCLOSEPROCESS;
  sei.lpFile = u"sleep";  // found on PATH
  sei.lpParameters = u"30";
  ASSERT_TRUE(ShellExecuteExW(&sei));
  DWORD code = 0;
  // Right after the launch the 30-second sleep is still running, so the exit code must read
  // STILL_ACTIVE.
  GetExitCodeProcess(sei.hProcess, &code);
  EXPECT_EQ(code, (DWORD)STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(sei.hProcess, 0), (DWORD)WAIT_TIMEOUT);
  // The code passed to TerminateProcess is the one GetExitCodeProcess reports afterwards.
  ASSERT_TRUE(TerminateProcess(sei.hProcess, 77));
  ASSERT_EQ(WaitForSingleObject(sei.hProcess, 20000), (DWORD)WAIT_OBJECT_0);
  GetExitCodeProcess(sei.hProcess, &code);
  EXPECT_EQ(code, 77u);
  CloseHandle(sei.hProcess);

  std::string marker = root_ + "/Temp/winexec.txt";
  // WinExec returns above 31 on success and does not wait for the command. The marker file is
  // therefore polled below.
  EXPECT_GT(WinExec(("sh -c \"echo ran > '" + marker + "'\"").c_str(), SW_HIDE), 31u);
  // Polls at most 2000 times 5 ms, about 10 seconds.
  for (int i = 0; i < 2000 && !std::filesystem::exists(marker); ++i) Sleep(5);
  EXPECT_TRUE(std::filesystem::exists(marker));
  // On failure, WinExec returns the error code itself as its result.
  EXPECT_EQ(WinExec("no-such-program-at-all", SW_HIDE), (UINT)ERROR_FILE_NOT_FOUND);
}

TEST(Locale, CountryMeasureAndVersion) {
  // The locale answers below depend on LC_ALL. Its old value is kept so that it can be restored
  // after the checks.
  const char* saved = getenv("LC_ALL");
  std::string keep = saved ? saved : "";
  setenv("LC_ALL", "C", 1);
  WCHAR buf[16];
  // Under the C locale the country code is "1". The size query returns 2, which counts the
  // terminator.
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, nullptr, 0), 2);
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, buf, 16), 2);
  EXPECT_EQ(std::u16string(buf), u"1");
  // A one-unit buffer cannot hold "1" and its null, so the call fails with
  // ERROR_INSUFFICIENT_BUFFER.
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, buf, 1), 0);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
  // An unknown info type is rejected with ERROR_INVALID_FLAGS.
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, 0x7777, buf, 16), 0);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_FLAGS);
  // The German checks run only where that locale is installed; otherwise newlocale returns null.
  if (newlocale(LC_ALL_MASK, "de_DE.UTF-8", (locale_t)0)) {
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, buf, 16);
    EXPECT_EQ(std::u16string(buf), u"49");
    GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IMEASURE, buf, 16);
    EXPECT_EQ(std::u16string(buf), u"0");
    // The language ID must follow LC_ALL as well.
    EXPECT_EQ(GetUserDefaultLangID(), 0x0407);
  }
  if (saved) setenv("LC_ALL", keep.c_str(), 1);
  else unsetenv("LC_ALL");

  OSVERSIONINFOW vi{};
  // The size field must be set first. Left at zero, the call fails.
  EXPECT_FALSE(GetVersionExW(&vi));
  vi.dwOSVersionInfoSize = sizeof vi;
  ASSERT_TRUE(GetVersionExW(&vi));
  // The reported version is fixed at 6.1 on the NT platform.
  EXPECT_EQ(vi.dwMajorVersion, 6u);
  EXPECT_EQ(vi.dwMinorVersion, 1u);
  EXPECT_EQ(vi.dwPlatformId, (DWORD)VER_PLATFORM_WIN32_NT);
}

}  // namespace
