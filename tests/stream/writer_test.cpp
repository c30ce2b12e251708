// The device-record side of the stream writer on a real machine root: the
// debug log never shows a secret, fax recipients come from "str.ini", a
// failed encryption fails the page, and the spooler write loop gives up
// after six failures.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "dbglog.h"
#include "drv.h"
#include "encode.h"
#include "misc.h"
#include "stream.h"
#include "stream_test_util.h"
#include "stream_writer.h"

using namespace streamtest;

namespace {

// Copies the terminator too, so dst must hold s.size() + 1 code units.
void SetW(WCHAR* dst, const std::u16string& s) { std::memcpy(dst, s.c_str(), (s.size() + 1) * sizeof(WCHAR)); }
// Converts UTF-8 to the UTF-16 form the printer and device fields use.
std::u16string W(const std::string& s) { return plat::FromUtf8(s); }

// A fresh machine root with one printer.
class StreamRoot : public ::testing::Test {
 protected:
  // Creates and selects a machine root in the temporary folder, adds one local RAW printer, and
  // builds a device record whose output file is job.prn in that folder. The tests read that file
  // back as the stream.
  void SetUp() override {
    // The root is initialised before it is selected.
    ASSERT_TRUE(Plat_InitRoot(dir_.path.c_str()));
    ASSERT_TRUE(Plat_SetRoot(dir_.path.c_str()));
    std::u16string name = u"Stream Test", port = u"FILE:", driver = u"Brinwell GDI";
    PRINTER_INFO_2W pi = {};
    pi.pPrinterName = reinterpret_cast<LPWSTR>(name.data());
    pi.pPortName = reinterpret_cast<LPWSTR>(port.data());
    pi.pDriverName = reinterpret_cast<LPWSTR>(driver.data());
    pi.pPrintProcessor = const_cast<LPWSTR>(u"winprint");
    pi.pDatatype = const_cast<LPWSTR>(u"RAW");
    pi.Attributes = PRINTER_ATTRIBUTE_LOCAL;
    // The name, port and driver strings are locals that outlive this call.
    printer_ = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    ASSERT_NE(printer_, nullptr);
    dev_ = std::make_unique<DeviceRecord>();
    // Zeroed so that every field not set below starts at zero.
    std::memset(static_cast<void*>(dev_.get()), 0, sizeof(DeviceRecord));
    dev_->hPrinter = printer_;
    dev_->DriverFeature = DF_GDI | DF_FAKE_PRINTER;
    SetW(dev_->DispatchFile, W(dir_.path + "/job.prn"));
    std::snprintf(dev_->JobName, sizeof dev_->JobName, "777");
    SetW(dev_->pwDocName, u"Report.docx");
    dev_->cCopies = 1;
    dev_->NUP = 1;
    dev_->FirstPageOri = 1;
    dev_->JBig_options = 8;
  }
  // Turns debug logging back off and reloads the debug configuration, so logging enabled by one
  // test does not carry over to the next. The printer is closed last.
  void TearDown() override {
    SetDword(u"DebugLevel", 0);
    DBG_LoadConfig(printer_);
    if (printer_ != nullptr) ClosePrinter(printer_);
  }
  void SetDword(const char16_t* name, DWORD v) {
    SetPrinterDataW(printer_, const_cast<LPWSTR>(reinterpret_cast<LPCWSTR>(name)), REG_DWORD,
                    reinterpret_cast<LPBYTE>(&v), sizeof v);
  }
  // The byte size includes the terminating zero of the UTF-16 string.
  void SetString(const char16_t* name, const std::u16string& v) {
    SetPrinterDataW(printer_, const_cast<LPWSTR>(reinterpret_cast<LPCWSTR>(name)), REG_SZ,
                    reinterpret_cast<LPBYTE>(const_cast<char16_t*>(v.c_str())),
                    static_cast<DWORD>((v.size() + 1) * sizeof(char16_t)));
  }
  // The user temp folder, where the driver log and str.ini live. Callers append file names
  // directly, so the path comes back ready for that.
  std::string CommonDocs() {
    WCHAR buf[MAX_PATH] = {};
    EXPECT_TRUE(MISC_GetPathName(buf, MAX_PATH, PATH_USER_TEMP));
    return plat::NativePath(buf);
  }

