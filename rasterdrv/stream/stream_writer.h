// Device-record side of the printer stream: the routines that encode a page
// work slot and write job headers, pages and end blocks to the spooler (or to
// the dispatch file of DriverFeature bit 26). The page flow calls the Prnt_*
// routines declared in drv.h; these are the steps behind them.
#pragma once

#include <cstdint>
#include <vector>

#include "drv.h"

// Page encoding steps (Prnt_WriteOneBandData in drv.h runs them in order).
void Prnt_SimulateTonerSaving_new(PageJob* job);
int Prnt_AddDataPattern(PageJob* job);
// Payload of the page (check value, compression, BIH removal); its length,
// 0 on failure. The time used is added to *timeAcc.
int Prnt_OutputCompression(PageJob* job, std::vector<uint8_t>& payload, uint32_t* checkValue, float* timeAcc);
int PJL_WritePageHeaderType2(PageJob* job, BYTE* buffer, DWORD* length);
int Prnt_EndPage(PageJob* job, DWORD position, DWORD* length);

// Software spool page file (written by the software spool).
int SP_WritePageFile(LPCWSTR folder, DWORD pageIndex, const void* header, const BYTE* payload);

// Job header and end block of the print (type 2) and fax (type 3) variants.
int PJL_WriteStartJobCmdType2(DeviceRecord* dev);
int PJL_WriteStartJobCmdType3(DeviceRecord* dev);
int PJL_WriteCloseJobCmdType2(DeviceRecord* dev);
int PJL_WriteCloseJobCmdType3(DeviceRecord* dev);

// Appends to a file (the dispatch file); 1/0.
int Prnt_WriteFile(LPCWSTR fileName, const BYTE* data, DWORD length);
// Writes bytes of the job to the dispatch file (DriverFeature bit 26) or to
// the spooler; 1 when all were written.
int Prnt_WriteJobBytes(DeviceRecord* dev, const BYTE* data, DWORD length);
// Test seam: the pause between failed spooler writes (500 ms by default).
void Prnt_SetWriteRetryDelay(DWORD milliseconds);
