// Page image steps run on a finished page (a PageJob) by the page worker
// threads and the page flow: scaling, crop, halftone, enhancement, rotation,
// mirror and saving. All return 1 on success and 0 on failure unless noted.
//
// Page rasters (PageJob::fmBits) are GlobalAlloc(GMEM_FIXED) blocks; a step
// that replaces the raster frees the old block with GlobalFree and updates
// fmWidth, fmHeight, fmWidthBytes and size.
#pragma once

#include <cstdio>

#include "devrec.h"

// ---- the per-page chain ------------------------------------------------------
// The chain for one page: scale, crop, halftone, compose (N-up, booklet),
// place on the whole page, watermark. Sets ContinueProc for a one-up page.
int Band_PrintOneBandProc(PageJob* job);
// The final one-bit steps: inversion to printer polarity, paper-path turn,
// mirror, half turn, black-dot count, plane copy, back-side turn.
int Band_EnhanceProc(PageJob* job);
// Saves the page image as a BMP file in the job's folder (SavePath).
int Band_SavePage(PageJob* job);
// Releases the job's page raster and clears fmBits.
void Band_FreePageResource(PageJob* job);

// Pause between the heavy steps of the chain, letting the application's
// rendering thread run (20 ms; tests set 0).
void Band_SetStepDelay(DWORD milliseconds);
// Writes a one-bit or 8-bit image (lines of lineBytes, top first) as a
// bottom-up BMP file; resolution in dots per inch. 1, or 0 on failure. The
// FILE form closes the file.
int Band_WriteBmp(const char* path, const BYTE* image, DWORD width, DWORD height, DWORD lineBytes, int bitCount,
                  DWORD xDpi, DWORD yDpi);
int Band_WriteBmpFile(FILE* file, const BYTE* image, DWORD width, DWORD height, DWORD lineBytes, int bitCount,
                      DWORD xDpi, DWORD yDpi);

// ---- composition and watermarks reached by the chain (N-up, booklet and
// watermark modules; stand-ins that leave the page unchanged until they land)
int NUP_PrintOneBand(PageJob* job);
int NUP_AdjustToWholePage(PageJob* job);
int WM_ApplyImageWaterMark(PageJob* job);
int MISC_AddHiddenWM(BYTE* image, DWORD width, DWORD height, DWORD lineBytes);

// ---- steps of the chain ---------------------------------------------------------
int Band_PreScalePage(PageJob* job);
int Band_ScalePage(PageJob* job);
int Band_WholePageAdjust(PageJob* job);
int Band_BorderProc(PageJob* job);
int Band_Gray2Halftone(PageJob* job);
// Edge image of a grey image, in place, as one-bit lineart.
void MISC_QualityFilter(BYTE* image, int width, int height);
// Grey image (one byte per pixel) to one bit per pixel in place.
void iBitmap_GrayToHalftone(BYTE* image, const BYTE* cell, int cellWidth, int cellHeight, int phase, int width,
                            int lines);
// 1 when the page image must be turned by 90 degrees for the paper path.
int Lib_IsNeedRotate(int feeding, int orientation, int nup);

// ---- rotation, mirror, crop ----------------------------------------------------
// Turns the job's one-bit image by 90 degrees: direction 1 clockwise, 0
// counter-clockwise.
int Band_RotatePage(PageJob* job, int direction);
void Band_Rotate90(const BYTE* source, BYTE* target, DWORD sourceLineBytes, DWORD targetLineBytes, DWORD width,
                   DWORD height, int direction);
void Rotate90Clockwise(const BYTE* source, BYTE* target, DWORD sourceLineBytes, DWORD targetLineBytes, DWORD width,
                       DWORD height);
void Rotate90CounterClockwise(const BYTE* source, BYTE* target, DWORD sourceLineBytes, DWORD targetLineBytes,
                              DWORD width, DWORD height);
void Band_Rotate180(BYTE* image, DWORD lineBytes, DWORD lines);
void Band_MirrorImage(BYTE* image, DWORD lineBytes, DWORD width, DWORD lines);
void Band_CropImage(const BYTE* source, DWORD sourceWidth, DWORD sourceHeight, DWORD sourceLineBytes, BYTE* target,
                    DWORD targetWidth, DWORD targetHeight, DWORD targetLineBytes);

// ---- halftone cells and density (device setup, halftone_cells.cpp) --------------
// The built-in threshold cell of a halftone type (0..8), copied into new
// memory (new[]) that the caller owns; 1, or 0 when memory is short.
int MISC_GetHalftoneTable(DWORD type, DWORD* width, DWORD* height, BYTE** cell);
// 256-entry density gamma table for density 1..7 (other values as 3).
void MISC_CreateGammaTable(BYTE* table, int density);
// The custom cell named by the printer data ("HNAME", "HWIDTH", "HHEIGHT"),
// in new memory (new[]), or null with both sizes 0.
BYTE* MISC_ReadHalftoneFile(HANDLE hPrinter, DWORD* width, DWORD* height);
