// Fuzz target: arbitrary settings records through the merge, the version
// conversion and DrvConvertDevMode. The input is the record itself; its
// stated sizes (dmSize + dmDriverExtra) are made to fit the buffer, as the
// interface promises, and every other byte is the fuzzer's.
#include <stdint.h>
#include <string.h>

#include <vector>

#include "settings.h"
#include "uidrv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t mode = data[0];
  data += 1;
  size -= 1;
  // A record needs at least its header; the stated sizes must fit the input.
  std::vector<uint8_t> buf(data, data + size);
  if (buf.size() < sizeof(DEVMODEW)) buf.resize(sizeof(DEVMODEW), 0);
  DEVMODEW header;
  memcpy(&header, buf.data(), sizeof(header));
  size_t stated = static_cast<size_t>(header.dmSize) + header.dmDriverExtra;
  if (stated > buf.size()) buf.resize(stated, 0);
  const DEVMODEW* incoming = reinterpret_cast<const DEVMODEW*>(buf.data());

  alignas(8) ENVIRONMENT record;
  SetDefaultDevMode(&record, u"Fuzz", mode & 1);
  ValidateSetDevMode(&record, incoming);
  // The merged record stays a valid record of ours.
  if (record.dm.dmSize != ENV_DM_SIZE || record.dm.dmDriverExtra != ENV_PDM_SIZE || record.dm.dmColor != 1 ||
      record.pdm.Density < 1 || record.pdm.Density > 7 || record.pdm.ComponentID != 5 ||
      PDM_TextLenAt(PDM_FIELD_CPTR(&record.pdm, ActName), 29) >= 29)
    __builtin_trap();

  alignas(8) ENVIRONMENT out;
  SetDefaultDevMode(&out, nullptr, 0);
  ConvertDevmode(incoming, &out.dm);

  // DrvConvertDevMode with the fuzzed record as input and a full output.
  alignas(8) ENVIRONMENT target;
  SetDefaultDevMode(&target, nullptr, 0);
  LONG cb = (mode & 2) ? ENV_SIZE : static_cast<LONG>(mode);
  DWORD fMode = (mode >> 2) & 7;
  DrvConvertDevMode(nullptr, const_cast<PDEVMODEW>(incoming), &target.dm, &cb, fMode);
  return 0;
}
