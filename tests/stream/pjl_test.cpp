// PJL job headers, end blocks and the page header.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "stream.h"

namespace {

// Baseline job settings that each header test copies and then changes. Every paired string field
// carries its text plus a conversion flag; here all flags are true, and the failure tests clear
// them.
PjlJobParams BaseParams() {
  PjlJobParams p;
  p.jobName = "123456";
  p.pjlTimeout = 90;
  // The expected header shows only "Report.docx" from this value: the folder and the "Microsoft
  // Word - " part are dropped, following the rule tested in DocumentNameRule.
  p.docName = "C:\\Users\\ann\\Microsoft Word - Report.docx";
  p.userName = {"ann", true};
  p.machineName = {"PC1", true};
  p.deviceName = {"Office Printer", true};
  p.portName = {"SIM:office", true};
  p.printerIP = {"127.0.0.1", true};
  // These date and time fields come out as "2024/03/07" and "09:05:04:12", with month, day, hour,
  // minute and second padded to two digits.
  p.year = 2024;
  p.month = 3;
  p.day = 7;
  p.hour = 9;
  p.minute = 5;
  p.second = 4;
  p.millisecond = 12;
  // Density is copied into "@PJL SET DENSITY=4". Tray code 1 gives MEDIASOURCE=TRAY1 and
  // AUTOSELECT=OFF, while tray code 250 gives AUTOSELECT=ON.
  p.density = 4;
  p.trayCode = 1;
  return p;
}

// Builds the type 2 job header and records a test failure if the builder reports an error. It
// keeps only each line's text, and that text still ends in CRLF.
std::vector<std::string> Lines(const PjlJobParams& p) {
  std::vector<PjlLine> lines;
  EXPECT_TRUE(PJL_BuildStartJobType2(p, lines));
  std::vector<std::string> out;
  for (const PjlLine& l : lines) out.push_back(l.text);
  return out;
}

// Exact-line match. The CRLF is added here so that callers can write lines without it.
bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line + "\r\n") != lines.end();
}
// A starts-with test, because rfind at position 0 only matches at the front. The "absent" checks
// use it so that a line is forbidden whatever value follows its "=". For example, "@PJL SET HOLD"
// also rules out HOLDTYPE, HOLDKEY and HOLDLIMIT.
bool HasPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

// Compares the whole default header byte for byte, so both the content and the order of every line
// are fixed. It opens with the cancel prefix and ends with the switch to the CRGDI language.
TEST(JobHeader, FixedLinesInOrder) {
  // An immediately invoked lambda builds the lines; the success flag is not checked here.
  // PJL_JoinLines concatenates the texts, including their CRLFs.
  const std::string text = PJL_JoinLines([] {
    std::vector<PjlLine> l;
    PJL_BuildStartJobType2(BaseParams(), l);
    return l;
  }());
  // JOBNAME joins the user and document names with ':'. With the default single copy, both the
  // Copies comment and SET COPIES show 1.
  const std::string expect = std::string("\x1B" "E\x1B%-12345X@PJL CANCEL\r\n@PJL EOJ\r\n\x1B%-12345X\x1B%-12345X") +
                             "@PJL\r\n"
                             "@PJL JOB NAME=\"123456\"\r\n"
                             "@PJL SET TIMEOUT=90\r\n"
                             "@PJL COMMENT 20.21.05.19\r\n"
                             "@PJL COMMENT Report.docx\r\n"
                             "@PJL COMMENT ann\r\n"
                             "@PJL COMMENT PC1\r\n"
                             "@PJL COMMENT Office Printer\r\n"
                             "@PJL COMMENT SIM:office\r\n"
                             "@PJL COMMENT 127.0.0.1\r\n"
                             "@PJL COMMENT 2024/03/07\r\n"
                             "@PJL COMMENT 09:05:04:12\r\n"
                             "@PJL COMMENT JBIG,00,08\r\n"
                             "@PJL COMMENT Copies,1\r\n"
                             "@PJL SET JOBNAME=\"ann:Report.docx\"\r\n"
                             "@PJL SET ECONOMODE=OFF\r\n"
                             "@PJL SET DENSITY=4\r\n"
                             "@PJL SET AUTOSELECT=OFF\r\n"
                             "@PJL SET DUPLEX=OFF\r\n"
                             "@PJL SET RESOLUTION=600\r\n"
                             "@PJL SET RET=OFF\r\n"
                             "@PJL SET BITSPERPIXEL=1\r\n"
                             "@PJL SET COPIES=1\r\n"
                             "@PJL SET MEDIASOURCE=TRAY1\r\n"
                             "@PJL SET JUSTIFIED=LEFT\r\n"
                             "@PJL SET MIRROR=OFF\r\n"
                             "@PJL SET MARGINS=NORMAL\r\n"
                             "@PJL SET BIDICOMM=OFF\r\n"
                             "@PJL SET ORIENTATION=PORTRAIT\r\n"
                             "@PJL ENTER LANGUAGE=CRGDI\r\n";
  EXPECT_EQ(text, expect);
}