  TempDir dir_;
  HANDLE printer_ = nullptr;
  std::unique_ptr<DeviceRecord> dev_;
};

// Turns on file logging for the driver module, then opens and closes a secure, accounted
// print-order job. Every secret must reach job.prn, and none may reach GDI_Driver.log, which shows
// HOLDKEY only redacted.
TEST_F(StreamRoot, SecretsReachThePrinterButNeverTheDebugLog) {
  SetDword(u"DebugLevel", 1);
  SetDword(u"WMsg2File", 1);
  SetDword(u"Drv", 1);
  DBG_SetModuleKind(DBG_KIND_DRV);
  DBG_LoadConfig(printer_);
  ASSERT_TRUE(DBG_Enabled());

  dev_->DriverFeature |= DF_OKTAV_ATM;
  dev_->PrinterFeature = PF_SECURE_PRINT;
  dev_->SecLevel = 2;
  SetW(dev_->SecID, u"me");
  SetW(dev_->SecPassWord, u"HOLDSECRET");
  dev_->AccountingEnable = 1;
  SetW(dev_->ActName, u"acct");
  SetW(dev_->ActPWD, u"ACCTSECRET");
  dev_->OkvinWorkType = 1;
  std::snprintf(dev_->AuthCode, sizeof dev_->AuthCode, "AUTHSECRET");
  std::snprintf(dev_->OrderNo, sizeof dev_->OrderNo, "ORDERSECRET");
  // Opening returns 1 and must leave the PJL job marked open before closing.
  ASSERT_EQ(Prnt_OpenJob(dev_.get()), 1);
  ASSERT_TRUE(dev_->devFlags & PDEV_PJL_JOB_OPEN);
  ASSERT_EQ(Prnt_CloseJob(dev_.get()), 1);

  const std::vector<uint8_t> stream = ReadFile(dir_.path + "/job.prn");
  const std::string sent(stream.begin(), stream.end());
  const std::vector<uint8_t> logBytes = ReadFile(CommonDocs() + "GDI_Driver.log");
  const std::string log(logBytes.begin(), logBytes.end());
  // On failure, prints the first 2000 characters of the log for diagnosis.
  ASSERT_NE(log.find("@PJL SET HOLDKEY=***"), std::string::npos) << log.substr(0, 2000);
  EXPECT_NE(log.find("@PJL JOB TYPE=STOREPRN"), std::string::npos);
  for (const char* secret : {"HOLDSECRET", "ACCTSECRET", "AUTHSECRET", "ORDERSECRET"}) {
    EXPECT_NE(sent.find(secret), std::string::npos) << secret;
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  }
  EXPECT_NE(sent.find("@PJL EOJ TYPE=STOREPRN\r\n"), std::string::npos);
}

// Writes str.ini with three recipient sections. Starting a fax page must emit their numbers as
// consecutive FAXPHONE lines in that order. DelayTime 2 and orientation 1 give FAXDELAY=2 and
// FAXRESX=203.
TEST_F(StreamRoot, FaxHeaderListsTheRecipientsOfStrIni) {
  const std::string ini = CommonDocs() + "str.ini";
  const std::string text =
      "[Edit Number]\r\nNumber=3\r\n[Edit Recipient0]\r\nFaxNum=111\r\n[Edit Recipient1]\r\nFaxNum=222\r\n"
      "[Edit Recipient2]\r\nFaxNum=333\r\n";
  WriteFile(ini, std::vector<uint8_t>(text.begin(), text.end()));
  // Assigned rather than ORed, so DF_GDI is dropped and the fax path is taken.
  dev_->DriverFeature = DF_FAX | DF_FAKE_PRINTER;
  dev_->orientation = 1;
  dev_->DelayTime = 2;
  ASSERT_EQ(Prnt_StartPage(dev_.get()), TRUE);
  const std::vector<uint8_t> stream = ReadFile(dir_.path + "/job.prn");
  const std::string sent(stream.begin(), stream.end());
  const size_t a = sent.find("@PJL SET FAXPHONE=\"111\"\r\n@PJL SET FAXPHONE=\"222\"\r\n@PJL SET FAXPHONE=\"333\"\r\n");
  EXPECT_NE(a, std::string::npos) << sent;
  EXPECT_NE(sent.find("@PJL SET JOBNAME=\"Fax-Report.docx\"\r\n@PJL SET FAXDELAY=2\r\n@PJL SET FAXRESX=203\r\n"),
            std::string::npos);
}

TEST_F(StreamRoot, EncryptionFailureFailsThePage) {
  // With an AES key too short to use, the band write returns 0, the page is not flagged ready and
  // ContinueProc stays 0.
  SetString(AES_KEY_VALUE_NAME, u"tooshort");
  PageJob job{};
  job.hPrinter = printer_;
  job.DriverFeature = DF_GDI;
  job.PrinterFeature = PF_ENCRYPTION;
  job.compressMode = COMPRESS_JBIG;
  job.JBig_options = 8;
  job.fmWidth = 64;
  job.fmHeight = 8;
  job.fmWidthBytes = 8;
  // A zero-filled 64x8 band, 8 bytes per row. The output is written into this same buffer, since
  // the payload is read back from fmBits.
  job.fmBits = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, 64));
  float t = 0;
  EXPECT_EQ(Prnt_WriteOneBandData(&job, 0, &t), 0);
  EXPECT_FALSE(job.flag.load() & PAGE_FLAG_READY);
  EXPECT_EQ(job.ContinueProc, 0u);

  // The configured key is used when it is valid.
  SetString(AES_KEY_VALUE_NAME, u"0123456789abcdef");
  EXPECT_EQ(Prnt_WriteOneBandData(&job, 0, &t), 1);
  ASSERT_TRUE(job.flag.load() & PAGE_FLAG_READY);
  const BYTE* payload = job.fmBits + sizeof(GdiPageHeader);
  const uint32_t l = payload[0] | (payload[1] << 8);
  // The total is the header, plus 4 length bytes, plus l.
  EXPECT_EQ(job.size, sizeof(GdiPageHeader) + 4 + l);
  // Decrypting with the configured key and the default IV must give back job.N bytes.
  EXPECT_EQ(DecryptAes(payload + 4, l, "0123456789abcdef", g_AesKeyDefaults.iv).size(), job.N);
  GlobalFree(job.fmBits);
}

TEST_F(StreamRoot, SpoolerWriteGivesUpAfterSixFailures) {
  // A delay of 0 makes the failing retries run without waiting; it is set back to 500 at the end.
  Prnt_SetWriteRetryDelay(0);
  const BYTE data[4] = {1, 2, 3, 4};
  DWORD written = 99;
  // A printer handle without a started document: every write fails.
  EXPECT_EQ(Prnt_WritePortNoAlignment(printer_, data, 4, &written), 0);
  EXPECT_EQ(written, 0u);
  Prnt_SetWriteRetryDelay(500);
}

}  // namespace
