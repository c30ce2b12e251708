// Internal routines of the graphics driver: device setup, band capture, page
// flow, page worker threads, brushes, and the routines of later parts of the
// driver that the page flow reaches by name. Results are 1/0 unless noted.
#pragma once

#include "capability.h"  // Cap_GetCapability, GetFeatureCapability
#include "devrec.h"

// DriverFeature bits used by the device setup and the page flow.
enum : DWORD {
  DRVF_DISABLE_COMPRESS = 1u << 0,
  DRVF_OKTAV_ATM = 1u << 4,
  DRVF_FIXED_PAPER = 1u << 15,  // "Change paper size (A3)"
  DRVF_PJL_COPY_INDEX = 1u << 17,
  DRVF_LONG_PAPER = 1u << 19,
  DRVF_COLOR_PRINTER = 1u << 21,
  DRVF_SOLID_RED = 1u << 22,
  DRVF_QX7 = 1u << 24,
  DRVF_A3 = 1u << 25,
  DRVF_FAKE_PRINTER = 1u << 26,
  DRVF_GDI = 1u << 27,
  DRVF_XL = 1u << 28,
  DRVF_PS = 1u << 29,
  DRVF_FAX = 1u << 30,
};

// ---- what kind of page and printer a record describes -----------------------------
inline bool IsDeep(const DeviceRecord* dev) { return EPTYPE_BPP(dev->epType) >= 8; }
inline bool IsColorPrinter(const DeviceRecord* dev) { return (dev->DriverFeature & DRVF_COLOR_PRINTER) != 0; }
inline bool IsFax(const DeviceRecord* dev) { return (dev->DriverFeature & DRVF_FAX) != 0; }
// Twin colour (black and red) or four-plane colour: a sheet leaves as several planes.
inline bool IsMultiPlane(const DeviceRecord* dev) { return dev->ColorPlanes == 2 || IsColorPrinter(dev); }
inline DWORD Planes(const DeviceRecord* dev) {
  return dev->ColorPlanes > 0 ? static_cast<DWORD>(dev->ColorPlanes) : 1;
}

// ---- driver-level state (driver_entry.cpp) -------------------------------------
DWORD Drv_GetOSVersion(void);

// ---- device setup (entry/) ------------------------------------------
DeviceRecord* ValidatePDEV(void* pdev);  // markers only
// The entry check of every hook that receives a surface (a SURFOBJ*).
struct _SURFOBJ;
DeviceRecord* ValidatePDEVFromSurfObj(struct _SURFOBJ* pso);
int Enable_FillDevData(HANDLE hPrinter, DeviceRecord* dev, const void* incoming, LPCWSTR printerName);
int Enable_FillDevCaps(DeviceRecord* dev, ULONG size, void* gdiInfo);
int Enable_FillDevInfo(DeviceRecord* dev, ULONG size, void* devInfo);
void Enable_CalBandSzInfo(DeviceRecord* dev);
void Enable_ResetPaperFormat(DeviceRecord* dev);
void CopyPaperFormat(DeviceRecord* dev);
// The paper list entry of a paper code (the first entry when unlisted) and
// the double-size paper a booklet without reduction prints on (0: none).
const PaperEntry* Enable_PaperOf(const DeviceRecord* dev, int code);
int Enable_DoubleSizePaper(const DeviceRecord* dev, int code);
// Feeding direction and paper attributes of the paper being produced
// (WorkPaperSize).
void Enable_SetFeeding(DeviceRecord* dev);
// Whether duplex pages may leave the software spool two at a time as they
// are finished (PDEV_QUICK2PAGE_ONECOPY).
void Enable_SetQuick2Page(DeviceRecord* dev);
int Enable_SaveToFileCheck(DeviceRecord* dev);
// Resolution code of a dmPrintQuality x dmYResolution pair (3 when unlisted).
DWORD LocateResCode(int xdpi, int ydpi);
// HalftoneType from resolutionID, PrinterFeature, DriverFeature and the
// 1200-dpi fallback flag; may lower resolutionID to 3 (fallback).
void Enable_SelectHalftoneType(DeviceRecord* dev, DWORD osVersion);
// Pages in flight for a pixel type, resolution code and free memory in MB;
// 0 means worker threads off.
DWORD Enable_CalThreadMax(DWORD epType, DWORD resolutionID, ULONGLONG availMB);
// Free physical memory in MB (a test may fix it with Drv_SetAvailMemoryMB).
ULONGLONG Drv_GetAvailMemoryMB(void);
void Drv_SetAvailMemoryMB(ULONGLONG mb);  // 0: use the real value
// Paper scale of the record (imgScale).
void Page_CalScaleRatio(DeviceRecord* dev);
int Page_PaperSizeCheck(DeviceRecord* dev);
int Page_DuplexEnableCheck(DeviceRecord* dev);

