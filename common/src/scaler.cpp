// The bilinear scaler of page images. It works as a stream: the source may
// arrive in blocks of lines; source lines that later target lines still need
// are kept in the context until the next call.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "dbglog.h"
#include "paper.h"

namespace {

void FreeContext(ScaleContext* c) {
  free(c->colLeft);
  free(c->colRight);
  free(c->colRightWeight);
  free(c->carry);
  memset(c, 0, sizeof(*c));
}

// Source position of a target column or row.
double SourcePos(int i, double rate) {
  double offset = rate <= 1.0 ? 1.0 - rate : 0.0;
  return i / rate + offset;
}

bool BuildColumns(ScaleContext* c) {
  size_t n = static_cast<size_t>(c->dstWidth);
  c->colLeft = static_cast<int*>(malloc(n * sizeof(int)));
  c->colRight = static_cast<int*>(malloc(n * sizeof(int)));
  c->colRightWeight = static_cast<float*>(malloc(n * sizeof(float)));
  if (!c->colLeft || !c->colRight || !c->colRightWeight) return false;
  for (int i = 0; i < c->dstWidth; ++i) {
    double x = SourcePos(i, c->xRate);
    if (x > c->srcWidth - 1) x = c->srcWidth - 1;
    if (x < 0) x = 0;
    int left = static_cast<int>(floor(x));
    int right = left + 1 < c->srcWidth ? left + 1 : c->srcWidth - 1;
    c->colLeft[i] = left * c->bytesPerPixel;
    c->colRight[i] = right * c->bytesPerPixel;
    c->colRightWeight[i] = static_cast<float>(x - left);
  }
  return true;
}

// Upper and lower source line of a target row, and the lower weight.
void RowLines(const ScaleContext* c, int row, int sourceHeight, int* upper, int* lower, double* fy) {
  double y = SourcePos(row, c->yRate);
  if (y > sourceHeight - 1) y = sourceHeight - 1;
  if (y < 0) y = 0;
  *upper = static_cast<int>(floor(y));
  *lower = *upper + 1 < sourceHeight ? *upper + 1 : sourceHeight - 1;
  *fy = y - *upper;
}

}  // namespace

int iBitmap_ScaleProcess(ScaleContext* context, const BYTE* source, int sourceWidth, int sourceHeight, int lines,
                         BYTE* target, int targetWidth, int targetHeight, double Xrate, double Yrate,
                         int bitsPerPixel) {
  if (!context) return 0;
  if (!source) {
    FreeContext(context);
    return 0;
  }
  if (!target || sourceWidth <= 0 || sourceHeight <= 0 || lines <= 0 || targetWidth <= 0 || targetHeight <= 0 ||
      !(Xrate > 0) || !(Yrate > 0) || (bitsPerPixel != 8 && bitsPerPixel != 24))
    return 0;

  ScaleContext* c = context;
  const int bpp = bitsPerPixel / 8;
  if (!c->colLeft) {
    c->srcWidth = sourceWidth;
    c->dstWidth = targetWidth;
    c->bytesPerPixel = bpp;
    c->xRate = Xrate;
    c->yRate = Yrate;
    c->srcDone = c->dstDone = 0;
    c->carryFirst = c->carryLines = 0;
    if (!BuildColumns(c)) {
      DBG_TagErr("iBitmap_ScaleProcess", "MEMALLOC fail");
      FreeContext(c);
      return 0;
    }
  } else if (c->srcWidth != sourceWidth || c->dstWidth != targetWidth || c->bytesPerPixel != bpp) {
    return 0;  // the geometry of a job does not change between calls
  }

  const size_t srcStride = static_cast<size_t>(sourceWidth) * bpp;
  const size_t dstStride = static_cast<size_t>(targetWidth) * bpp;
  if (c->srcDone + lines > sourceHeight) lines = sourceHeight - c->srcDone;
  if (lines <= 0) return 0;
  const int received = c->srcDone + lines;
  const bool last = received >= sourceHeight;

  // Source line k of the job: kept from an earlier call, or in this block.
  auto line = [&](int k) -> const BYTE* {
    if (k < c->srcDone) return c->carry + static_cast<size_t>(k - c->carryFirst) * srcStride;
    return source + static_cast<size_t>(k - c->srcDone) * srcStride;
  };

  // Whether line k can be read in this call (lines are kept only when the
  // carry buffer could be had).
  auto available = [&](int k) {
    return k >= c->srcDone ? k < received : (k >= c->carryFirst && k < c->carryFirst + c->carryLines);
  };

  int written = 0;
  while (c->dstDone < targetHeight) {
    int upper, lower;
    double fy;
    RowLines(c, c->dstDone, sourceHeight, &upper, &lower, &fy);
    if (lower >= received && !last) break;
    if (!available(upper) || !available(lower < received ? lower : received - 1)) break;
    const BYTE* up = line(upper);
    const BYTE* lo = line(lower < received ? lower : received - 1);
    BYTE* out = target + static_cast<size_t>(written) * dstStride;
    const double wUp = 1.0 - fy;
    for (int i = 0; i < targetWidth; ++i) {
      const double fx = c->colRightWeight[i];
      const BYTE* ul = up + c->colLeft[i];
      const BYTE* ur = up + c->colRight[i];
      const BYTE* ll = lo + c->colLeft[i];
      const BYTE* lr = lo + c->colRight[i];
      for (int b = 0; b < bpp; ++b) {
        double v = wUp * ((1.0 - fx) * ul[b] + fx * ur[b]) + fy * ((1.0 - fx) * ll[b] + fx * lr[b]) + 0.9;
        out[i * bpp + b] = v >= 255.0 ? 255 : static_cast<BYTE>(v);
      }
    }
    ++written;
    ++c->dstDone;
  }

  // Keep the source lines from the upper line of the next target row on.
  int keepFrom = received;
  if (c->dstDone < targetHeight && !last) {
    int upper, lower;
    double fy;
    RowLines(c, c->dstDone, sourceHeight, &upper, &lower, &fy);
    keepFrom = upper < received ? upper : received;
  }
  int keep = received - keepFrom;
  if (keep > 0) {
    if (keep > c->carryCapacity) {
      BYTE* grown = static_cast<BYTE*>(malloc(static_cast<size_t>(keep) * srcStride));
      if (!grown) {
        DBG_TagErr("iBitmap_ScaleProcess", "MEMALLOC fail");
        keep = 0;
        keepFrom = received;
      } else {
        // Lines kept from the carry itself must be moved before it is freed.
        for (int k = 0; k < keep; ++k) memcpy(grown + static_cast<size_t>(k) * srcStride, line(keepFrom + k), srcStride);
        free(c->carry);
        c->carry = grown;
        c->carryCapacity = keep;
      }
    } else {
      for (int k = 0; k < keep; ++k)
        memmove(c->carry + static_cast<size_t>(k) * srcStride, line(keepFrom + k), srcStride);
    }
  }
  c->carryFirst = keepFrom;
  c->carryLines = keep > 0 ? keep : 0;
  c->srcDone = received;
  return written;
}
