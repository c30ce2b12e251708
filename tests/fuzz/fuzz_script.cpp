// Fuzz target: the drawing-script reader of `spool print` must refuse or
// accept any text without crashing, and every accepted command must carry
// the arguments its drawing code reads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "doc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  doc::Script script;
  int line = 0;
  std::string error;
  if (!doc::ParseScript(text, &script, &line, &error)) {
    if (line <= 0 || error.empty()) abort();
    return 0;
  }
  for (const doc::ScriptCommand& c : script.commands) {
    size_t need = 0;
    if (c.op == "pen" || c.op == "rect" || c.op == "ellipse" || c.op == "font") need = 4;
    else if (c.op == "moveto" || c.op == "lineto" || c.op == "text") need = 2;
    else if (c.op == "patblt") need = 5;
    else if (c.op == "polygon" || c.op == "polyline") need = 4;
    if (c.numbers.size() < need) abort();
    if ((c.op == "text" || c.op == "font" || c.op == "image" || c.op == "brush") && c.words.empty()) abort();
  }
  return 0;
}
