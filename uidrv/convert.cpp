// DrvConvertDevMode: conversion of settings records between versions and
// the driver's default record.
#include <string.h>

#include "dbglog.h"
#include "uidrv.h"

namespace {
// The 32 private bytes match the dmDriverExtra that CDM_CONVERT351 sets below.
constexpr LONG kSize351 = DM_SIZE_320 + 32;  // public part of 3.51 and its private part
constexpr LONG kFullSize = ENV_SIZE;
}  // namespace

// pcbNeeded is required in every mode.
BOOL DrvConvertDevMode(LPWSTR pPrinterName, PDEVMODEW pdmIn, PDEVMODEW pdmOut, PLONG pcbNeeded, DWORD fMode) {
  DBG_Scope scope("DrvConvertDevMode");
  DBG_Msg(DBG_INFO, "fMode = %u", static_cast<unsigned>(fMode));
  if (!pcbNeeded) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  switch (fMode) {
    case CDM_CONVERT: {
      // The target size is pdmOut's own dmSize plus dmDriverExtra. A smaller buffer fails with
      // ERROR_INVALID_PARAMETER and leaves *pcbNeeded unchanged, unlike the two sizing modes
      // below.
      if (!pdmIn || !pdmOut || *pcbNeeded < static_cast<LONG>(pdmOut->dmSize) + pdmOut->dmDriverExtra) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      if (ConvertDevmode(pdmIn, pdmOut) <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      *pcbNeeded = static_cast<LONG>(pdmOut->dmSize) + pdmOut->dmDriverExtra;
      return TRUE;
    }
    case CDM_CONVERT351: {
      // A short or missing buffer reports kSize351 through *pcbNeeded with
      // ERROR_INSUFFICIENT_BUFFER, so the caller can retry.
      if (!pdmOut || *pcbNeeded < kSize351) {
        *pcbNeeded = kSize351;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
      }
      // The output header is set first, so the conversion works to the 3.20 public size with 32
      // private bytes.
      pdmOut->dmSize = DM_SIZE_320;
      pdmOut->dmSpecVersion = 0x320;
      pdmOut->dmDriverVersion = 0x350;
      pdmOut->dmDriverExtra = 32;
      if (ConvertDevmode(pdmIn, pdmOut) <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      *pcbNeeded = kSize351;
      return TRUE;
    }
    case CDM_DRIVER_DEFAULT: {
      if (!pdmOut || *pcbNeeded < kFullSize) {
        *pcbNeeded = kFullSize;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
      }
      *pcbNeeded = kFullSize;
      // The caller's buffer has no alignment promise: build the record aside.
      alignas(8) ENVIRONMENT env;
      if (!SetDefaultDevMode(&env, pPrinterName, UI_IsMetric())) return FALSE;
      memcpy(pdmOut, &env, sizeof(env));
      return TRUE;
    }
    // Unknown modes fail without setting a last error.
    default:
      return FALSE;
  }
}
