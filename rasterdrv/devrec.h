// The graphics driver's per-device-context record (DeviceRecord), the page
// record that carries one page through the worker threads (PageJob) and the
// job-wide thread bookkeeping (JobData).
//
// These are in-memory records of one process; nothing here is stored or
// exchanged byte for byte, so only the marker fields have fixed places
// (BeginID first, size third, EndID last).
//
// Fields that one thread polls while another writes them (the hand-over
// fields of the page worker protocol) are HandOver<T>: a std::atomic with
// copy semantics, so that a PageJob can still be built on the stack and
// copied into a work slot, and so that ordinary code (`job->flag |= 2`,
// `if (job->flag & 1)`) stays race free.
#pragma once

#include <atomic>
#include <cstring>
#include <type_traits>

#include "devmode_private.h"
#include "paper.h"
#include "windows.h"

// ---- constants -------------------------------------------------------------
#define PDEV_BEGIN_ID 0x73745044u  // "DPts"
#define PDEV_END_ID 0x656e5044u    // "DPne"

#define MAX_PAGE_SLOTS 30   // page work slots, N-up ring and twin-buffer ring
#define MAX_PAPER_LIST LIST_SIZE  // paper list rows including the end row (code -1)

// devFlags bits
#define PDEV_PJL_JOB_OPEN (1u << 8)
#define PDEV_SCALE_UP (1u << 22)
#define PDEV_SCALE_DOWN (1u << 23)
#define PDEV_JOB_STARTED (1u << 24)
#define PDEV_TEXT_WM (1u << 25)
#define PDEV_CAPS_DONE (1u << 26)
#define PDEV_IMAGE_WM (1u << 28)
#define PDEV_QUICK2PAGE_ONECOPY (1u << 29)
#define PDEV_QUICK2PAGE_DONE_ONE (1u << 30)
#define PDEV_MY_SPOOL (1u << 31)

// epType: bits 16..23 are the bits per pixel, bits 0..15 the orientation.
#define EPTYPE_1BPP 0x1010000u
#define EPTYPE_4BPP 0x1040000u
#define EPTYPE_8BPP 0x1080000u
#define EPTYPE_16BPP 0x1100000u
#define EPTYPE_24BPP 0x1180000u
#define EPTYPE_PORTRAIT 17u
#define EPTYPE_LANDSCAPE 34u
#define EPTYPE_BPP(t) (((t) >> 16) & 0xFFu)

// PageJob.flag bits
#define PAGE_FLAG_PROCESSING 0x80u  // image processing started
#define PAGE_FLAG_IMAGE_DONE 0x01u  // image processing done
#define PAGE_FLAG_READY 0x02u       // compressed (or spooled), ready for output

// DuplexMode values
#define DUPLEX_MANUAL 170
#define DUPLEX_LONG_EDGE 171   // the printer's word "BOOKLET"
#define DUPLEX_SHORT_EDGE 172  // "CALENDAR"
#define DUPLEX_BOOKLET 173
#define DUPLEX_BOOKLET_NOREDUCE 174

// ---- hand-over fields ----------------------------------------------------------
template <class T>
struct HandOver {
  std::atomic<T> v{};
  HandOver() = default;
  HandOver(T x) : v(x) {}  // NOLINT: plain values convert implicitly
  HandOver(const HandOver& o) : v(o.v.load(std::memory_order_acquire)) {}
  HandOver& operator=(const HandOver& o) {
    v.store(o.v.load(std::memory_order_acquire), std::memory_order_release);
    return *this;
  }
  HandOver& operator=(T x) {
    v.store(x, std::memory_order_release);
    return *this;
  }
  operator T() const { return v.load(std::memory_order_acquire); }  // NOLINT
  T load() const { return v.load(std::memory_order_acquire); }
  T operator|=(T x)
    requires std::is_integral_v<T>
  {
    return v.fetch_or(x, std::memory_order_acq_rel) | x;
  }
  T operator&=(T x)
    requires std::is_integral_v<T>
  {
    return v.fetch_and(x, std::memory_order_acq_rel) & x;
  }
  T operator+=(T x)
    requires std::is_integral_v<T>
  {
    return v.fetch_add(x, std::memory_order_acq_rel) + x;
  }
  T operator++()
    requires std::is_integral_v<T>
  {
    return v.fetch_add(1, std::memory_order_acq_rel) + 1;
  }
  T operator++(int)
    requires std::is_integral_v<T>
  {
    return v.fetch_add(1, std::memory_order_acq_rel);
  }
};

