// The document settings record of this driver: the public DEVMODEW followed
// by the driver's private block PRIVDEVMODE. Other programs store and hand
// back copies of it, so every byte position of the private block is fixed
// (byte-packed, little-endian).
#pragma once

#include <stdint.h>

#include "windows.h"

// Signature of the private block: the bytes "PRIV"; "QRIV" is also accepted
// (printers whose description asks for an unknown signature write it).
#define PRIVDATA_SIGNATURE 0x56495250u
#define PRIVDATA_SIGNATURE_Q 0x56495251u

#define ENV_SPEC_VERSION 0x0401
#define ENV_DRIVER_VERSION 0x0500
#define ENV_DM_SIZE 220
#define ENV_PDM_SIZE 1081
#define ENV_SIZE (ENV_DM_SIZE + ENV_PDM_SIZE)
// dmFields of a default record.
#define ENV_DEFAULT_FIELDS 0x0201F70Fu

// dmSize of the older public records and their versions.
#define DM_SIZE_320 188
#define DM_SIZE_400 212
#define DM_SIZE_401 220

// DuplexEx values.
#define DUPLEXEX_NONE 0
#define DUPLEXEX_MANUAL 170
#define DUPLEXEX_BOOKLET 173
#define DUPLEXEX_BOOKLET_NOREDUCE 174

// SecuryMode values.
#define SECURITY_STORAGE 1
#define SECURITY_SECURITY 2

// ScaleOption values.
#define SCALE_NONE 0
#define SCALE_FITTOPAGE 1
#define SCALE_CUSTOM 2

#pragma pack(push, 1)
typedef struct _PRIVDEVMODE {
  uint32_t dwPrivDATA;          // 0    signature
  uint32_t ReverseOrder;        // 4
  uint8_t reserved1[12];        // 8
  uint32_t WMBGApply;           // 20   1 every page, 2 first page only
  uint32_t WMBGEnable;          // 24   0 text, 1 image watermark
  WCHAR wmName[64];             // 28
  WCHAR wmString[260];          // 156
  uint32_t NUP;                 // 676
  int32_t NUPLayoutStyle;       // 680
  uint32_t TonerSaving;         // 684
  uint32_t Negative;            // 688
  uint32_t NUPBorder;           // 692
  int32_t Density;              // 696
  int16_t ScaleRatio;           // 700
  int16_t ScaleOption;          // 702
  int16_t ScaleToPage;          // 704
  int16_t DuplexEnable;         // 706
  int16_t DuplexEx;             // 708
  int16_t Feeding;              // 710
  int16_t Collate;              // 712
  int16_t Copies;               // 714
  int16_t Orientation;          // 716
  int16_t QualityMode;          // 718
  uint32_t Faxdpi;              // 720
  uint32_t enableCoverPage;     // 724
  uint32_t enableDelayTime;     // 728
  int32_t DelayTime;            // 732
  int32_t DelayTimeHour;        // 736
  int32_t DelayTimeMin;         // 740
  int16_t CenterImage;          // 744
  int16_t SecuryEnable;         // 746
  int16_t SecuryMode;           // 748
  int16_t Rotate180;            // 750
  WCHAR SpareText[32];          // 752
  int16_t DummyPaperScale;      // 816
  int16_t BookletSheets;        // 818
  uint8_t TextAsBlack;          // 820
  uint8_t TwinColorEnable;      // 821
  uint8_t AccountingEnable;     // 822
  WCHAR ActName[29];            // 823
  WCHAR ActPWD[29];             // 881
  uint16_t PJLTimeOut;          // 939
  uint32_t reserved2;           // 941  written 0xAA01 by the UI page conversion
  uint8_t FixedPaperSize;       // 945
  uint8_t JobBuildEnable;       // 946
  WCHAR SecID[34];              // 947
  WCHAR SecPWD[17];             // 1015
  uint32_t SecRemoveFile;       // 1049
  int16_t SavedPaperSize;       // 1053
  uint8_t BookletBinding;       // 1055
  uint8_t BookletDivideMode;    // 1056
  int16_t CollateType;          // 1057
  uint8_t TwinColorDiff;        // 1059
  int16_t InchPaperWidth;       // 1060
  int16_t InchPaperLength;      // 1062
  int16_t MonochromeType;       // 1064
  uint32_t fwDriverCompare;     // 1066
  uint8_t ComponentID;          // 1070
  uint8_t CustomFeature;        // 1071
  uint8_t WMRed;                // 1072
  uint8_t FoxitWM;              // 1073
  uint8_t reserved3[7];         // 1074
} PRIVDEVMODE, *PPRIVDEVMODE;

