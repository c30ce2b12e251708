// Fuzz target: the printer simulator's stream parser and page decoder, fed
// arbitrary bytes in two pieces (as a socket delivers them).
#include <cstddef>
#include <cstdint>

#include "simstream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SimParserOptions options;
  options.maxPixels = 1u << 22;  // keep decoded pages small
  options.keepRasters = false;
  size_t jobs = 0;
  SimEvents events;
  events.jobDone = [&](SimJob&) { ++jobs; };
  events.statusRequest = [] {};
  events.capabilityRequest = [] {};
  events.extraInfo = [](int) {};
  SimStreamParser parser(options, events);
  const size_t split = size == 0 ? 0 : data[0] % (size + 1);
  parser.Feed(data, split);
  parser.Feed(data + split, size - split);
  parser.Finish();
  return 0;
}