// ---- watermark item -------------------------------------------------------------
// One watermark definition item as stored (base64) in the definition file.
#pragma pack(push, 1)
struct WMItem {
  WORD wValid;
  BYTE reserved0[2];
  WCHAR szName[64];
  WCHAR szString[260];
  SHORT reserved1;
  WORD wDensity;
  WCHAR szFace[32];
  WORD wResize;  // text items: font size in points
  WORD wStyle;   // image items: position 0..8
  WORD wAngleDegree;
  WORD wPlacement;  // image items: scale in percent
  WCHAR szThumbnail[260];
  SHORT wThumbnailDensity;
  SHORT wThumbnailResize;
  WCHAR tcFileName[260];
  DWORD ulWMWidth;
  DWORD ulWMLength;
  SHORT xShift;
  SHORT yShift;
};
#pragma pack(pop)
static_assert(sizeof(WMItem) == 1784);
static_assert(offsetof(WMItem, szName) == 4);
static_assert(offsetof(WMItem, szString) == 132);
static_assert(offsetof(WMItem, reserved1) == 652);
static_assert(offsetof(WMItem, wDensity) == 654);
static_assert(offsetof(WMItem, szFace) == 656);
static_assert(offsetof(WMItem, wResize) == 720);
static_assert(offsetof(WMItem, wStyle) == 722);
static_assert(offsetof(WMItem, wAngleDegree) == 724);
static_assert(offsetof(WMItem, wPlacement) == 726);
static_assert(offsetof(WMItem, szThumbnail) == 728);
static_assert(offsetof(WMItem, wThumbnailDensity) == 1248);
static_assert(offsetof(WMItem, wThumbnailResize) == 1250);
static_assert(offsetof(WMItem, tcFileName) == 1252);
static_assert(offsetof(WMItem, ulWMWidth) == 1772);
static_assert(offsetof(WMItem, ulWMLength) == 1776);
static_assert(offsetof(WMItem, xShift) == 1780);
static_assert(offsetof(WMItem, yShift) == 1782);

// ---- N-up sheet -------------------------------------------------------------------
// One sheet being composed from N-up cells (one per ring entry).
struct NupSheet {
  BYTE* bits;       // one bit per pixel, 1 = white
  DWORD lineBytes;  // bytes per line
  DWORD lines;      // number of lines
  DWORD cells;      // cells placed so far
};