// ---- halftone cells (chain/halftone_cells.cpp; MISC_GetHalftoneTable etc. in band.h)
int MISC_GetColorPlaneCell(int plane, DWORD* width, DWORD* height, BYTE** cell);
const BYTE* Brush_Matrix16(void);
const BYTE* Brush_Matrix24(void);

// ---- brushes (draw/brush_pattern.cpp) --------------------------------------------------
// The driver's realisation of a pattern or hatch brush.
struct RealizedBrush {
  ULONG type;  // 2
  SIZEL patSize;
  ULONG patFormat;
  USHORT patFlags;
  LONG patDelta;  // absolute line length of the application pattern
  ULONG hatch;
  ULONG width;  // 32, or 96 for a grey brush at 1200 x 1200 dpi
  ULONG height;
  ULONG rowBytes;  // 4 or 12
  ULONG code;      // recognition code
  BYTE bits[96 * 12];  // 1 bit per pixel, 0 = black, rows top to bottom
  BYTE patRows[8][4];  // the application pattern's rows, top first
};

// Colour rule of twin colour (draw/draw_hooks.cpp): 0 black band, 1 red, 2 white.
struct _BRUSHOBJ;
int CheckBrushColor(struct _BRUSHOBJ* pbo, DeviceRecord* dev);

// ---- band capture (band/band_capture.cpp) ---------------------------------------------
int Page_Initializ(DeviceRecord* dev);
int Page_UpdateBandCoord(DeviceRecord* dev, POINTL* origin);
int Page_1BitProcessAndSave(DeviceRecord* dev);
int Page_24BitProcessRedColor(DeviceRecord* dev);
int Page_24BitProcessRedColorSolid(DeviceRecord* dev);
int Page_24BitProcessAndSaveTwin(DeviceRecord* dev, int plane);
int Page_24BitProcessAndSave(DeviceRecord* dev);
int Page_RGBToCMYK(const void* tables, const BYTE* source, BYTE* target, int n);
const void* Page_ColorTables(void);

// ---- page flow (page/page_handover.cpp, page/temp_folder.cpp) -------------------------
int Page_PostPageStart(DeviceRecord* dev);
int Page_CheckAndAddBlankPage(DeviceRecord* dev);
int Page_SendOnePage(DeviceRecord* dev);
int Page_CheckPrepareThread(DeviceRecord* dev);
int Page_SendBlankPage(DeviceRecord* dev, int plane);
int Page_GetMemPage(DeviceRecord* dev, PageJob* job, int plane);
int Page_GetPageSetting(DeviceRecord* dev, PageJob* job);
int Page_IsJobCancel(DeviceRecord* dev, DWORD jobId);
int Page_ResourceFree(DeviceRecord* dev);
int CreateTempSpoolDir(DeviceRecord* dev);
DWORD THREAD_CreateTempDirThread(void* dev);
// Pause after each random digit of a temporary folder name (10 ms; tests 0).
void Drv_SetTempDirDelay(DWORD milliseconds);
// Waits until the work slot of the next page handed over is free (or the
// job is cancelled); writes finished pages meanwhile. 0 when cancelled.
int Page_WaitForFreeSlot(DeviceRecord* dev, DWORD pageIndex);
// Waits for the thread that makes the job's temporary folder to end.
void Page_JoinTempDirThread(DeviceRecord* dev);
// Test seam: called with every page handed to the worker threads (or
// processed without them), before any page image step. Not thread safe to
// change while a job runs.
typedef void (*PAGE_CAPTURE_HOOK)(const PageJob* job, void* context);
void Page_SetCaptureHook(PAGE_CAPTURE_HOOK hook, void* context);
void Page_NotifyCapture(const PageJob* job);

