// The simulator's answer to a wake-up packet (see wakeup.cpp).
#pragma once

// Starts the wake-up listener on UDP 127.0.0.1 (port BW_WAKEUP_PORT, default
// 55555) in a background thread; each wake-up packet is answered with an
// announcement of the printer's address to the sender's machine (port
// BW_ANNOUNCE_PORT, default 55555). Returns false when the port cannot be
// bound (the simulator then runs without it).
bool Sim_StartWakeupListener();