// ---- PageJob ----------------------------------------------------------------------
// One page (one colour plane of a page) in flight between the page threads.
// Ownership of a work slot: the application thread fills a free slot, the
// image thread owns it until it ends, the compression thread then owns it
// until it sets PAGE_FLAG_READY, then the application thread writes and
// clears it. hImgThread and flag are the polled hand-over fields.
struct PageJob {
  HandOver<HANDLE> hImgThread;  // image-processing thread; cleared by the compression thread after the join
  HANDLE hPrinter;
  DWORD JobId;
  DWORD dmPaperSize;  // WorkPaperSize
  DWORD PaperWidth;   // tenths of a millimetre
  DWORD PaperLength;
  HandOver<DWORD> flag;  // PAGE_FLAG_*
  DWORD negative;
  SHORT feeding;
  SHORT Rotate180;
  SHORT CenterImage;
  DWORD TonerSaving;
  DWORD dmPrintQuality;
  DWORD dmYResolution;
  SHORT DuplexMode;
  SHORT TwinColorEnable;
  BYTE TwinColorDiff;
  SHORT TwinPageIndex;  // plane index, 0 for the first plane
  DWORD MonoType;
  DWORD FitToPage;
  BYTE* Halftone_tbl;  // the device's cell (not owned by the job)
  DWORD ClusterWidth;
  DWORD ClusterHeight;
  DWORD Fallback1200;  // 1200-dpi fallback flag
  DWORD DriverFeature;
  DWORD DriverType;
  PaperEntry PaperList[MAX_PAPER_LIST];
  BYTE FoxitWM;
  DWORD fMySpool;
  WCHAR SpoolFile[MAX_PATH];
  WCHAR SpoolBookletFile[MAX_PATH];
  SHORT CollateType;
  BYTE JobBuildEnable;
  WCHAR DispatchFile[MAX_PATH];
  DWORD NUP;
  NupSheet* NUPSheet;  // ring entry of the sheet this page belongs to
  DWORD NUPBorder;
  DWORD NUPLayoutStyle;
  DWORD NUPWidth;
  DWORD NUPHeight;
  DWORD ContinueProc;  // the slot carries a complete page image for enhancement, compression and output
  BYTE* TwinBuf;       // plane assembly buffer of the sheet (twin colour, colour)
  DWORD SaveBmp;
  DWORD wmType;   // watermark kind: 0 none, 1 text, 2 image
  BYTE* lpWM;     // watermark memory (owned by the device record)
  SHORT wmPlane;  // plane that carries the watermark
  BYTE WMRed;
  SHORT BookletMode;
  SHORT orientation;
  WORD PrinterFeature;
  DWORD resolutionID;
  DWORD epPageIndex;
  DWORD fmWidth;
  DWORD fmHeight;
  DWORD fmWidthBytes;
  BYTE* fmBits;  // page raster (GlobalAlloc, fixed); after compression the framed page
  DWORD size;    // bytes at fmBits
  DWORD BlackDots;
  DWORD curPaper;  // paper list index (page header paper code)
  DWORD MediaCode;
  DWORD TrayCode;
  DWORD compressMode;
  DWORD N;  // payload length
  SHORT JBig_order;
  SHORT JBig_options;
  SHORT imgScale;
  DWORD XPhys;
  DWORD YPhys;
  DWORD outXPhys;
  DWORD outYPhys;
  DWORD epType;
  DWORD density;
  SHORT dmOrientation;
  SHORT ScaleOption;
  DWORD QualityMode;
  DWORD PageMargin;
  DWORD DrvBlank;
  DWORD TextAsBlack;
  DWORD enableCoverPage;
  DWORD Faxdpi;
  WCHAR SavePath[MAX_PATH];
  char OrderFileName[MAX_PATH];  // print-order file name
  DWORD IsPrinterTestApp;
  SHORT FirstPageOri;
  DWORD ImageProcType;
  void* ImgLib[3];  // optional image-library entry points
  DWORD DelayTime;
};

// ---- JobData -------------------------------------------------------------------
// Job-wide thread bookkeeping. ExitAllThread lives in the DeviceRecord.
struct JobData {
  HANDLE hJBIGThread;              // the compression thread (application thread only)
  HANDLE hImgThread;               // an image thread still recorded at the end
  HandOver<DWORD> m_CurPage;       // pages handed to threads so far (next slot to fill)
  HandOver<DWORD> PageCount;       // pages written to the stream so far (next page to output)
  SHORT value;                     // running number of print-order page files
  HandOver<DWORD> m_FinishCount;   // pages encoded so far
  DWORD LastDuplexOut;             // sheets already sent from the software spool
  DWORD SlotCount;                 // ThreadJBIGMax at document start
  float CompressTime;              // seconds
  float ImageCreateTime;
  float ImageProcTime;
};

