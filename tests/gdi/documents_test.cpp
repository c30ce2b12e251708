// Documents drawn on a printer device context (through the test driver):
// drawing scripts, images and PDF files, and how bad files fail.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>

#include <jpeglib.h>
#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include "doc.h"
#include "gdi_test.h"

namespace {

class DocumentTest : public GdiTest {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    std::string path = root_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string Sample(const char* name) { return std::string(SAMPLES_DIR) + "/" + name; }

  // Draws a file as a document; on failure the document is aborted, as
  // `spool print` does.
  bool Print(const std::string& path, doc::Failure* failure, int* pages) {
    // Each call opens its own context and ends or aborts its own document, so a failing case
    // cannot leave a document open for the next one.
    HDC dc = CreatePrinterDC();
    EXPECT_NE(dc, nullptr);
    DOCINFOW di = {sizeof di, u"doc", nullptr, nullptr, 0};
    EXPECT_GT(StartDocW(dc, &di), 0);
    *pages = 0;
    // The callback gets the opaque pointer back and bumps the int behind it once per page the
    // drawing code reports, so *pages counts pages from zero for each call.
    bool ok = doc::DrawDocument(
        dc, path, failure, [](int, void* ctx) { ++*static_cast<int*>(ctx); }, pages);
    // Only a successful document is ended; a failed one is aborted, which is what leaves no job
    // behind for the JobCount checks.
    if (ok) EXPECT_GT(EndDoc(dc), 0);
    else EXPECT_GT(AbortDoc(dc), 0);
    DeleteDC(dc);
    return ok;
  }
  DWORD JobCount() {
    DWORD needed = 0, count = 0;
    // The first call only learns the size; the buffer gets one spare byte so it is not empty when
    // there are no jobs and needed stays zero.
    EnumJobsW(Printer(), 0, 100, 1, nullptr, 0, &needed, &count);
    std::vector<BYTE> buf(needed + 1);
    EXPECT_TRUE(EnumJobsW(Printer(), 0, 100, 1, buf.data(), needed, &needed, &count));
    return count;
  }
  // `spool print` in a child process; returns its exit code and stderr.
  int SpoolPrint(const std::string& file, std::string* err) {
    const std::string errFile = root_ + "/stderr.txt";
    // The child runs the spool executable against the same root_, so its job lands in the queue
    // JobCount reads.
    pid_t pid = fork();
    if (pid == 0) {
      // Only stderr is kept, in a file the parent reads after the child ends; stdout goes nowhere.
      FILE* e = freopen(errFile.c_str(), "w", stderr);
      FILE* o = freopen("/dev/null", "w", stdout);
      (void)e, (void)o;
      execl(SPOOL_EXE, SPOOL_EXE, "--root", root_.c_str(), "print", "--printer", "Test Printer", "--hold",
            file.c_str(), static_cast<char*>(nullptr));
      // Reached only when execl fails; _exit skips the copied process's atexit handlers and stdio
      // buffers, and 127 marks the failed start.
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    *err = ReadFile(errFile);
    // A child ended by a signal yields -1, which no expected exit code equals.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(DocumentTest, ScriptsDrawTheirPagesOrNameTheBadLine) {
  // The scripts name this 2 x 2 bitmap without a directory; it sits in root_ beside them.
  Write("dot.pbm", "P1\n2 2\n1 0\n0 1\n");
  struct Case {
    const char* script;
    bool ok;
    int pages;
    int failPage, failLine;
    const char* message;
  };
  const Case cases[] = {
      {"# every primitive\npen 6 0 0 0 dash\nbrush hatch cross 255 0 0\nrect 0 0 600 600\nellipse 10 10 500 500\n"
       "polygon 0 0 100 0 50 90\npolyline 0 0 10 10 20 0\nmoveto 5 5\nlineto 500 5\n"
       "brush pattern 55AA55AA55AA55AA\npatblt 0 0 300 300 patinvert\nfont \"Liberation Sans\" 60 700 1 450\n"
       "textcolor 0 0 255\nbkmode opaque\ntext 10 10 \"Hi \\\"there\\\"\"\nimage 0 0 300 300 dot.pbm\n"
       "blt 300 300 200 200 dot.pbm srcinvert\nrop2 xorpen\nfillmode winding\nbrush null\nrect 1 1 2 2\n",
       true, 1, 0, 0, ""},
      {"page\nrect 0 0 10 10\npage\n\npage\n", true, 3, 0, 0, ""},
      {"text 0 0 \"implicit first page\"\n", true, 1, 0, 0, ""},
      {"page\nrect 0 0 10 10\npage\nfrobnicate 1 2\n", false, 0, 2, 4, "unknown command 'frobnicate'"},
      {"pen 1 0 0\n", false, 0, 1, 1, "'pen' takes"},
      {"brush pattern 12345\n", false, 0, 1, 1, "16 hexadecimal digits"},
      {"text 1 2 \"open\n", false, 0, 1, 1, "unterminated string"},
      {"rect 0 0 x 10\n", false, 0, 1, 1, "'x' is not a number"},
      {"page\nimage 0 0 100 100 missing.png\n", false, 0, 1, 2, "image missing.png"},
      {"# nothing\n", false, 0, 0, 0, "draws nothing"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    // Each script gets its own file name, so failure.file can be compared with the path of exactly
    // this case.
    const std::string path = Write("s" + std::to_string(n++) + ".bws", c.script);
    doc::Failure failure;
    int pages = 0;
    EXPECT_EQ(Print(path, &failure, &pages), c.ok) << failure.Text();
    if (c.ok) {
      EXPECT_EQ(pages, c.pages);
    } else {
      EXPECT_EQ(failure.file, path);
      EXPECT_EQ(failure.page, c.failPage);
      EXPECT_EQ(failure.line, c.failLine);
      EXPECT_NE(failure.what.find(c.message), std::string::npos) << failure.what;
    }
  }
  // The first three scripts succeed and end their documents; the seven failures are aborted, so
  // three jobs remain.
  EXPECT_EQ(JobCount(), 3u);  // only the good scripts left jobs
}

// Writes a small grey JPEG of w x h; `keep` bytes of it (all when 0).
std::string MakeJpeg(int w, int h, size_t keep) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // jpeg_mem_dest allocates the output buffer and sets size when compression finishes; the buffer
  // is released with free after the compressor is destroyed.
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = w;
  c.image_height = h;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<unsigned char> row(w * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w * 3; ++x) row[x] = static_cast<unsigned char>((x * 7 + y * 13) & 0xFF);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  // keep is capped at the real size, so asking for more than the file holds returns it whole.
  std::string bytes(reinterpret_cast<char*>(out), keep ? std::min<size_t>(keep, size) : size);
  jpeg_destroy_compress(&c);
  free(out);
  return bytes;
}

TEST_F(DocumentTest, ImagesPrintAndDamagedOnesFailCleanly) {
  const std::string png = ReadFile(Sample("photo.png"));
  // The sample must have some size so that its first half is cut inside the image data.
  ASSERT_GT(png.size(), 1000u);
  const std::string jpeg = MakeJpeg(64, 48, 0);
  struct Case {
    std::string name, bytes;
    bool ok;
    const char* message;
  };
  // Worked sizes: the 3 x 2 PGM carries its six pixel bytes; the 30 x 20 PPM needs 1800 pixel
  // bytes and holds 3; the 70000 x 70000 bitmap would be 4.9 billion pixels.
  const Case cases[] = {
      {"photo.png", png, true, ""},
      {"half.png", png.substr(0, png.size() / 2), false, "PNG"},
      {"photo.jpg", jpeg, true, ""},
      {"half.jpg", jpeg.substr(0, jpeg.size() / 2), false, "truncated JPEG"},
      {"grey.pgm", "P5\n3 2\n255\n\x10\x20\x30\x40\x50\x60", true, ""},
      {"cut.ppm", "P6\n30 20\n255\nabc", false, "truncated"},
      {"huge.pbm", "P4\n70000 70000\n", false, "too large"},
      {"noise.png", "\x89PNG\r\n\x1a\nnot really", false, "PNG"},
      {"mystery.xyz", "hello", false, "unknown document kind"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    doc::Failure failure;
    int pages = 0;
    EXPECT_EQ(Print(Write(c.name, c.bytes), &failure, &pages), c.ok) << failure.Text();
    if (c.ok) EXPECT_EQ(pages, 1);
    else EXPECT_NE(failure.what.find(c.message), std::string::npos) << failure.what;
  }
  // Three of the nine cases succeed (photo.png, photo.jpg and grey.pgm), so three jobs remain.
  EXPECT_EQ(JobCount(), 3u);
  doc::Failure failure;
  int pages = 0;
  // A path that does not exist fails with its own message.
  EXPECT_FALSE(Print(root_ + "/does-not-exist.png", &failure, &pages));
  EXPECT_NE(failure.what.find("cannot open"), std::string::npos);
}

// A PDF whose user password is not empty: readers cannot open it.
std::string LockedPdf() {
  // Builds a four-object PDF whose trailer names an Encrypt dictionary, so a reader must pass a
  // password check before it can read the page.
  std::string o(64, 'a'), u(64, 'b');
  std::string body = "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                     "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                     "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >> endobj\n"
                     "4 0 obj << /Filter /Standard /V 1 /R 2 /O <" + o + "> /U <" + u + "> /P -44 >> endobj\n";
  std::vector<size_t> offsets;
  size_t pos = 0;
  // Records each object's byte offset for the cross-reference table, searching onward from the
  // previous object.
  for (int i = 1; i <= 4; ++i) {
    pos = body.find(std::to_string(i) + " 0 obj", pos);
    offsets.push_back(pos);
  }
  const size_t xref = body.size();
  // The table has five entries: the free object 0 and objects 1 to 4.
  body += "xref\n0 5\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char line[32];
    // Each entry is 20 bytes: ten offset digits, a space, five generation digits, a space, the
    // type letter, a space and the newline.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    body += line;
  }
  // startxref gives the byte offset of the xref keyword, taken before the table was appended.
  body += "trailer << /Size 5 /Root 1 0 R /Encrypt 4 0 R /ID [<0123456789abcdef0123456789abcdef>"
          " <0123456789abcdef0123456789abcdef>] >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return body;
}

TEST_F(DocumentTest, PdfPagesPrintAndBadPdfsFailWithoutAJob) {
  doc::Failure failure;
  int pages = 0;
  ASSERT_TRUE(Print(Sample("sample.pdf"), &failure, &pages)) << failure.Text();
  EXPECT_EQ(pages, 2);
  const std::string pdf = ReadFile(Sample("sample.pdf"));
  struct Case {
    std::string name, bytes;
    const char* message;
  };
  const Case cases[] = {
      {"cut.pdf", pdf.substr(0, 900), "PDF"},
      {"junk.pdf", "%PDF-1.7\nthis is not a PDF at all\n", "PDF"},
      {"locked.pdf", LockedPdf(), "password"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Print resets pages for each case, and the message is checked right after each call.
    EXPECT_FALSE(Print(Write(c.name, c.bytes), &failure, &pages));
    EXPECT_NE(failure.what.find(c.message), std::string::npos) << failure.what;
  }
  // Only the sample printed at the start of the test left a job.
  EXPECT_EQ(JobCount(), 1u);
}

// Strips of any height give the page drawn from one strip.
TEST_F(DocumentTest, PdfStripsJoinWithoutSeams) {
  std::vector<BYTE> reference;
  // 64 << 20 is 67108864, the size meant to draw the page in one strip; its page becomes the
  // reference the 9000 strip must match byte for byte.
  for (size_t strip : {size_t(64) << 20, size_t(9000)}) {
    SCOPED_TRACE(strip);
    HDC dc = CreatePrinterDC();
    ASSERT_NE(dc, nullptr);
    DOCINFOW di = {sizeof di, u"pdf", nullptr, nullptr, 0};
    ASSERT_GT(StartDocW(dc, &di), 0);
    doc::Failure failure;
    ASSERT_TRUE(doc::DrawPdf(dc, Sample("sample.pdf"), &failure, nullptr, nullptr, strip)) << failure.Text();
    EndDoc(dc);
    DeleteDC(dc);
    // LastPage holds the last page the driver produced, here the second of the sample's two.
    std::vector<BYTE> page = LastPage();  // page 2
    if (reference.empty()) {
      reference = page;
      DumpLastPage("pdf-page2");
      size_t ink = 0;
      // Counts bytes darker than 128 so the equality below is not between two blank pages.
      for (BYTE b : page) ink += b < 128;
      EXPECT_GT(ink, 1000u);
    } else {
      EXPECT_EQ(page, reference);
    }
  }
}

// A one-page PDF of the given size in points with the content stream.
std::string OnePagePdf(int w, int h, const std::string& content) {
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  // Objects are numbered by order: after the push, offsets.size() is the number of the object
  // being written, so the catalog is 1 and the content stream 4, as the bodies reference them.
  auto object = [&](const std::string& body) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  object("<< /Type /Catalog /Pages 2 0 R >>");
  object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(w) + " " + std::to_string(h) +
         "] /Contents 4 0 R >>");
  // /Length is the exact byte count of the content, so empty content gives /Length 0.
  object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  const size_t xref = pdf.size();
  // One more entry than objects, for the free object 0.
  pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char line[32];
    snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// The printed page is the PDF page as poppler draws it, centred on the
// paper, whatever the strip height: marks at the page edges, lone pixels,
// near-white colours and rows of ink near and far from each other all
// arrive, and the rest stays paper white. A blank page draws nothing.
TEST_F(DocumentTest, PdfPagesArriveWholeAndBlankPagesDrawNothing) {
  // At 72 dots per inch one point is one device pixel, so the 200 x 150 point page is 200 x 150
  // pixels and matches poppler's 72 dpi render below.
  SetDword(u"TestDpi", 72);  // one point, one pixel
  const int w = 200, h = 150;
  const std::string content =
      "0 0 0 rg 0 140 30 10 re f\n"          // top left corner
      "1 0 0 rg 190 0 10 5 re f\n"           // bottom right corner
      "0 0 1 rg 60 100 1 1 re f\n"           // one pixel
      "1 1 0.996 rg 100 60 40 2 re f\n"      // near white
      "0 0.5 0 rg 20 70 50 3 re f 25 80 40 1 re f 30 20 5 5 re f\n"  // rows close together, one far away
      "0.2 0.2 0.2 rg 0 30 200 1 re f\n";    // a full-width line
  const std::string path = Write("marks.pdf", OnePagePdf(w, h, content));

  std::unique_ptr<poppler::document> pdf(poppler::document::load_from_file(path));
  ASSERT_TRUE(pdf);
  std::unique_ptr<poppler::page> page(pdf->create_page(0));
  poppler::page_renderer renderer;
  // BGR bytes on white paper come in the same order as the driver's page image, so rows can be
  // copied straight into the expected page.
  renderer.set_image_format(poppler::image::format_bgr24);
  renderer.set_paper_color(0xFFFFFFFFu);
  poppler::image image = renderer.render_page(page.get(), 72, 72);
  ASSERT_TRUE(image.is_valid());
  ASSERT_EQ(image.width(), w);
  ASSERT_EQ(image.height(), h);

  // Strip sizes from one strip for the whole page down to 600, plus 4205, which is not a multiple
  // of 600.
  for (size_t strip : {size_t(64) << 20, size_t(9000), size_t(600), size_t(600 * 7 + 5)}) {
    SCOPED_TRACE(strip);
    HDC dc = CreatePrinterDC();
    ASSERT_NE(dc, nullptr);
    const int pageW = GetDeviceCaps(dc, HORZRES), pageH = GetDeviceCaps(dc, VERTRES);
    // Centring on the paper and subtracting the drawable area's offset into the paper gives the
    // position in device coordinates.
    const int left = (GetDeviceCaps(dc, PHYSICALWIDTH) - w) / 2 - GetDeviceCaps(dc, PHYSICALOFFSETX);
    const int top = (GetDeviceCaps(dc, PHYSICALHEIGHT) - h) / 2 - GetDeviceCaps(dc, PHYSICALOFFSETY);
    // The centred page must fall inside the drawable area, or the expected image below could not
    // be built.
    ASSERT_TRUE(left >= 0 && top >= 0 && left + w <= pageW && top + h <= pageH);
    DOCINFOW di = {sizeof di, u"pdf", nullptr, nullptr, 0};
    ASSERT_GT(StartDocW(dc, &di), 0);
    doc::Failure failure;
    ASSERT_TRUE(doc::DrawPdf(dc, path, &failure, nullptr, nullptr, strip)) << failure.Text();
    EndDoc(dc);
    DeleteDC(dc);
    std::vector<BYTE> expected(static_cast<size_t>(pageW) * 3 * pageH, 0xFF);
    for (int y = 0; y < h; ++y)
      std::memcpy(expected.data() + (static_cast<size_t>(top + y) * pageW + left) * 3,
                  image.const_data() + static_cast<size_t>(image.bytes_per_row()) * y, static_cast<size_t>(w) * 3);
    ASSERT_EQ(LastPage(), expected);
  }

  // Clearing the log makes the counts below refer only to the blank document.
  ClearDriverLog();
  HDC dc = CreatePrinterDC();
  ASSERT_NE(dc, nullptr);
  DOCINFOW di = {sizeof di, u"blank", nullptr, nullptr, 0};
  ASSERT_GT(StartDocW(dc, &di), 0);
  doc::Failure failure;
  // No strip size is passed, so DrawPdf uses its default.
  ASSERT_TRUE(doc::DrawPdf(dc, Write("blank.pdf", OnePagePdf(w, h, "")), &failure, nullptr, nullptr))
      << failure.Text();
  EndDoc(dc);
  DeleteDC(dc);
  const std::vector<BYTE> page1 = LastPage();
  EXPECT_TRUE(std::all_of(page1.begin(), page1.end(), [](BYTE b) { return b == 0xFF; }));
  // One page is written, yet no bit-block or stretch call reaches the driver: an empty content
  // stream draws nothing, not even white.
  EXPECT_EQ(LogLines("page written=1").size(), 1u);
  EXPECT_TRUE(LogLines("DrvBitBlt").empty());
  EXPECT_TRUE(LogLines("DrvStretchBlt").empty());
}

TEST_F(DocumentTest, SpoolPrintReportsTheFileAndPageAndLeavesNoJob) {
  std::string err;
  // frobnicate is the script's third line and lies in its first page.
  EXPECT_EQ(SpoolPrint(Write("bad.bws", "page\nrect 0 0 10 10\nfrobnicate\n"), &err), 1);
  EXPECT_NE(err.find("bad.bws: page 1, line 3: unknown command 'frobnicate'"), std::string::npos) << err;
  EXPECT_EQ(SpoolPrint(Write("cut.pdf", ReadFile(Sample("sample.pdf")).substr(0, 700)), &err), 1);
  EXPECT_NE(err.find("cut.pdf"), std::string::npos) << err;
  // Neither failed run left a job; the good one below leaves exactly one.
  EXPECT_EQ(JobCount(), 0u);
  EXPECT_EQ(SpoolPrint(Write("ok.bws", "rect 0 0 100 100\n"), &err), 0) << err;
  EXPECT_EQ(JobCount(), 1u);
}

}  // namespace