// One row per setting: what to change and which lines must (or must not)
// appear.
TEST(JobHeader, LinesFollowTheSettings) {
  // One table row. set changes a fresh baseline; present lines must occur exactly; absent entries
  // are prefixes that no line may start with.
  struct Case {
    const char* name;
    std::function<void(PjlJobParams&)> set;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  } cases[] = {
      {"secure level 2",
       [](PjlJobParams& p) {
         // Secure printing needs PF_SECURE_PRINT and a nonzero secLevel. Level 2 adds HOLDKEY from
         // the password and HOLDLIMIT from holdLimit. JOBNAME becomes the secure ID instead of
         // user:document.
         p.printerFeature = PF_SECURE_PRINT;
         p.secLevel = 2;
         p.secID = {"ID7", true};
         p.secPassword = {"4711", true};
         p.holdLimit = 3;
       },
       {"@PJL JOB TYPE=STOREPRN", "@PJL SET HOLDTYPE=PRIVATE", "@PJL SET HOLD=STORE", "@PJL SET HOLDKEY=\"4711\"",
        "@PJL SET HOLDLIMIT=3", "@PJL SET JOBNAME=\"ID7\""},
       {}},
      {"secure level 1",
       [](PjlJobParams& p) {
         // Level 1 gives HOLDTYPE=PUBLIC and no key or limit lines. In the following row, secLevel
         // stays 0, so the job line carries both NAME and TYPE=PCPRN and no HOLD line appears.
         p.printerFeature = PF_SECURE_PRINT;
         p.secLevel = 1;
         p.secID = {"ID7", true};
       },
       {"@PJL JOB TYPE=STOREPRN", "@PJL SET HOLDTYPE=PUBLIC", "@PJL SET HOLD=STORE", "@PJL SET JOBNAME=\"ID7\""},
       {"@PJL SET HOLDKEY=", "@PJL SET HOLDLIMIT="}},
      {"secure printer, no secure job", [](PjlJobParams& p) { p.printerFeature = PF_SECURE_PRINT; },
       {"@PJL JOB NAME=\"123456\" TYPE=PCPRN"},
       {"@PJL SET HOLD"}},
      {"accounting",
       [](PjlJobParams& p) {
         // Accounting writes the account name and password as quoted USERNAME and ACCTPASS values.
         p.accounting = true;
         p.actName = {"bob", true};
         p.actPwd = {"pw", true};
       },
       {"@PJL SET USERNAME=\"bob\"", "@PJL SET ACCTPASS=\"pw\""},
       {}},
      {"toner save", [](PjlJobParams& p) { p.tonerSave = true; }, {"@PJL SET ECONOMODE=ON"}, {}},
      {"toner save done by the host",
       [](PjlJobParams& p) {
         // With PF_HOST_TONER_SAVE the printer is told ECONOMODE=OFF even though tonerSave is set.
         p.tonerSave = true;
         p.printerFeature = PF_HOST_TONER_SAVE;
       },
       {"@PJL SET ECONOMODE=OFF"},
       {}},
      {"auto select", [](PjlJobParams& p) { p.trayCode = 250; }, {"@PJL SET AUTOSELECT=ON"}, {}},
      {"duplex long edge",
       [](PjlJobParams& p) {
         // Traced duplexMode values: 171 gives DUPLEXTYPE=BOOKLET, 172 gives CALENDAR, 170 turns
         // DUPLEX off although duplexEnable is set, and any other value such as 1 leaves DUPLEX=ON
         // with no DUPLEXTYPE line.
         p.duplexEnable = true;
         p.duplexMode = 171;
       },
       {"@PJL SET DUPLEX=ON", "@PJL SET DUPLEXTYPE=BOOKLET"},
       {}},
      {"duplex short edge",
       [](PjlJobParams& p) {
         p.duplexEnable = true;
         p.duplexMode = 172;
       },
       {"@PJL SET DUPLEX=ON", "@PJL SET DUPLEXTYPE=CALENDAR"},
       {}},
      {"manual duplex",
       [](PjlJobParams& p) {
         p.duplexEnable = true;
         p.duplexMode = 170;
       },
       {"@PJL SET DUPLEX=OFF"},
       {"@PJL SET DUPLEXTYPE="}},
      {"duplex, no binding chosen",
       [](PjlJobParams& p) {
         p.duplexEnable = true;
         p.duplexMode = 1;
       },
       {"@PJL SET DUPLEX=ON"},
       {"@PJL SET DUPLEXTYPE="}},
      {"1200 dpi", [](PjlJobParams& p) { p.resolutionID = 4; p.dmPrintQuality = 1200; },
       {"@PJL SET RESOLUTION=1200", "@PJL SET RET=OFF", "@PJL SET BITSPERPIXEL=1"}, {}},
      {"1200 dpi fallback with RET and two bits",
       [](PjlJobParams& p) {
         // Without fallback1200 these settings give RESOLUTION=1200 with RET off and 1 bit per
         // pixel. With the fallback and PF_RET | PF_TWO_BIT, the header instead asks for 600 dpi
         // with RET on and 2 bits per pixel.
         p.resolutionID = 4;
         p.dmPrintQuality = 1200;
         p.fallback1200 = true;
         p.printerFeature = PF_RET | PF_TWO_BIT;
       },
       {"@PJL SET RESOLUTION=600", "@PJL SET RET=ON", "@PJL SET BITSPERPIXEL=2"},
       {}},
      {"collate with printer copies",
       [](PjlJobParams& p) {
         // With PF_PRINTER_COPIES and collation, the copy count moves to QTY=3 and COPIES stays 1.
         // Without that feature, collated copies give COPIES=1 and no QTY line, while uncollated
         // dmCopies 4 gives COPIES=4.
         p.collate = true;
         p.dmCopies = 3;
         p.printerFeature = PF_PRINTER_COPIES;
       },
       {"@PJL SET QTY=3", "@PJL SET COPIES=1"},
       {}},
      {"collate, driver copies",
       [](PjlJobParams& p) {
         p.collate = true;
         p.dmCopies = 3;
       },
       {"@PJL SET COPIES=1"},
       {"@PJL SET QTY="}},
      {"uncollated copies", [](PjlJobParams& p) { p.dmCopies = 4; }, {"@PJL SET COPIES=4"}, {"@PJL SET QTY="}},
      {"encryption and IMPR", [](PjlJobParams& p) { p.printerFeature = PF_ENCRYPTION | PF_IMPR; },
       {"@PJL SET ENCRYPTION = SSL", "@PJL SET IMPR=1"}, {}},
      {"bidi", [](PjlJobParams& p) { p.bidi = true; }, {"@PJL SET BIDICOMM=ON"}, {}},
      {"landscape", [](PjlJobParams& p) { p.firstPageOri = 2; }, {"@PJL SET ORIENTATION=LANDSCAPE"}, {}},
      {"portrait 2-up", [](PjlJobParams& p) { p.nup = 2; }, {"@PJL SET ORIENTATION=LANDSCAPE"}, {}},
      {"landscape 2-up",
       [](PjlJobParams& p) {
         // Orientation traced: firstPageOri 2 gives LANDSCAPE and 2-up swaps it, so portrait 2-up
         // becomes LANDSCAPE and landscape 2-up becomes PORTRAIT. bookletMode 173 and firstPageOri
         // 0 both give LANDSCAPE.
         p.firstPageOri = 2;
         p.nup = 2;
       },
       {"@PJL SET ORIENTATION=PORTRAIT"},
       {}},
      {"booklet", [](PjlJobParams& p) { p.bookletMode = 173; }, {"@PJL SET ORIENTATION=LANDSCAPE"}, {}},
      {"unknown orientation", [](PjlJobParams& p) { p.firstPageOri = 0; }, {"@PJL SET ORIENTATION=LANDSCAPE"}, {}},
      {"QX7 without IMPR is always portrait",
       [](PjlJobParams& p) {
         // DF_QX7_CHIP forces PORTRAIT unless the printer also has PF_IMPR, as the next row shows.
         p.driverFeature |= DF_QX7_CHIP;
         p.firstPageOri = 2;
       },
       {"@PJL SET ORIENTATION=PORTRAIT"},
       {}},
      {"QX7 with IMPR keeps landscape",
       [](PjlJobParams& p) {
         p.driverFeature |= DF_QX7_CHIP;
         p.printerFeature = PF_IMPR;
         p.firstPageOri = 2;
       },
       {"@PJL SET ORIENTATION=LANDSCAPE"},
       {}},
      {"print order work type 2",
       [](PjlJobParams& p) {
         // With DF_OKTAV_ATM and workType 2, the auth code and order number go into
         // FAUTHCODE/ORDERNO and also into USERNAME/ACCTPASS, without accounting being enabled.
         // The next row shows that workType alone, without the feature bit, writes no FAUTHCODE
         // line.
         p.driverFeature |= DF_OKTAV_ATM;
         p.workType = 2;
         p.orderAuthCode = "AAAABBBBCCCCDDDDEEEE";
         p.orderNo = "11112222333344445555";
       },
       {"@PJL SET FAUTHCODE=AAAABBBBCCCCDDDDEEEE", "@PJL SET ORDERNO=11112222333344445555",
        "@PJL SET USERNAME=\"AAAABBBBCCCCDDDDEEEE\"", "@PJL SET ACCTPASS=\"11112222333344445555\""},
       {"@PJL SET APPIP="}},
      {"print order lines need the feature bit", [](PjlJobParams& p) { p.workType = 2; }, {},
       {"@PJL SET FAUTHCODE="}},
      {"long user name",
       [](PjlJobParams& p) {
         // The user part of JOBNAME is cut to 14 characters and the document part to 48, so the
         // quoted value is 14 + 1 + 48 = 63 characters. The document COMMENT line keeps 63 of the
         // 80 characters. In the next row, a user name whose conversion failed is written as
         // empty, leaving a bare COMMENT line and a JOBNAME that starts with ':'.
         p.userName = {"abcdefghijklmnopqrstuvwxyz", true};
         p.docName = std::string(80, 'd');
       },
       {"@PJL SET JOBNAME=\"abcdefghijklmn:" + std::string(48, 'd') + "\"",
        "@PJL COMMENT " + std::string(63, 'd')},
       {}},
      {"unconvertible user name is empty", [](PjlJobParams& p) { p.userName = {"x", false}; },
       {"@PJL COMMENT ", "@PJL SET JOBNAME=\":Report.docx\""}, {}},
  };
  // Each row starts again from BaseParams, so one row's changes never leak into the next.
  for (const Case& c : cases) {
    // Tags every failure reported inside this iteration with the row's name.
    SCOPED_TRACE(c.name);
    PjlJobParams p = BaseParams();
    c.set(p);
    const std::vector<std::string> lines = Lines(p);
    for (const std::string& l : c.present) EXPECT_TRUE(Has(lines, l)) << l;
    for (const std::string& l : c.absent) EXPECT_FALSE(HasPrefix(lines, l)) << l;
    // Whatever the settings, the last line must be the language switch.
    EXPECT_EQ(lines.back(), PJL_ENTER_LANGUAGE);
  }
}