// ---- DeviceRecord ----------------------------------------------------------------
// One zero-initialised block per device context (the engine's device handle).
struct DeviceRecord {
  DWORD BeginID;    // PDEV_BEGIN_ID
  DWORD CurrentID;  // tick count at the end of DrvEnablePDEV; the identity in the log
  DWORD size;       // sizeof(DeviceRecord)
  DWORD epType;
  DWORD devFlags;  // PDEV_* (application thread only)
  HANDLE hPrinter;
  WCHAR pwDocName[MAX_PATH];
  BYTE ImageProcType;  // 0 plain 1-bit, 1 grey/8-bit, 2 24-bit
  char JobName[260];
  SHORT IsNetPrinter;
  WCHAR PortName[MAX_PATH];
  WCHAR pwPrinterIP[64];
  DWORD DriverFeature;
  DWORD DriverType;  // 2050 XL, 4098 PS, 513 FAX, else 257
  WCHAR wmINIFile[MAX_PATH];
  DWORD Language;
  HANDLE hdev;        // engine device handle
  HANDLE hpalDefault;  // default palette
  DWORD DitherCellW;  // copies of ClusterWidth/ClusterHeight for brush alignment
  DWORD DitherCellH;
  DWORD ulHorzRes;
  DWORD ulVertRes;
  DWORD IsPrinterTestApp;
  BYTE* lpWM;       // watermark bitmap memory (also the fax cover page)
  BYTE* lpWMTwin;   // second watermark bitmap
  DWORD BandFitsPage;
  DWORD stripeBytes;
  DWORD bandBufSz;
  DWORD bandBufH;  // PG_Down
  DWORD bandBufW;  // PG_Cross
  DWORD TotalBand;
  DWORD epNband;
  LONG BandOrgX;
  LONG BandOrgY;
  DWORD PageMargin;
  DWORD DrvBlank;
  DWORD SaveBmp;
  DWORD compressMode;
  SHORT JBig_order;
  SHORT JBig_options;
  ENVIRONMENT dm;
  SHORT Last_dmPaperSize;
  SHORT Last_orientation;
  PaperEntry Last_curPaper;
  SHORT FirstPageOri;
  DWORD PrintArea[8];  // min/max width, min/max length, then the duplex ones (0.1 mm)
  DWORD fMySpool;
  WCHAR SpoolFile[MAX_PATH];
  BYTE JobBuildEnable;
  BYTE FlushJobBuildData;
  SHORT CollateType;
  BYTE* Halftone_tbl;  // ClusterWidth x ClusterHeight, owned
  DWORD ClusterWidth;
  DWORD ClusterHeight;
  PageJob PageJobs[MAX_PAGE_SLOTS];  // page work slots
  HandOver<DWORD> ExitAllThread;      // 1 asks every page thread to stop
  JobData m_JobData;
  DWORD NUP;
  DWORD NUPBorder;
  DWORD NUPLayoutStyle;
  NupSheet NUPRing[MAX_PAGE_SLOTS];
  DWORD NUPWidth;
  DWORD NUPHeight;
  WMItem WM;
  WCHAR wmFileName[MAX_PATH];
  DWORD epPageCount;
  DWORD PageCountBak;
  SHORT DuplexMode;
  SHORT DuplexEnable;
  SHORT ColorPlanes;  // 1 mono, 2 twin colour, 4 colour
  SHORT WorkPaperSize;
  DWORD PaperAttr;  // attribute bits of WorkPaperSize's paper list entry
  SHORT orientation;
  SHORT feeding;
  SHORT imgScale;  // thousandths
  SHORT TextAsBlack;
  SHORT TwinColorEnable;
  BYTE TwinColorDiff;
  PaperEntry curPaper;  // current paper format (Lres_CalPaperFormat)
  PaperEntry PaperList[MAX_PAPER_LIST];
  DWORD outXPhys;
  DWORD outYPhys;
  DWORD XPhys;
  DWORD YPhys;
  DWORD XPrintingOffset;
  DWORD YPrintingOffset;
  DWORD XPaperSize;
  DWORD YPaperSize;
  DWORD cCopies;
  DWORD epPageCollate;
  DWORD epPageReverse;
  DWORD FitToPage;
  DWORD WMBGApply;
  BYTE WMRed;
  SHORT MonoType;
  DWORD density;
  DWORD TonerSaving;
  DWORD negative;
  SHORT TrayCode;   // printer id of dmDefaultSource
  SHORT MediaCode;  // printer id of dmMediaType
  DWORD resolutionID;
  WORD PrinterFeature;
  DWORD JobId;
  DWORD ScaleOption;
  DWORD ScaleToPage;
  DWORD HalftoneType;
  DWORD Fallback1200;
  DWORD Faxdpi;
  DWORD enableCoverPage;
  DWORD DelayTime;
  WCHAR SecID[34];
  WCHAR SecPassWord[17];
  DWORD HoldLimit;
  DWORD SecLevel;
  WORD Accessory;
  DWORD CurPos[2];  // lines of the current page already in each page-memory plane
  DWORD LastBandH;  // height of the last band of the page
  BYTE AccountingEnable;
  WCHAR ActName[29];
  WCHAR ActPWD[29];
  // print-order integration
  DWORD OkvinWorkType;
  DWORD PRINTTYPE;
  DWORD ATM_COPIES;
  char AuthCode[260];
  char OrderNo[260];
  char AppIp[260];
  char AppPort[260];
  char NotifyUrl[260];
  char CheckUrl[260];
  char PrintTypeText[260];
  char PATHNAME[260];
  char OrderStatus[260];
  DWORD OrderDuplex;
  DWORD OrderDuplexType;
  DWORD m_SurfaceSelect;
  SHORT EnableThreadJBIG;
  DWORD ThreadJBIGMax;  // 1..30
  WCHAR SavePath[MAX_PATH];
  WCHAR SMExePath[MAX_PATH];   // status-monitor path ("wmAppName")
  WCHAR WorkFolder[MAX_PATH];  // all-users documents folder