typedef struct _ENVIRONMENT {
  DEVMODEW dm;
  PRIVDEVMODE pdm;
} ENVIRONMENT, *PENVIRONMENT, *LPENVIRONMENT;
#pragma pack(pop)

static_assert(sizeof(PRIVDEVMODE) == ENV_PDM_SIZE);
static_assert(sizeof(ENVIRONMENT) == ENV_SIZE);
static_assert(offsetof(ENVIRONMENT, pdm) == ENV_DM_SIZE);
static_assert(offsetof(PRIVDEVMODE, dwPrivDATA) == 0);
static_assert(offsetof(PRIVDEVMODE, ReverseOrder) == 4);
static_assert(offsetof(PRIVDEVMODE, reserved1) == 8);
static_assert(offsetof(PRIVDEVMODE, WMBGApply) == 20);
static_assert(offsetof(PRIVDEVMODE, WMBGEnable) == 24);
static_assert(offsetof(PRIVDEVMODE, wmName) == 28);
static_assert(offsetof(PRIVDEVMODE, wmString) == 156);
static_assert(offsetof(PRIVDEVMODE, NUP) == 676);
static_assert(offsetof(PRIVDEVMODE, NUPLayoutStyle) == 680);
static_assert(offsetof(PRIVDEVMODE, TonerSaving) == 684);
static_assert(offsetof(PRIVDEVMODE, Negative) == 688);
static_assert(offsetof(PRIVDEVMODE, NUPBorder) == 692);
static_assert(offsetof(PRIVDEVMODE, Density) == 696);
static_assert(offsetof(PRIVDEVMODE, ScaleRatio) == 700);
static_assert(offsetof(PRIVDEVMODE, ScaleOption) == 702);
static_assert(offsetof(PRIVDEVMODE, ScaleToPage) == 704);
static_assert(offsetof(PRIVDEVMODE, DuplexEnable) == 706);
static_assert(offsetof(PRIVDEVMODE, DuplexEx) == 708);
static_assert(offsetof(PRIVDEVMODE, Feeding) == 710);
static_assert(offsetof(PRIVDEVMODE, Collate) == 712);
static_assert(offsetof(PRIVDEVMODE, Copies) == 714);
static_assert(offsetof(PRIVDEVMODE, Orientation) == 716);
static_assert(offsetof(PRIVDEVMODE, QualityMode) == 718);
static_assert(offsetof(PRIVDEVMODE, Faxdpi) == 720);
static_assert(offsetof(PRIVDEVMODE, enableCoverPage) == 724);
static_assert(offsetof(PRIVDEVMODE, enableDelayTime) == 728);
static_assert(offsetof(PRIVDEVMODE, DelayTime) == 732);
static_assert(offsetof(PRIVDEVMODE, DelayTimeHour) == 736);
static_assert(offsetof(PRIVDEVMODE, DelayTimeMin) == 740);
static_assert(offsetof(PRIVDEVMODE, CenterImage) == 744);
static_assert(offsetof(PRIVDEVMODE, SecuryEnable) == 746);
static_assert(offsetof(PRIVDEVMODE, SecuryMode) == 748);
static_assert(offsetof(PRIVDEVMODE, Rotate180) == 750);
static_assert(offsetof(PRIVDEVMODE, SpareText) == 752);
static_assert(offsetof(PRIVDEVMODE, DummyPaperScale) == 816);
static_assert(offsetof(PRIVDEVMODE, BookletSheets) == 818);
static_assert(offsetof(PRIVDEVMODE, TextAsBlack) == 820);
static_assert(offsetof(PRIVDEVMODE, TwinColorEnable) == 821);
static_assert(offsetof(PRIVDEVMODE, AccountingEnable) == 822);
static_assert(offsetof(PRIVDEVMODE, ActName) == 823);
static_assert(offsetof(PRIVDEVMODE, ActPWD) == 881);
static_assert(offsetof(PRIVDEVMODE, PJLTimeOut) == 939);
static_assert(offsetof(PRIVDEVMODE, reserved2) == 941);
static_assert(offsetof(PRIVDEVMODE, FixedPaperSize) == 945);
static_assert(offsetof(PRIVDEVMODE, JobBuildEnable) == 946);
static_assert(offsetof(PRIVDEVMODE, SecID) == 947);
static_assert(offsetof(PRIVDEVMODE, SecPWD) == 1015);
static_assert(offsetof(PRIVDEVMODE, SecRemoveFile) == 1049);
static_assert(offsetof(PRIVDEVMODE, SavedPaperSize) == 1053);
static_assert(offsetof(PRIVDEVMODE, BookletBinding) == 1055);
static_assert(offsetof(PRIVDEVMODE, BookletDivideMode) == 1056);
static_assert(offsetof(PRIVDEVMODE, CollateType) == 1057);
static_assert(offsetof(PRIVDEVMODE, TwinColorDiff) == 1059);
static_assert(offsetof(PRIVDEVMODE, InchPaperWidth) == 1060);
static_assert(offsetof(PRIVDEVMODE, InchPaperLength) == 1062);
static_assert(offsetof(PRIVDEVMODE, MonochromeType) == 1064);
static_assert(offsetof(PRIVDEVMODE, fwDriverCompare) == 1066);
static_assert(offsetof(PRIVDEVMODE, ComponentID) == 1070);
static_assert(offsetof(PRIVDEVMODE, CustomFeature) == 1071);
static_assert(offsetof(PRIVDEVMODE, WMRed) == 1072);
static_assert(offsetof(PRIVDEVMODE, FoxitWM) == 1073);
static_assert(offsetof(PRIVDEVMODE, reserved3) == 1074);

