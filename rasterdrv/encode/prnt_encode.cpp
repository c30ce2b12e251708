// Page data encoding of one page work slot: turns the finished raster of a
// PageJob into its framed printer-stream page (or a software-spool record).
#include <chrono>
#include <cstring>
#include <vector>

#include "dbglog.h"
#include "drv.h"
#include "encode.h"
#include "misc.h"
#include "stream.h"
#include "stream_writer.h"

namespace {
using Clock = std::chrono::steady_clock;

// Measures with the steady clock, so a change of the system time cannot make a timing go negative;
// returns seconds as a double for the "%f" log lines.
double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The single test for two-bit output. Prnt_WriteOneBandData uses it to expand the raster, and
// PJL_WritePageHeaderType2 uses it for the header flag, so the two always agree. All three
// conditions must hold: the PF_TWO_BIT feature, a 1200 print quality and Fallback1200 equal to 1.
bool IsTwoBit(const PageJob* job) {
  return (job->PrinterFeature & PF_TWO_BIT) && job->dmPrintQuality == 1200 && job->Fallback1200 == 1;
}

// A printer-data string of plain ASCII, read without going through the
// logging helpers (the value is key material).
std::string ReadAsciiSetting(HANDLE hPrinter, const char16_t* name, const char* fallback) {
  // With no printer handle there is nothing to query, so the caller's fallback is returned
  // unchanged.
  if (hPrinter == nullptr) return fallback;
  WCHAR buf[64] = {};
  DWORD type = 0, needed = 0;
  // The size passed is one WCHAR short of the buffer, so the last character stays zero and the
  // copy loop below always finds a terminator. A failed read, a non-string type or an empty value
  // all give the fallback.
  if (GetPrinterDataW(hPrinter, const_cast<LPWSTR>(reinterpret_cast<LPCWSTR>(name)), &type,
                      reinterpret_cast<LPBYTE>(buf), sizeof(buf) - sizeof(WCHAR), &needed) != ERROR_SUCCESS ||
      type != REG_SZ || buf[0] == 0) {
    return fallback;
  }
  std::string out;
  for (const WCHAR* p = buf; *p; ++p) {
    // Any character outside printable ASCII (0x20 to 0x7E) rejects the whole value and returns the
    // fallback, rather than a shortened or narrowed copy of it.
    if (*p > 0x7E || *p < 0x20) return fallback;
    out += static_cast<char>(*p);
  }
  return out;
}

// Stores v least-significant byte first. For example, 0x01020304 becomes the bytes 04 03 02 01.
void PutLE32(BYTE* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

// A process-wide hook, set only through Prnt_SetEncodeHook. Every page passes through it, with
// g_EncodeContext handed over unchanged.
PRNT_ENCODE_HOOK g_EncodeHook = nullptr;
void* g_EncodeContext = nullptr;
}  // namespace

// Replaces the hook and its context together. Passing a null hook turns the call off in
// Prnt_WriteOneBandData.
void Prnt_SetEncodeHook(PRNT_ENCODE_HOOK hook, void* context) {
  g_EncodeHook = hook;
  g_EncodeContext = context;
}

// Builds a 256-entry byte map for the job's resolution and rewrites every raster byte in place
// through it, padding bytes included. Elapsed time is logged only.
void Prnt_SimulateTonerSaving_new(PageJob* job) {
  DBG_Scope scope("Prnt_SimulateTonerSaving_new");
  const auto start = Clock::now();
  uint8_t table[256];
  Prnt_BuildTonerSaveTable(job->resolutionID, table);
  // The row count is widened to size_t before the multiply, so a large page does not overflow a
  // 32-bit product.
  Prnt_ApplyByteTable(job->fmBits, static_cast<size_t>(job->fmWidthBytes) * job->fmHeight, table);
  DBG_Msg(DBG_INFO, "toner saving using %f second", Seconds(start));
}

// Returns 0 at once when debug logging is off. Otherwise it always returns 1, even on a bad
// raster. It logs the four corner bytes and, when the DummyPattern printer value is non-zero, sets
// each of them to 0xFF.
int Prnt_AddDataPattern(PageJob* job) {
  if (!DBG_Enabled()) return 0;
  DBG_Scope scope("Prnt_AddDataPattern");
  const DWORD pattern = MISC_GetPrinterDataDWORD(job->hPrinter, u"DummyPattern", 0);
  // Counts only the bytes that hold pixels, rounded down, so row padding is left alone. For
  // example, an fmWidth of 4960 gives 620 bytes.
  const DWORD line = job->fmWidth / 8;
  if (job->fmBits == nullptr || line == 0 || job->fmHeight == 0) {
    DBG_Msg(DBG_ERROR, " API_WRONG_PARAMETER");
    return 1;
  }
  // The byte offset at which the last row starts. For example, with fmHeight 7016 and fmWidthBytes
  // 624, this is 7015 × 624.
  const size_t last = static_cast<size_t>(job->fmHeight - 1) * job->fmWidthBytes;
  // In order: the first and last pixel byte of the first row, then the first and last pixel byte
  // of the last row.
  BYTE* corners[4] = {job->fmBits, job->fmBits + line - 1, job->fmBits + last, job->fmBits + last + line - 1};
  DBG_Msg(DBG_INFO, "corners %02x %02x %02x %02x", *corners[0], *corners[1], *corners[2], *corners[3]);
  if (pattern != 0) {
    for (BYTE* c : corners) *c = 0xFF;
  }
  return 1;
}

// Copies the job's fields into PageHeaderParams, packs them and copies the packed GdiPageHeader
// bytes to the start of buffer. The caller must supply at least sizeof(GdiPageHeader) bytes. The
// function always returns 1.
int PJL_WritePageHeaderType2(PageJob* job, BYTE* buffer, DWORD* length) {
  PageHeaderParams p;
  p.driverFeature = job->DriverFeature;
  p.width = job->fmWidth;
  p.height = job->fmHeight;
  // Uses fmWidthBytes as it stands at call time. After a two-bit expansion this is still the
  // doubled line size, while fmWidth has already been halved back.
  p.rawSize = job->fmWidthBytes * job->fmHeight;
  // job->N is the payload length taken before any encryption.
  p.payloadLen = job->N;
  p.blackDots = job->BlackDots;
  p.paperIndex = job->curPaper;
  p.mediaCode = job->MediaCode;
  p.trayCode = job->TrayCode;
  p.collateType = job->CollateType;
  p.twoBit = IsTwoBit(job);
  p.twinColor = job->TwinColorEnable != 0;
  p.monoType = job->MonoType;
  p.compressMode = job->compressMode;
  GdiPageHeader header;
  PJL_PackPageHeader(p, &header);
  std::memcpy(buffer, &header, sizeof header);
  *length = sizeof header;
  return 1;
}

// Neither the job nor the offset is used; the trailer length is always 0. The caller still adds
// trailerLen to the page size.
int Prnt_EndPage(PageJob*, DWORD, DWORD* length) {
  *length = 0;  // neither variant has a page trailer
  return 1;
}

// Collects the compression settings, lets Prnt_BuildPayload fill payload and the check value, and
// adds the elapsed time to *timeAcc when one is given. Returns the payload size, or 0 when
// building fails.
int Prnt_OutputCompression(PageJob* job, std::vector<uint8_t>& payload, uint32_t* checkValue, float* timeAcc) {
  const auto start = Clock::now();
  PayloadParams p;
  p.compressMode = job->compressMode;
  p.qx7 = (job->DriverFeature & DF_QX7_CHIP) != 0;
  p.jbigOrder = job->JBig_order;
  p.jbigOptions = job->JBig_options;
  // Every mode other than COMPRESS_NONE is logged as COMPRESS_JBIG, including the check variants.
  DBG_Msg(DBG_INFO, "%s", job->compressMode == COMPRESS_NONE ? "COMPRESS_NONE" : "COMPRESS_JBIG");
  const bool ok = Prnt_BuildPayload(job->fmBits, job->fmWidth, job->fmWidthBytes, job->fmHeight, p, payload,
                                    checkValue);
  const double secs = Seconds(start);
  if (timeAcc != nullptr) *timeAcc += static_cast<float>(secs);
  DBG_Msg(DBG_INFO, "compress using %f second", secs);
  return ok ? static_cast<int>(payload.size()) : 0;
}

// Runs one page through toner saving, the optional corner pattern, the black-dot count and the
// hook. It then expands two-bit pages, compresses, optionally encrypts, and finally writes a spool
// record or replaces fmBits with the framed page. Returns 1 and sets PAGE_FLAG_READY on success,
// and 0 on any failure.
int Prnt_WriteOneBandData(PageJob* job, DWORD pageIndex, float* timeAccumulator) {
  DBG_Scope scope("Prnt_WriteOneBandData");
  if (job == nullptr || job->fmBits == nullptr || job->fmWidthBytes == 0 || job->fmHeight == 0) {
    DBG_Msg(DBG_ERROR, "no data to send!");
    return 0;
  }
  // This is the size of the raster as rendered, before any two-bit expansion. Toner saving, the
  // dot count and the expansion input all use it.
  const size_t rasterSize = static_cast<size_t>(job->fmWidthBytes) * job->fmHeight;

  // Toner saving runs first, so the black-dot count and the compressed data both reflect the
  // thinned raster.
  if ((job->PrinterFeature & PF_HOST_TONER_SAVE) && job->TonerSaving) {
    DBG_Msg(DBG_INFO, "apply toner saving");
    Prnt_SimulateTonerSaving_new(job);
  }
  const bool withCheck = job->compressMode == COMPRESS_JBIG_CHK || job->compressMode == COMPRESS_JBIG_BIH_CHK;
  // The corner pattern is added only for check-carrying modes on the DF_QX7_CHIP, and only does
  // anything when debug logging is on.
  if (withCheck && (job->DriverFeature & DF_QX7_CHIP)) Prnt_AddDataPattern(job);
  // Dots are counted on the one-bit raster before expansion, and the count goes into both the page
  // header and the spool record.
  job->BlackDots = Prnt_CountBlackDots(job->fmBits, rasterSize);
  DBG_Msg(DBG_INFO, "Black dot = %u", job->BlackDots);
  // The hook sees the raster after toner saving and the pattern, but before two-bit expansion and
  // compression.
  if (g_EncodeHook) g_EncodeHook(job, g_EncodeContext);
  const bool twoBit = IsTwoBit(job);

  std::vector<uint8_t> payload;
  // A blank page sends a fixed two-byte marker in place of compressed data. The raster is neither
  // expanded nor compressed, but the marker is still encrypted when encryption is on.
  if (job->DrvBlank) {
    payload.assign(BLANK_PAGE_MARKER, BLANK_PAGE_MARKER + 2);
  } else {
    if (twoBit) {
      // The new buffer is twice the raster size, because each one-bit pixel becomes two bits. The
      // job's GlobalAlloc'd raster is freed and the wider one takes its place.
      auto* wide = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, rasterSize * 2));
      if (wide == nullptr) {
        DBG_Msg(DBG_ERROR, "lock outcmdBufHdl Fail!");
        return 0;
      }
      Prnt_ExpandTwoBit(job->fmBits, rasterSize, wide);
      GlobalFree(job->fmBits);
      job->fmBits = wide;
      job->fmWidth *= 2;
      job->fmWidthBytes *= 2;  // each line, padding included, doubles
      job->size = job->fmWidthBytes * job->fmHeight;
    }
    uint32_t check = 0;
    const int length = Prnt_OutputCompression(job, payload, &check, timeAccumulator);
    if (withCheck) DBG_Msg(DBG_INFO, "checksum = %u", check);
    // fmWidthBytes and size keep their doubled values.
    if (twoBit) job->fmWidth /= 2;  // the page header carries the pixel width
    if (length <= 0) {
      DBG_Msg(DBG_ERROR, "no data to send!");
      return 0;
    }
    // This only logs; the payload is not changed here.
    if (job->compressMode == COMPRESS_JBIG || job->compressMode == COMPRESS_JBIG_CHK) {
      DBG_Msg(DBG_INFO, "Remove jbig header");
    }
  }

  // N keeps the pre-encryption length. The header's payloadLen and spool offset 16 carry N, while
  // spool offset 20 carries the length actually written.
  job->N = static_cast<DWORD>(payload.size());
  if (job->PrinterFeature & PF_ENCRYPTION) {
    // The key and IV are read from printer data for every page. A value that is missing or not
    // printable ASCII falls back to the built-in default.
    const std::string key = ReadAsciiSetting(job->hPrinter, AES_KEY_VALUE_NAME, g_AesKeyDefaults.key);
    const std::string iv = ReadAsciiSetting(job->hPrinter, AES_IV_VALUE_NAME, g_AesKeyDefaults.iv);
    const int rc = Prnt_EncryptPayload(payload, key.c_str(), iv.c_str());
    if (rc != AES_OK) {
      // An empty cipher text would print nothing and look like success.
      DBG_Msg(DBG_ERROR, "EncryptionAES fail, rc = %d", rc);
      return 0;
    }
    DBG_Msg(DBG_INFO, "out AES data len = %u", static_cast<unsigned>(payload.size() - 4));
  }
  // This is checked after encryption, so an empty result from any path fails the page instead of
  // sending nothing.
  if (payload.empty()) {
    DBG_Msg(DBG_ERROR, "no data to send!");
    return 0;
  }

  if (job->fMySpool) {
    // A 30-byte little-endian record. It holds the pixel width at 0, the height at 4, zeros at 8
    // to 11, black dots at 12, N at 16, the stored payload size at 20, curPaper at 24, and the low
    // 16 bits of FirstPageOri at 28 and 29.
    BYTE header[30] = {};
    PutLE32(header + 0, job->fmWidth);
    PutLE32(header + 4, job->fmHeight);
    PutLE32(header + 12, job->BlackDots);
    PutLE32(header + 16, job->N);
    PutLE32(header + 20, static_cast<uint32_t>(payload.size()));
    PutLE32(header + 24, job->curPaper);
    header[28] = static_cast<BYTE>(job->FirstPageOri & 0xFF);
    header[29] = static_cast<BYTE>((job->FirstPageOri >> 8) & 0xFF);
    // With JobBuildEnable the page is appended to the job's spool file; otherwise it goes to a
    // per-page file under SavePath. On this path fmBits and size are left as they were.
    const int ok = job->JobBuildEnable ? MISC_SP_WritePageData(job->SpoolFile, header, payload.data())
                                       : SP_WritePageFile(job->SavePath, pageIndex, header, payload.data());
    if (!ok) {
      DBG_Msg(DBG_ERROR, "write spool fail");
      return 0;
    }
    job->flag |= PAGE_FLAG_READY;
    return 1;
  }

  // The printer stream is framed only for GDI or fax drivers; any other driver type fails the
  // page.
  if (!(job->DriverFeature & (DF_GDI | DF_FAX))) {
    DBG_Msg(DBG_ERROR, "PJL_WritePageHeader fail!");
    return 0;
  }
  const size_t framedSize = sizeof(GdiPageHeader) + payload.size();
  // Allocates the header plus the payload in one zeroed block. The trailer length is not part of
  // the allocation.
  auto* framed = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, framedSize));
  if (framed == nullptr) {
    DBG_Msg(DBG_ERROR, "lock outcmdBufHdl Fail!");
    return 0;
  }
  DWORD headerLen = 0;
  // The header goes first, and headerLen equals sizeof(GdiPageHeader), so the payload lands right
  // after it.
  PJL_WritePageHeaderType2(job, framed, &headerLen);
  std::memcpy(framed + headerLen, payload.data(), payload.size());
  DWORD trailerLen = 0;
  Prnt_EndPage(job, headerLen + static_cast<DWORD>(payload.size()), &trailerLen);
  // The framed page replaces the raster as the job's buffer, and size becomes its byte length.
  GlobalFree(job->fmBits);
  job->fmBits = framed;
  job->size = static_cast<DWORD>(framedSize) + trailerLen;
  job->ContinueProc = 1;
  job->flag |= PAGE_FLAG_READY;
  return 1;
}
