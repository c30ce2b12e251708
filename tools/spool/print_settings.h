// The settings record of a job as an application gets it: from the
// printer-interface driver (DrvDocumentProperties), with the user's
// FIELD=VALUE choices applied and checked by the driver; and the document
// events the driver gets at document start.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

#include "windows.h"

namespace spool {

// One settings field a user may choose by name.
struct SettingField {
  const char* name;     // as in the settings record: "dmCopies", "NUP" ...
  size_t offset;        // byte offset in the 1301-byte record
  size_t width;         // 1, 2 or 4 bytes
  bool isSigned;
  long min, max;        // accepted range
  DWORD dmField;        // DM_* bit of a public field, 0 for private fields
  const char* meaning;  // one line for people
};
const std::vector<SettingField>& SettingFields();

// Builds the record of a printer: the driver's defaults merged with the
// printer's default record, then the choices ("FIELD=VALUE"), checked by the
// driver. Returns 0, 2 for a bad choice (message in *error), 1 when the
// driver cannot be used.
int BuildJobSettings(const std::string& printer, const std::vector<std::string>& choices, std::vector<BYTE>* record,
                     std::string* error);

// Reads a field of a record (for display).
long SettingValue(const std::vector<BYTE>& record, const SettingField& field);

// Runs the driver's document event at document start (escape 6001 and the
// preheat job); nothing when the driver cannot be loaded.
void RunStartDocEvent(const std::string& printer, HDC dc);

}  // namespace spool
