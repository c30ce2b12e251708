// What the simulated printer leaves behind: one PNG per page and a JSON
// report per job.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "simstream.h"

// One-bit greyscale PNG of a decoded page (black where the raster has 1).
bool Sim_WritePng(const std::string& path, const SimPage& page);
nlohmann::json Sim_JobReport(const SimJob& job);
// Writes <dir>/job-NNNN/page-NNN.png and <dir>/job-NNNN/report.json; returns
// the job folder, empty when it could not be written.
std::string Sim_WriteJob(const std::string& dir, SimJob& job);