// With DF_PJL_COPY_INDEX, each copy gets its own JOB NAME: "-0", "-1", and "-END" for the last
// index (cCopies - 1 = 2). No SET JOBNAME line is written.
TEST(JobHeader, CopyIndexNamesAndCancelPrefix) {
  const char* names[] = {"@PJL JOB NAME=\"123456-0\"", "@PJL JOB NAME=\"123456-1\"", "@PJL JOB NAME=\"123456-END\""};
  for (uint32_t i = 0; i < 3; ++i) {
    PjlJobParams p = BaseParams();
    p.driverFeature |= DF_PJL_COPY_INDEX;
    p.cCopies = 3;
    p.copyIndex = i;
    const std::vector<std::string> lines = Lines(p);
    EXPECT_TRUE(Has(lines, names[i])) << i;
    EXPECT_FALSE(HasPrefix(lines, "@PJL SET JOBNAME=")) << i;
    // Only the first copy's header begins with the cancel prefix.
    EXPECT_EQ(lines.front() == PJL_CANCEL_PREFIX, i == 0) << i;
  }
}

// Each row marks one secret field as not convertible. The builder must then return false and leave
// no lines behind.
TEST(JobHeader, UnconvertibleSecretsFailTheHeader) {
  struct Case {
    const char* name;
    std::function<void(PjlJobParams&)> set;
  } cases[] = {
      {"password", [](PjlJobParams& p) { p.secLevel = 2; p.secID = {"i", true}; p.secPassword = {"", false}; }},
      {"secure id", [](PjlJobParams& p) { p.secLevel = 1; p.secID = {"", false}; }},
      {"account name", [](PjlJobParams& p) { p.accounting = true; p.actName = {"", false}; }},
      {"account password", [](PjlJobParams& p) { p.accounting = true; p.actPwd = {"", false}; }},
  };
  for (const Case& c : cases) {
    PjlJobParams p = BaseParams();
    // Set for every row so that the secure ID and password are consulted at all.
    p.printerFeature = PF_SECURE_PRINT;
    c.set(p);
    // Pre-filled with a dummy line, so the check below proves the builder empties the vector
    // rather than merely appending nothing.
    std::vector<PjlLine> lines{{"x", false}};
    EXPECT_FALSE(PJL_BuildStartJobType2(p, lines)) << c.name;
    EXPECT_TRUE(lines.empty()) << c.name;
  }
}

