// Raster operations: every one of the 256 ROP3 codes evaluated bitwise on
// byte rows (pattern P, source S, destination D), with direct loops for the
// codes drawing uses most, and the mapping of R2 mixes to ROP3 codes.
#include <cstring>

#include "engine.h"

namespace eng {

BYTE Rop3FromMix(ULONG r2) {
  // R2 mixes 1..16 are the 16 functions of pen P and destination D: bit
  // ((P << 1) | D) of (r2 - 1) is the result.
  ULONG f = (r2 - 1) & 0xF;
  BYTE rop = 0;
  for (int i = 0; i < 8; ++i) {
    int p = (i >> 2) & 1, d = i & 1;
    if ((f >> ((p << 1) | d)) & 1) rop |= (BYTE)(1 << i);
  }
  return rop;
}

namespace {
inline uint64_t Load(const BYTE* p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return v;
}
inline void Store(BYTE* p, uint64_t v) { memcpy(p, &v, 8); }

// The general case: the OR of the minterms the code selects.
inline uint64_t Eval(BYTE rop, uint64_t P, uint64_t S, uint64_t D) {
  uint64_t r = 0;
  for (int i = 0; i < 8; ++i) {
    if (!((rop >> i) & 1)) continue;
    r |= ((i & 4) ? P : ~P) & ((i & 2) ? S : ~S) & ((i & 1) ? D : ~D);
  }
  return r;
}
}  // namespace

void RopBytes(BYTE rop, const BYTE* P, const BYTE* S, const BYTE* D, BYTE* out, size_t n) {
  switch (rop) {
    case 0x00: memset(out, 0, n); return;
    case 0xFF: memset(out, 0xFF, n); return;
    case 0xAA: if (out != D) memmove(out, D, n); return;
    case 0xCC: memmove(out, S, n); return;
    case 0xF0: memmove(out, P, n); return;
    default: break;
  }
  static const BYTE zero[8] = {0};
  size_t i = 0;
  // Unused operands read as zero so that any pointer may be NULL.
  auto ld = [&](const BYTE* a, size_t at) -> uint64_t { return a ? Load(a + at) : Load(zero); };
  auto ld1 = [&](const BYTE* a, size_t at) -> BYTE { return a ? a[at] : 0; };
  switch (rop) {
    case 0x55:  // not D
      for (; i + 8 <= n; i += 8) Store(out + i, ~Load(D + i));
      for (; i < n; ++i) out[i] = (BYTE)~D[i];
      return;
    case 0x33:  // not S
      for (; i + 8 <= n; i += 8) Store(out + i, ~Load(S + i));
      for (; i < n; ++i) out[i] = (BYTE)~S[i];
      return;
    case 0x0F:  // not P
      for (; i + 8 <= n; i += 8) Store(out + i, ~Load(P + i));
      for (; i < n; ++i) out[i] = (BYTE)~P[i];
      return;
    case 0x88:  // S and D
      for (; i + 8 <= n; i += 8) Store(out + i, Load(S + i) & Load(D + i));
      for (; i < n; ++i) out[i] = S[i] & D[i];
      return;
    case 0xEE:  // S or D
      for (; i + 8 <= n; i += 8) Store(out + i, Load(S + i) | Load(D + i));
      for (; i < n; ++i) out[i] = S[i] | D[i];
      return;
    case 0x66:  // S xor D
      for (; i + 8 <= n; i += 8) Store(out + i, Load(S + i) ^ Load(D + i));
      for (; i < n; ++i) out[i] = S[i] ^ D[i];
      return;
    case 0x5A:  // P xor D
      for (; i + 8 <= n; i += 8) Store(out + i, Load(P + i) ^ Load(D + i));
      for (; i < n; ++i) out[i] = P[i] ^ D[i];
      return;
    case 0xA0:  // P and D
      for (; i + 8 <= n; i += 8) Store(out + i, Load(P + i) & Load(D + i));
      for (; i < n; ++i) out[i] = P[i] & D[i];
      return;
    case 0xFA:  // P or D
      for (; i + 8 <= n; i += 8) Store(out + i, Load(P + i) | Load(D + i));
      for (; i < n; ++i) out[i] = P[i] | D[i];
      return;
    default:
      for (; i + 8 <= n; i += 8) Store(out + i, Eval(rop, ld(P, i), ld(S, i), ld(D, i)));
      for (; i < n; ++i) out[i] = (BYTE)Eval(rop, ld1(P, i), ld1(S, i), ld1(D, i));
      return;
  }
}

}  // namespace eng
