// The document settings record: defaults, identification, conversion
// between record versions, validation and merge. Compiled into both drivers.
#pragma once

#include "devmode_private.h"
#include "paper.h"
#include "windows.h"

// Fills the whole record with the defaults; printerName may be null; metric
// is IsMetricCountry(). Returns 1 (0 for a null record).
int SetDefaultDevMode(ENVIRONMENT* record, LPCWSTR printerName, int metric);

// Merges an incoming record of any known version into record, which must
// already hold valid settings. The incoming record is untrusted; only its
// stated dmSize + dmDriverExtra bytes are read. Returns 1, or 0 with record
// unchanged.
int ValidateSetDevMode(ENVIRONMENT* record, const DEVMODEW* incoming);
// Merges the public part of a full 1301-byte incoming record.
void ValidateSetDM(ENVIRONMENT* record, const ENVIRONMENT* incoming);
// Merges the private part.
void ValidateSetPDM(PRIVDEVMODE* recordPriv, const PRIVDEVMODE* incomingPriv);

// Copies a record of one version into a record of another, keeping the
// destination's sizes and driver version. Returns the bytes copied (> 0) or
// -1. The destination buffer must hold its stated dmSize + dmDriverExtra.
int ConvertDevmode(const DEVMODEW* source, DEVMODEW* destination);
// 0x0320, 0x0400 or 0x0401 by dmSize, else dmSpecVersion; 0 = unreadable.
int MyCheckDevmodeVersion(const DEVMODEW* record);

// Row index of the code in the built-in paper table (code, code + 256 or
// code + 345 match), or -1.
int ValidPaperFormat(int paperCode);
// Row index of an allowed resolution, or -1.
int ValidResolution(int xDpi, int yDpi);
// 1 when the user's country uses metric paper (A4), else 0.
int IsMetricCountry(void);
// Metric when the international telephone prefix is not 1, 2, 50..59 or
// 500..599.
int IsMetricCountryCode(long countryCode);

// Whether the hidden-watermark library can be loaded (the FoxitWM setting
// is only taken when it can). Provided by the watermark code; absent, the
// setting is never taken.
int MISC_IsSupportHiddenWM(void) __attribute__((weak));