  DWORD PrinterAttributes;  // level-2 printer attributes (PRINTER_ATTRIBUTE_*)
  DWORD ApplyHalftone;      // debug override "ApplyHalftone" (default 1)
  BYTE* PlaneCell[4];       // colour printers: the density-adjusted cell of each plane
  DWORD PlaneCellSize[4];   // its width (= height)

  // paper of the document
  SHORT m_PaperID;
  SHORT m_PaperWidth;
  SHORT m_PaperLength;
  SHORT BookletMode;
  SHORT BookletSheets;
  BYTE BookletBinding;
  SHORT LastFeeding;  // feeding of the previous page

  // job
  DWORD JobStartTick;
  DWORD PageStartTick;
  BYTE* outCmdBuf;  // OUTCMDBUF_SIZE bytes during a document
  WCHAR DispatchFile[MAX_PATH];
  HandOver<SHORT> CreateTempPathDone;
  int NUPRingIdx;
  DWORD TwinBufIdx;
  BYTE* TwinBuf[MAX_PAGE_SLOTS];  // twin-colour assembly buffers
  void* GraphSurf;                // per-page bitmap helpers
  void* GraphSurf_Twin;
  HANDLE hTempDirThread;

  // printer stream
  DWORD JobSize;
  DWORD JobChecksum;
  char JobDocName[65];  // document name of the job header (at most 64 bytes), for the job end block
  BYTE BitCountTbl[256];
  SHORT CopyIndex;
  WCHAR SpoolBookletFile[MAX_PATH];

  // drawing surfaces
  BYTE* pBandBufMem;
  HANDLE hsurf;  // band bitmap
  void* psoBand;  // its locked SURFOBJ
  BYTE* pTwinBufMem;
  HANDLE hTwinBitmap;
  void* psoTwin;
  BYTE* pBitBltBufMem;
  HANDLE hBitBltBitmap;
  void* psoBitBlt;
  HANDLE hsurf1;  // the device surface handed to the engine
  BYTE* pPageMem[2];  // page memory: plane 0 black, plane 1 red (twin colour)
  SIZE_T PageMemSize;
  ULONG ClipCacheId;  // realised-brush clip cache
  RECTL* ClipRects;
  ULONG ClipRectCount;

  // escapes
  ULONGLONG OverlayHDC;

  // band capture
  DWORD BandIdx;
  DWORD BandW;
  DWORD BandH;
  DWORD ScaleLines[2];  // lines received per plane for the page
  DWORD TwinSepMs;
  DWORD ColorConvMs;

  DWORD EndID;  // PDEV_END_ID
};

#define OUTCMDBUF_SIZE 18000000u

static_assert(offsetof(DeviceRecord, BeginID) == 0);
static_assert(offsetof(DeviceRecord, size) == 8);
// EndID is the last field (only tail padding may follow it).
static_assert(offsetof(DeviceRecord, EndID) + sizeof(DWORD) + alignof(DeviceRecord) > sizeof(DeviceRecord));