// Builds a header holding all four kinds of secret. The joined stream must contain each one; the
// text from PJL_RedactLine must contain none.
TEST(JobHeader, SecretLinesAreMarkedAndRedacted) {
  PjlJobParams p = BaseParams();
  p.printerFeature = PF_SECURE_PRINT;
  p.driverFeature |= DF_OKTAV_ATM;
  // workType 1 also emits the order lines, since the authorization and order secrets are expected
  // in the full text.
  p.workType = 1;
  p.orderAuthCode = "AUTHCODESECRET000001";
  p.orderNo = "ORDERSECRET000000001";
  p.secLevel = 2;
  p.secID = {"me", true};
  p.secPassword = {"HOLDSECRET", true};
  p.accounting = true;
  p.actName = {"acct", true};
  p.actPwd = {"ACCTSECRET", true};
  std::vector<PjlLine> lines;
  ASSERT_TRUE(PJL_BuildStartJobType2(p, lines));
  std::string redacted;
  // Redaction works line by line and relies on the marking each PjlLine carries from the builder.
  for (const PjlLine& l : lines) redacted += PJL_RedactLine(l);
  const std::string full = PJL_JoinLines(lines);
  for (const char* secret : {"AUTHCODESECRET", "ORDERSECRET", "HOLDSECRET", "ACCTSECRET"}) {
    EXPECT_NE(full.find(secret), std::string::npos) << secret;
    EXPECT_EQ(redacted.find(secret), std::string::npos) << secret;
  }
  // Redaction keeps the command and replaces only the value, here with "***".
  EXPECT_NE(redacted.find("@PJL SET HOLDKEY=***"), std::string::npos);
}

