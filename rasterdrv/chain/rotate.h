// Bit-level helpers of the page turns, shared by the turn routines and the
// page chain. The page-level routines themselves are declared in band.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "windows.h"

// Reverses the pixel order of a run of one-bit pixels in place: the byte
// order is reversed and so is the bit order of every byte.
void Rotate_ReverseBits(BYTE* data, size_t count);
// Bit-reversal of one byte (pixel 0 becomes pixel 7).
BYTE Rotate_ReverseByte(BYTE value);
