// The stream parser: units, job options, and streams that must not
// desynchronise it.
#include <gtest/gtest.h>

#include "langmon.h"
#include "lm_test.h"
#include "plat.h"

namespace lmtest {
namespace {

// The parser keeps its results in globals such as CommandState, g_pIndex and g_PageCount, so each
// test starts from LM_ResetDocumentState; no root or printer is needed.
class ParseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_Timing.parseWait = 0;
    LM_ResetDocumentState();
  }
  // TRUE means a complete unit starts the buffer; g_pIndex is then its length and CommandState its
  // kind.
  BOOL Parse(const std::string& s) {
    return LM_ParseCommandEx(reinterpret_cast<const BYTE*>(s.data()), static_cast<DWORD>(s.size()));
  }
  void ParsePJL(const std::string& s) {
    LM_ParsePJL(reinterpret_cast<const BYTE*>(s.data()), static_cast<DWORD>(s.size()));
  }
};

TEST_F(ParseTest, JobHeaderOptions) {
  struct Case {
    std::string header;
    int duplex, autoSelect, security;
    std::u16string jobName;
  } cases[] = {
      {"@PJL SET DUPLEX=ON\r\n@PJL SET JOBNAME=\"me:Doc 1\"\r\n", 1, 0, 0, u"me:Doc 1"},
      {"@PJL SET AUTOSELECT=ON\r\n@PJL SET JOBNAME=plain name\r\n@PJL X\r\n", 0, 1, 0, u"plain name"},
      {"@PJL JOB NAME=\"a\" TYPE=STOREPRN\r\n@PJL SET DUPLEX=OFF\r\n", 0, 0, 1, u""},
      {"@PJL SET AUTOSELECT=OFF\r\n@PJL SET JOBNAME=\"unterminated", 0, 0, 0, u"unterminated"},
      {"@PJL SET JOBNAME=\"caf\xe9\"\r\n", 0, 0, 0, u"caf\u00e9"},
  };
  // In the third case TYPE=STOREPRN marks a security job, and JOB NAME does not fill the driver
  // job name. In the fourth an unquoted end keeps the name up to the end of the input. In the
  // fifth byte 0xE9 becomes U+00E9.
  for (const Case& c : cases) {
    LM_ResetDocumentState();
    ParsePJL(c.header);
    EXPECT_EQ(g_IsDuplexJob, c.duplex) << c.header;
    EXPECT_EQ(AutoSelect, c.autoSelect) << c.header;
    EXPECT_EQ(SecurityJob, c.security) << c.header;
    EXPECT_EQ(std::u16string(DriverJobName), c.jobName) << c.header;
  }
  // A name is cut at 259 bytes.
  LM_ResetDocumentState();
  ParsePJL("@PJL SET JOBNAME=\"" + std::string(400, 'n') + "\"\r\n");
  EXPECT_EQ(std::u16string(DriverJobName).size(), 259u);
}

TEST_F(ParseTest, CutsTheStreamIntoUnits) {
  std::string header = "junk before " + JobHeader("@PJL SET DUPLEX=ON\r\n");
  std::string page = Page(1000, 9, 2, 7);
  std::string end = JobEnd("My GDI document");
  std::string stream = header + page + end;

  ASSERT_TRUE(Parse(stream));
  EXPECT_EQ(CommandState, static_cast<DWORD>(START_JOB_CMD));
  // The "junk before " bytes are counted in the header unit rather than dropped.
  EXPECT_EQ(g_pIndex, header.size());  // stray bytes go with the unit
  EXPECT_EQ(g_IsDuplexJob, 1);

  // A page whose data are incomplete waits, whatever follows in its data.
  std::string rest = page + end;
  // 34 bytes is the page header alone, and one byte short of the payload also waits; only the full
  // page is a unit, with g_pIndex equal to its size even though the job end follows.
  EXPECT_FALSE(Parse(rest.substr(0, 34)));
  EXPECT_FALSE(Parse(rest.substr(0, page.size() - 1)));
  ASSERT_TRUE(Parse(rest));
  EXPECT_EQ(CommandState, static_cast<DWORD>(RASTER_IMAGE_CMD));
  EXPECT_EQ(g_pIndex, page.size());
  EXPECT_EQ(g_PageDataLen, page.size());
  EXPECT_EQ(g_PaperId, 9);
  EXPECT_EQ(g_CurTray, 2);
  EXPECT_EQ(g_PageCount, 1u);

  // "GDI" in the document name of the job end is not a page.
  ASSERT_TRUE(Parse(end));
  EXPECT_EQ(CommandState, static_cast<DWORD>(END_JOB_CMD));
  EXPECT_EQ(g_pIndex, end.size());
  // The flags accumulate over the three calls, one bit per kind of unit seen.
  EXPECT_EQ(StreamFlags, LM_SEEN_JOB_HEADER | LM_SEEN_PAGE | LM_SEEN_JOB_END);
}

TEST_F(ParseTest, SecondJobHeaderIsNotANewStart) {
  ASSERT_TRUE(Parse(JobHeader()));
  std::string again = "@PJL ENTER LANGUAGE=CRGDI\r\n";
  // After a job header, a lone ENTER LANGUAGE line is no unit; it is carried into the following
  // page, as the next g_pIndex shows.
  EXPECT_FALSE(Parse(again));
  std::string page = Page(100);
  ASSERT_TRUE(Parse(again + page));
  EXPECT_EQ(CommandState, static_cast<DWORD>(RASTER_IMAGE_CMD));
  EXPECT_EQ(g_pIndex, again.size() + page.size());
}

TEST_F(ParseTest, EncryptedPagesKeepTheParserAligned) {
  std::string header = JobHeader("@PJL SET ENCRYPTION = SSL\r\n");
  ASSERT_TRUE(Parse(header));
  EXPECT_EQ(EncryptedJob, 1);
  // Cipher text is longer than N (padding); the unit is cut by its own length.
  std::string page1 = Page(1000, 9, 1, 3, 1008);
  std::string page2 = Page(500, 9, 1, 4, 512);
  ASSERT_TRUE(Parse(page1 + page2));
  EXPECT_EQ(g_pIndex, page1.size());
  ASSERT_TRUE(Parse(page2 + JobEnd()));
  EXPECT_EQ(g_pIndex, page2.size());
  EXPECT_EQ(g_PageCount, 2u);
}

TEST_F(ParseTest, CapabilityRequestIsItsOwnUnit) {
  std::string request = CapabilityRequest();
  ASSERT_TRUE(Parse(request));
  EXPECT_EQ(CommandState, static_cast<DWORD>(Capability_CMD));
  EXPECT_EQ(g_pIndex, 42u);
}

TEST_F(ParseTest, PageLengthBeyondThe32BitRangeDoesNotWrap) {
  ASSERT_TRUE(Parse(JobHeader()));
  std::string page = Page(16);
  // Bytes 18 to 21 are the little-endian N: 2 for ESC E, 4 for "GDI\0", then width, height and
  // size of 4 bytes each. Adding 34 to 0xFFFFFFFF in 32 bits would give 33, so the parser must
  // keep waiting rather than cut a short unit.
  page[18] = page[19] = page[20] = page[21] = '\xff';  // N = 4 GiB - 1
  EXPECT_FALSE(Parse(page + JobEnd()));
}

}  // namespace
}  // namespace lmtest
