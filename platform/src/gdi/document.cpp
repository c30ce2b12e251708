// Documents on a printer device context: the spooler job and the driver's
// document calls (StartDocW ... EndDoc), and the end of each page, where the
// page's journal is played through the driver — band by band for a driver
// that bands (DrvStartBanding, DrvNextBand until the origin (-1, -1)), on
// the whole surface followed by DrvSendPage otherwise.
#include <algorithm>

#include "../internal.h"
#include "../spooler/jobs.h"
#include "gdi.h"

namespace plat::gdi {
namespace {

// EngCheckAbort: the job the printer handle is writing was deleted.
BOOL JobAborted(void*, HDEV, HANDLE hPrinter) {
  // A handle with no job, reported as 0, is never treated as aborted.
  DWORD job = Spl_GetHandleJob(hPrinter);
  return job != 0 && jobs::JobCancelled(job);
}

// A static instance registers JobAborted as the engine's abort query at static initialization,
// before any context exists.
struct AbortQueryRegistration {
  AbortQueryRegistration() { Eng_SetAbortQuery(JobAborted, nullptr); }
} abortQueryRegistration;

// Unknown handles give null. Memory and information contexts give null with
// ERROR_INVALID_PARAMETER set.
DC* PrinterDC(HDC hdc) {
  DC* dc = GetDC(hdc);
  if (dc && dc->type != DcType::Printer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return dc;
}

// The result may be empty (right <= left or bottom <= top), and callers check for that.
RECTL Intersect(const RECTL& a, const RECTL& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// Plays the page's records whose reach meets the band at page origin
// (ox, oy); the surface's (0, 0) is that origin.
bool PlayBand(DC& dc, LONG ox, LONG oy) {
  // The band is the surface intersected with the page, shifted by the origin. For a 1000 x 200
  // surface at origin (0, 400) on a 1000 x 1500 page, the page becomes (0, -400, 1000, 1100), the
  // clip (0, 0, 1000, 200), and the band on the page (0, 400, 1000, 600).
  const RECTL surface = {0, 0, dc.pso->sizlBitmap.cx, dc.pso->sizlBitmap.cy};
  const RECTL page = {-ox, -oy, static_cast<LONG>(dc.gdiInfo.ulHorzRes) - ox,
                      static_cast<LONG>(dc.gdiInfo.ulVertRes) - oy};
  const RECTL clip = Intersect(surface, page);
  // A band that lies wholly outside the page has nothing to draw and succeeds.
  if (clip.right <= clip.left || clip.bottom <= clip.top) return true;
  const RECTL band = {clip.left + ox, clip.top + oy, clip.right + ox, clip.bottom + oy};
  for (const Record& r : dc.journal.records) {
    // Right and bottom edges are exclusive, so a record that only touches the band is skipped.
    if (r.bounds.right <= band.left || r.bounds.left >= band.right || r.bounds.bottom <= band.top ||
        r.bounds.top >= band.bottom)
      continue;
    // The first failing record stops this band and, through the callers, the whole page.
    if (!PlayRecord(dc, dc.pso, r, ox, oy, clip)) {
      Trace("gdi: a drawing call failed on the band at (%d, %d)", ox, oy);
      return false;
    }
  }
  return true;
}

// Plays the journal once per band the driver hands out, or once over the whole surface. Either
// way, failure is reported to EndPage.
bool PlayPage(DC& dc) {
  if (EngHost_IsBandingSurface(dc.pso)) {
    auto start = reinterpret_cast<PFN_Band>(dc.DriverFn(INDEX_DrvStartBanding));
    auto next = reinterpret_cast<PFN_Band>(dc.DriverFn(INDEX_DrvNextBand));
    if (!start || !next) {
      Trace("gdi: a banding surface without DrvStartBanding/DrvNextBand");
      return false;
    }
    POINTL origin = {0, 0};
    if (!start(dc.pso, &origin)) return false;
    // No page has more bands than lines; a driver that never ends the page
    // is stopped there.
    const LONG limit = static_cast<LONG>(dc.gdiInfo.ulVertRes) + 2;
    for (LONG n = 0; !(origin.x == -1 && origin.y == -1); ++n) {
      if (n > limit) {
        Trace("gdi: the driver did not end the page after %d bands", n);
        return false;
      }
      if (!PlayBand(dc, origin.x, origin.y)) return false;
      if (!next(dc.pso, &origin)) return false;
    }
    return true;
  }
  // A non-banding driver gets the whole page as one band at (0, 0) and then DrvSendPage. A driver
  // without DrvSendPage counts as success.
  if (!PlayBand(dc, 0, 0)) return false;
  auto send = reinterpret_cast<PFN_SendPage>(dc.DriverFn(INDEX_DrvSendPage));
  return send ? send(dc.pso) != FALSE : true;
}

}  // namespace

// Ends the document on the driver side and then on the spooler side. When abort is set or the
// driver fails, the spooler job is cancelled instead of completed.
int FinishDocument(DC& dc, bool abort) {
  if (!dc.inDoc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  // Cancellation is read before jobId is cleared below.
  const bool cancelled = dc.jobId && jobs::JobCancelled(dc.jobId);
  // The state is reset before any driver call, so the context leaves the document even when those
  // calls fail.
  dc.inPage = false;
  dc.inDoc = false;
  dc.journal.Clear();
  // Swapping with an empty vector frees the buffer's memory, not just its contents.
  std::vector<uint8_t>().swap(dc.playRows);
  auto endDoc = reinterpret_cast<PFN_EndDoc>(dc.DriverFn(INDEX_DrvEndDoc));
  BOOL driverOk = endDoc ? endDoc(dc.pso, abort ? ED_ABORTDOC : 0) : TRUE;
  if (abort || !driverOk) {
    AbortPrinter(dc.printer);
    Trace("gdi: document of job %u aborted", dc.jobId);
    dc.jobId = 0;
    // A requested abort reports 1. A driver failure reports SP_ERROR.
    return abort ? 1 : SP_ERROR;
  }
  BOOL spoolOk = EndDocPrinter(dc.printer);
  dc.jobId = 0;
  // A job cancelled elsewhere reports SP_USERABORT even when the spooler ended it normally.
  if (cancelled) return SP_USERABORT;
  return spoolOk ? 1 : SP_ERROR;
}

}  // namespace plat::gdi

using namespace plat;
using namespace plat::gdi;

int StartDocW(HDC hdc, const DOCINFOW* lpdi) {
  std::lock_guard<std::recursive_mutex> lk(GdiLock());
  DC* dc = PrinterDC(hdc);
  if (!dc) return SP_ERROR;
  // Only one document is allowed at a time. Information contexts have no pso and are refused here.
  if (dc->inDoc || !dc->pso) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  std::u16string name = lpdi && lpdi->lpszDocName ? lpdi->lpszDocName : u"";
  std::u16string output = lpdi && lpdi->lpszOutput ? lpdi->lpszOutput : u"";
  std::u16string datatype = lpdi && lpdi->lpszDatatype ? lpdi->lpszDatatype : u"RAW";
  DOC_INFO_1W info = {name.data(), output.empty() ? nullptr : output.data(), datatype.data()};
  // The journal is opened before the job starts. If it cannot be opened, the call returns
  // SP_OUTOFDISK.
  if (!dc->journal.Open()) return SP_OUTOFDISK;
  DWORD job = StartDocPrinterW(dc->printer, 1, reinterpret_cast<LPBYTE>(&info));
  if (!job) return SP_ERROR;
  auto startDoc = reinterpret_cast<PFN_StartDoc>(dc->DriverFn(INDEX_DrvStartDoc));
  // When the driver refuses the document, the spooler job that was just started is cancelled.
  if (startDoc && !startDoc(dc->pso, name.data(), job)) {
    Trace("gdi: DrvStartDoc failed for job %u", job);
    AbortPrinter(dc->printer);
    return SP_ERROR;
  }
  dc->inDoc = true;
  dc->jobId = job;
  dc->pages = 0;
  // The spooler's job id doubles as the positive success value.
  return static_cast<int>(job);
}

int StartPage(HDC hdc) {
  std::lock_guard<std::recursive_mutex> lk(GdiLock());
  DC* dc = PrinterDC(hdc);
  if (!dc) return SP_ERROR;
  if (!dc->inDoc || dc->inPage) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  // A cancelled job shows up here as SP_USERABORT.
  if (!StartPagePrinter(dc->printer)) return GetLastError() == ERROR_PRINT_CANCELLED ? SP_USERABORT : SP_ERROR;
  auto startPage = reinterpret_cast<PFN_StartPage>(dc->DriverFn(INDEX_DrvStartPage));
  if (startPage && !startPage(dc->pso)) {
    Trace("gdi: DrvStartPage failed");
    return jobs::JobCancelled(dc->jobId) ? SP_USERABORT : SP_ERROR;
  }
  // Each page starts with an empty journal and the current position at the origin.
  dc->journal.Clear();
  dc->inPage = true;
  dc->pos = {0, 0};
  return 1;
}

int EndPage(HDC hdc) {
  std::lock_guard<std::recursive_mutex> lk(GdiLock());
  DC* dc = PrinterDC(hdc);
  if (!dc) return SP_ERROR;
  if (!dc->inPage) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  // The page is played before the spooler page is closed. The page state is reset whatever the
  // outcome.
  const bool ok = PlayPage(*dc);
  dc->inPage = false;
  dc->journal.Clear();
  EndPagePrinter(dc->printer);
  if (!ok) return jobs::JobCancelled(dc->jobId) ? SP_USERABORT : SP_ERROR;
  ++dc->pages;
  return 1;
}

int EndDoc(HDC hdc) {
  std::lock_guard<std::recursive_mutex> lk(GdiLock());
  DC* dc = PrinterDC(hdc);
  if (!dc) return SP_ERROR;
  // A page left open is finished first, as the application would have.
  if (dc->inPage && EndPage(hdc) <= 0) {
    FinishDocument(*dc, true);
    return SP_ERROR;
  }
  return FinishDocument(*dc, false);
}

int AbortDoc(HDC hdc) {
  std::lock_guard<std::recursive_mutex> lk(GdiLock());
  DC* dc = PrinterDC(hdc);
  if (!dc) return SP_ERROR;
  return FinishDocument(*dc, true);
}

int ExtEscape(HDC hdc, int iEscape, int cjInput, LPCSTR lpInData, int cjOutput, LPSTR lpOutData) {
  std::lock_guard<std::recursive_mutex> lk(GdiLock());
  DC* dc = PrinterDC(hdc);
  if (!dc) return -1;
  if (cjInput < 0 || cjOutput < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  auto escape = reinterpret_cast<PFN_Escape>(dc->DriverFn(INDEX_DrvEscape));
  // A driver without DrvEscape, or a context without a surface, returns 0, meaning the escape is
  // not supported.
  if (!escape || !dc->pso) return 0;  // not supported
  return static_cast<int>(escape(dc->pso, static_cast<ULONG>(iEscape), static_cast<ULONG>(cjInput),
                                 const_cast<char*>(lpInData), static_cast<ULONG>(cjOutput), lpOutData));
}

int Escape(HDC hdc, int iEscape, int cjIn, LPCSTR pvIn, LPVOID pvOut) {
  switch (iEscape) {
    case NEWFRAME: {
      // NEWFRAME ends the page and starts the next one. An EndPage failure is returned as it is.
      int rc = EndPage(hdc);
      return rc > 0 ? StartPage(hdc) : rc;
    }
    case ABORTDOC: return AbortDoc(hdc);
    // Any other escape goes to the driver with an output size of 0.
    default: return ExtEscape(hdc, iEscape, cjIn, pvIn, 0, static_cast<LPSTR>(pvOut));
  }
}
