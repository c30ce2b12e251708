// JBIG (ITU-T T.82) compression of page rasters through JBIG-KIT.
#include "encode.h"

#include <cstring>
#include <new>

extern "C" {
#include <jbig.h>
}

namespace {
struct JbigSink {
  std::vector<uint8_t>* out;
  size_t count;
  bool failed;
};

void JbigAppend(unsigned char* start, size_t len, void* file) {
  auto* sink = static_cast<JbigSink*>(file);
  if (sink->failed) return;
  try {
    sink->out->insert(sink->out->end(), start, start + len);
    sink->count += len;
  } catch (const std::bad_alloc&) {
    sink->failed = true;
  }
}
}  // namespace

size_t Prnt_JbigEncode(const uint8_t* bits, uint32_t width, uint32_t height, uint32_t widthBytes, int order,
                       int options, std::vector<uint8_t>& out) {
  if (bits == nullptr || width == 0 || height == 0) return 0;
  const uint32_t packed = (width + 7) / 8;
  if (widthBytes < packed) return 0;

  // JBIG-KIT reads lines of exactly (width + 7) / 8 bytes.
  std::vector<uint8_t> repacked;
  const uint8_t* plane = bits;
  if (widthBytes != packed) {
    try {
      repacked.resize(static_cast<size_t>(packed) * height);
    } catch (const std::bad_alloc&) {
      return 0;
    }
    for (uint32_t y = 0; y < height; ++y) {
      std::memcpy(&repacked[static_cast<size_t>(y) * packed], bits + static_cast<size_t>(y) * widthBytes, packed);
    }
    plane = repacked.data();
  }

  JbigSink sink{&out, 0, false};
  unsigned char* planes[1] = {const_cast<unsigned char*>(plane)};  // the encoder only reads the plane
  jbg_enc_state state;
  jbg_enc_init(&state, width, height, 1, planes, JbigAppend, &sink);
  // One layer (lowest = highest = 0), the whole page as one stripe, no
  // adaptive template movement.
  jbg_enc_layers(&state, 0);
  jbg_enc_options(&state, order < 16 ? order : 0, options, height, 0, 0);
  jbg_enc_out(&state);
  jbg_enc_free(&state);
  if (sink.failed) {
    out.resize(out.size() - sink.count);
    return 0;
  }
  return sink.count;
}