// Worked cases of the document-name rule. The folder is dropped after either '\' or '/'. A leading
// "Microsoft <app> - " is removed only up to the first separator, so "Sheet - 2.xlsx" keeps its
// own " - ". Neither a trailing "- Microsoft" nor a plain " - " triggers the cut.
TEST(JobHeader, DocumentNameRule) {
  struct Case {
    const char* in;
    std::string out;
  } cases[] = {
      {"Microsoft Word - Report.docx", "Report.docx"},
      {"C:\\docs\\Microsoft Excel - Sheet - 2.xlsx", "Sheet - 2.xlsx"},
      {"/home/ann/plan.pdf", "plan.pdf"},
      {"notes - Microsoft", "notes - Microsoft"},
      {"a - b.txt", "a - b.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(PJL_JobDocName(c.in), c.out) << c.in;
  // A 64-character name is kept whole, while a 65-character one is cut to 63.
  EXPECT_EQ(PJL_JobDocName(std::string(64, 'x')).size(), 64u);
  EXPECT_EQ(PJL_JobDocName(std::string(65, 'x')).size(), 63u);
  // The fax name takes UTF-16 input, applies the same stripping and prefixes "Fax-".
  EXPECT_EQ(PJL_FaxJobName(u"C:\\x\\Microsoft Word - Report.docx"), "Fax-Report.docx");
  // 61 copies of U+00E9 come out as "Fax-" plus 59 of them, 63 characters in total. Each one is
  // two UTF-8 bytes, so the limit counts characters, not bytes.
  EXPECT_EQ(PJL_FaxJobName(std::u16string(61, u'\u00e9')), "Fax-" + [] {
    std::string s;
    for (int i = 0; i < 59; ++i) s += "\xC3\xA9";
    return s;
  }());
}

// Measures the plain block length len with jobSize 1. It then tries job sizes just below, on and
// just above the 1536 boundary, and on 512. When jobSize + len is a multiple of 512, an alignment
// line is added. For example, if len were 100, jobSize 1436 reaches 1536 and the block grows by
// PJL_ALIGNMENT_LINE_LEN.
TEST(EndBlock, AlignmentLineExactlyOnA512Boundary) {
  PjlCloseParams c;
  c.docName = "Report.docx";
  c.pageCount = 5;
  bool aligned = true;
  // aligned starts true so the test sees the builder actually clear it.
  const std::string plain = PJL_BuildCloseJobType2(c, 1, &aligned);
  // Guards the premise that 1 + len is not itself a multiple of 512.
  ASSERT_FALSE(aligned);
  const uint32_t len = static_cast<uint32_t>(plain.size());
  for (uint32_t jobSize : {1536 - len - 1, 1536 - len, 1536 - len + 1, 512 - len}) {
    const std::string block = PJL_BuildCloseJobType2(c, jobSize, &aligned);
    const bool expect = (jobSize + len) % 512 == 0;
    EXPECT_EQ(aligned, expect) << jobSize;
    EXPECT_EQ(block.find(PJL_ALIGNMENT_LINE) != std::string::npos, expect) << jobSize;
    // With or without the extra line, the stream total must never end on a 512 multiple.
    EXPECT_NE((jobSize + block.size()) % 512, 0u) << jobSize;
    if (expect) {
      EXPECT_EQ(block.size(), len + PJL_ALIGNMENT_LINE_LEN);
      // The alignment line sits between the page-total comment and the TIMEOUT line.
      EXPECT_NE(block.find("TOTAL,5,PAGES\r\n" PJL_ALIGNMENT_LINE "@PJL SET TIMEOUT=5\r\n"), std::string::npos);
    }
  }
}

// In every row, pageCount 7 with nup 2 yields "TOTAL,3,PAGES". The EOJ line varies: a secure
// printer with secLevel 2 adds TYPE=STOREPRN, and secLevel 0 adds TYPE=PCPRN with three trailing
// spaces. DF_QX7_CHIP drops the TYPE part even for a secure job.
TEST(EndBlock, EojVariants) {
  struct Case {
    uint32_t df;
    uint16_t pf;
    uint32_t sec;
    const char* eoj;
  } cases[] = {
      {DF_GDI, 0, 0, "@PJL EOJ\r\n"},
      {DF_GDI, PF_SECURE_PRINT, 2, "@PJL EOJ TYPE=STOREPRN\r\n"},
      {DF_GDI, PF_SECURE_PRINT, 0, "@PJL EOJ TYPE=PCPRN   \r\n"},
      {DF_GDI | DF_QX7_CHIP, PF_SECURE_PRINT, 2, "@PJL EOJ\r\n"},
  };
  for (const Case& k : cases) {
    PjlCloseParams c;
    c.driverFeature = k.df;
    c.printerFeature = k.pf;
    c.secLevel = k.sec;
    c.docName = "d";
    c.pageCount = 7;
    c.nup = 2;
    // A null pointer for the alignment result is accepted.
    const std::string block = PJL_BuildCloseJobType2(c, 1, nullptr);
    EXPECT_EQ(block, std::string("\x1B" "E\x1B%-12345X@PJL\r\n@PJL COMMENT d\r\n@PJL COMMENT TOTAL,3,PAGES\r\n"
                                 "@PJL SET TIMEOUT=5\r\n") +
                         k.eoj + "\x1B%-12345X");
  }
  EXPECT_EQ(PJL_BuildCloseJobType3(), "\x1B" "E\x1B%-12345X@PJL\r\n@PJL EOJ TYPE =  PCFAX\r\n\x1B%-12345X");
}

// Fax header: the document name is stripped and prefixed "Fax-". With orientation 2, FAXRESX is
// 196 and FAXRESY is 203. Recipients appear in the order given, followed by BIDICOMM and the
// language switch.
TEST(FaxHeader, RecipientsInOrderAndConversionFailure) {
  PjlFaxParams f;
  f.docName = u"Microsoft Word - Memo.docx";
  f.faxDelay = 5;
  f.orientation = 2;
  f.faxNumbers = {{"111", true}, {"222", true}, {"333", true}};
  std::vector<PjlLine> lines;
  ASSERT_TRUE(PJL_BuildStartJobType3(f, lines));
  const std::string text = PJL_JoinLines(lines);
  EXPECT_EQ(text, std::string(PJL_CANCEL_PREFIX PJL_UEL) +
                      "@PJL\r\n@PJL JOB TYPE =PCFAX\r\n@PJL SET JOBNAME=\"Fax-Memo.docx\"\r\n@PJL SET FAXDELAY=5\r\n"
                      "@PJL SET FAXRESX=196\r\n@PJL SET FAXRESY=203\r\n@PJL SET FAXPHONE=\"111\"\r\n"
                      "@PJL SET FAXPHONE=\"222\"\r\n@PJL SET FAXPHONE=\"333\"\r\n@PJL SET BIDICOMM=OFF\r\n"
                      "@PJL ENTER LANGUAGE=CRGDI\r\n");
  // An accounting password that failed to convert fails the fax header and empties the lines.
  f.accounting = true;
  f.actName = {"a", true};
  f.actPwd = {"", false};
  EXPECT_FALSE(PJL_BuildStartJobType3(f, lines));
  EXPECT_TRUE(lines.empty());
  f.accounting = false;
  // A single unconvertible recipient among several is enough to fail the header.
  f.faxNumbers[1].ok = false;
  EXPECT_FALSE(PJL_BuildStartJobType3(f, lines));
}

// Checks the packed page header byte by byte. Rows trace the mappings. Tray 250 becomes 0, except
// with DF_QX7_CHIP | DF_A3, where it becomes 1. Collate 1 becomes 0 under that chip, while 2 and 3
// pass through. twoBit gives 2 bits per sample. twinColor gives 2 planes, or 4 with
// DF_COLOR_PRINTER. Paper index 9 becomes 37 with long paper and colour.
TEST(PageHeader, PackedFieldsAndMappings) {
  struct Case {
    uint32_t df;
    uint32_t tray;
    int32_t collate;
    bool twoBit, twin;
    uint8_t paper, trayOut, collateOut, bps, planes;
  } cases[] = {
      {DF_GDI, 1, 0, false, false, 9, 1, 0, 1, 1},
      {DF_GDI, 250, 2, true, true, 9, 0, 2, 2, 2},
      {DF_GDI | DF_QX7_CHIP | DF_A3, 250, 1, false, false, 9, 1, 0, 1, 1},
      {DF_GDI | DF_QX7_CHIP, 250, 3, false, false, 9, 0, 3, 1, 1},
      {DF_GDI | DF_LONG_PAPER | DF_COLOR_PRINTER, 4, 0, false, true, 37, 4, 0, 1, 4},
  };
  for (const Case& c : cases) {
    PageHeaderParams p;
    p.driverFeature = c.df;
    p.width = 4960;
    p.height = 7016;
    p.rawSize = 620 * 7016;
    // Chosen so that each byte differs: stored little-endian at offsets 18 to 21, the low byte 4
    // lands at 18 and the high byte 1 at 21.
    p.payloadLen = 0x01020304;
    p.blackDots = 77;
    p.paperIndex = 9;
    p.mediaCode = 8;
    p.trayCode = c.tray;
    p.collateType = c.collate;
    p.twoBit = c.twoBit;
    p.twinColor = c.twin;
    p.monoType = 1;
    p.compressMode = 3;
    GdiPageHeader h;
    PJL_PackPageHeader(p, &h);
    // Reads the raw bytes, so the test fixes the on-wire layout independently of the struct's
    // field names.
    const auto* b = reinterpret_cast<const uint8_t*>(&h);
    EXPECT_EQ(0, std::memcmp(b, "\x1B" "EGDI\0", 6));
    EXPECT_EQ(b[6] | (b[7] << 8), 4960);
    EXPECT_EQ(b[18], 4);  // N little-endian
    EXPECT_EQ(b[21], 1);
    EXPECT_EQ(b[26], c.paper);
    EXPECT_EQ(b[27], 8);
    EXPECT_EQ(b[28], c.trayOut);
    EXPECT_EQ(b[29], c.collateOut);
    EXPECT_EQ(b[30], c.bps);
    EXPECT_EQ(b[31], c.planes);
    EXPECT_EQ(b[32], 1);
    EXPECT_EQ(b[33], 3);
  }
}

// Both counters wrap modulo 2^32. Size: 0xFFFFFFFE + 3 = 0x100000001, which wraps to 1. Sum:
// 0xFFFFFF00 + (0xFF + 0x01 + 0x10 = 0x110) = 0x100000010, which wraps to 0x10.
TEST(JobCounters, SizeAndByteSumWrap) {
  uint32_t size = 0xFFFFFFFEu, sum = 0xFFFFFF00u;
  const uint8_t data[] = {0xFF, 0x01, 0x10};
  Prnt_AddToJobCounters(&size, &sum, data, 3);
  EXPECT_EQ(size, 1u);
  EXPECT_EQ(sum, 0x10u);
}

}  // namespace
