// Internal job store of the spooler: the jobs table in the machine's
// database and the spool files under Windows/System32/spool/PRINTERS/.
#pragma once

#include <string>
#include <vector>

#include "../store.h"
#include "windows.h"

namespace plat::jobs {

struct JobRow {
  DWORD id = 0;
  std::u16string printer, machine, user, document, datatype, statusText, outputFile;
  DWORD status = 0;
  DWORD priority = DEF_PRIORITY;
  DWORD totalPages = 0;
  DWORD pagesPrinted = 0;
  uint64_t size = 0;
  int64_t submittedMs = 0;  // UTC, milliseconds since 1970
  int64_t pid = 0;          // process writing the job while it spools
  std::string spoolFile;    // native path
};

// Folder of the spool files (created on demand).
std::string SpoolDir();
// The printer name behind a printer handle (GetPrinterW level 4); false with
// the last error set for a bad handle.
bool PrinterNameOf(HANDLE hPrinter, std::u16string* name);

bool Load(store::Session& s, DWORD id, JobRow* row);
// Jobs of one printer in queue order (priority, then arrival); all printers
// when printer is empty. Jobs left SPOOLING by a process that no longer
// exists are removed first: their document can never end.
std::vector<JobRow> LoadQueue(store::Session& s, const std::u16string& printer);
// Deletes the row and the spool file.
bool Remove(store::Session& s, DWORD id);
// Whether a job is being deleted or is gone: one cheap query, asked by the
// engine (EngCheckAbort) at every hook the driver enters.
bool JobCancelled(DWORD id);
// A printer handle closed in the middle of a document loses that document:
// its job is deleted, nothing half-written is left to print.
void AbortOpenDocument(HANDLE hPrinter);

}  // namespace plat::jobs