// ---- page worker threads (page/page_threads.cpp) --------------------------------------
void Page_CreateProcThread(DeviceRecord* dev);
int Page_PrintOneBand(DeviceRecord* dev, PageJob* job);
int THREAD_PrintOneBand(DeviceRecord* dev, PageJob* job);
DWORD THREAD_ImageProcThread(void* slot);
DWORD THREAD_JBIGProcThread(void* dev);
void Page_TerminateThread(DeviceRecord* dev);
// A slot is busy while its image thread, flag or page raster is set.
bool Page_SlotBusy(const PageJob* slot);

// ---- printer stream (encode/prnt_encode.cpp, stream/prnt_output.cpp) ----------------------------------
int Prnt_OpenJob(DeviceRecord* dev);
int Prnt_StartPage(DeviceRecord* dev);
int Prnt_FlushPage(DeviceRecord* dev, PageJob* job);
int Prnt_FlushAllFinishPage(DeviceRecord* dev);
int Prnt_CloseJob(DeviceRecord* dev);
int Prnt_WriteOneBandData(PageJob* job, DWORD pageIndex, float* timeAccumulator);
// Test seam: called with every page as Prnt_WriteOneBandData hands it to the
// encoder, after toner saving and the diagnostic corner pattern, before the
// two-bit expansion, the corner check value and compression: fmBits then
// holds the pixels the printer has to print (1 = black, fmWidth x fmHeight,
// lines of fmWidthBytes). A blank page of a blank-page job has DrvBlank set.
// Runs on the compression thread (or the application thread); not thread
// safe to change while a job runs.
typedef void (*PRNT_ENCODE_HOOK)(const PageJob* job, void* context);
void Prnt_SetEncodeHook(PRNT_ENCODE_HOOK hook, void* context);
int Prnt_WritePortNoAlignment(HANDLE hPrinter, const BYTE* data, DWORD length, DWORD* written);

// ---- later parts, reached by name (software spool, N-up, booklet, watermark,
// prompts, print order, fax, capability and network queries) ----------------------
int SP_OpenFile(DeviceRecord* dev);
int SP_FlushFile(DeviceRecord* dev, DWORD startPage);
int SP_CloseFile(DeviceRecord* dev);
DWORD MISC_SP_GetPageDataSize(LPCWSTR file, DWORD index, DWORD* paper);
int MISC_SP_GetPageData(LPCWSTR file, DWORD index, void* header, BYTE* buffer, DWORD bufferSize);
int MISC_SP_WritePageData(LPCWSTR file, const void* header, const BYTE* payload);
int NUP_Init(DeviceRecord* dev);
void NUP_ResourceFree(DeviceRecord* dev);
int Page_AddBlankNUP(DeviceRecord* dev);
int Page_FlushMultiPage(DeviceRecord* dev, PageJob* job);
int Page_PrintNUP(DeviceRecord* dev, PageJob* job);
int Page_BookletProc(DeviceRecord* dev);
int WM_ReadWMFromName(DeviceRecord* dev, LPCWSTR name, LPCWSTR text);
int WM_CreateWMFile(LPCWSTR file, DWORD width, DWORD height, DeviceRecord* dev, int textWatermark);
int Page_ExecuteSecDlg(DeviceRecord* dev);
int Page_ExecuteActDlg(DeviceRecord* dev);
int Page_ExecuteATM_EXE(DeviceRecord* dev);
int Page_ExecuteATM_BAT(DeviceRecord* dev);
int Page_SendFaxCoverPage(DeviceRecord* dev);
int MISC_ShellExecute(DWORD waitMs, LPCWSTR program, LPCWSTR parameters, DWORD flags);