// The text fields of PRIVDEVMODE lie at odd offsets: read and write them
// through these helpers (byte copies) rather than through WCHAR pointers.
// Reads copy at most capChars - 1 characters and always terminate out
// (capChars characters); writes copy at most capChars - 1 characters and
// zero the rest of the field.
void PDM_GetTextAt(const void* field, size_t capChars, WCHAR* out);
void PDM_SetTextAt(void* field, size_t capChars, const WCHAR* text);
// Length of the text in a field, capChars when it has no terminator.
size_t PDM_TextLenAt(const void* field, size_t capChars);

#define PDM_FIELD_PTR(pdmPtr, Field) (reinterpret_cast<BYTE*>(pdmPtr) + offsetof(PRIVDEVMODE, Field))
#define PDM_FIELD_CPTR(pdmPtr, Field) (reinterpret_cast<const BYTE*>(pdmPtr) + offsetof(PRIVDEVMODE, Field))
#define PDM_FIELD_CHARS(Field) (sizeof(PRIVDEVMODE::Field) / sizeof(WCHAR))
// PDM_GET_TEXT(&env.pdm, ActName, buffer) with WCHAR buffer[PDM_FIELD_CHARS(ActName)].
#define PDM_GET_TEXT(pdmPtr, Field, out) PDM_GetTextAt(PDM_FIELD_CPTR(pdmPtr, Field), PDM_FIELD_CHARS(Field), out)
#define PDM_SET_TEXT(pdmPtr, Field, text) PDM_SetTextAt(PDM_FIELD_PTR(pdmPtr, Field), PDM_FIELD_CHARS(Field), text)

// ENVIRONMENT is byte-packed and so has no alignment of its own: declare
// records that are passed on as DEVMODEW* (&record.dm) with alignas(8), or
// allocate them, so that the public part lies on its natural alignment.
