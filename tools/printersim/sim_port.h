// The "SIM:" port: a printer simulator listening on a Unix stream socket in
// the machine root. The port monitor connects to it as a client; the
// simulator (tools/printersim) listens. One connection carries the printer
// stream one way and the status and capability replies the other way.
#pragma once

#include <string>

// Socket of the simulated printer named `name` under the machine root:
// <root>/Temp/sim-<name>.sock
inline std::string SimPort_SocketPath(const std::string& root, const std::string& name) {
  std::string path = root;
  if (!path.empty() && path.back() != '/') path += '/';
  return path + "Temp/sim-" + name + ".sock";
}

// Port names of this kind look like "SIM:office"; the part after the colon
// is the simulator's name.
#define SIM_PORT_PREFIX "SIM:"
