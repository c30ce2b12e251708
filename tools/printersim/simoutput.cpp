// PNG pages and JSON job reports of the printer simulator.
#include "simoutput.h"

#include <png.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>

bool Sim_WritePng(const std::string& path, const SimPage& page) {
  // Only a decoded page has a raster in output layout, so an undecoded or raster-less page yields
  // no file and false, and Sim_WriteJob then leaves that page's image field empty.
  if (!page.decoded || page.raster.empty()) return false;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // libpng reports errors by jumping back to this setjmp, so a failed creation and any later
  // libpng error both end here, free the structures and close the file.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, page.width, page.height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_set_invert_mono(png);  // printer polarity: 1 = black; PNG grey: 0 = black
  // One-bit rows are packed eight pixels per byte with the last byte padded: width 100 gives 13
  // bytes per row, the same stride DecodePage uses for the raster.
  const size_t line = (page.width + 7) / 8;
  for (uint32_t y = 0; y < page.height; ++y) {
    png_write_row(png, const_cast<png_bytep>(&page.raster[y * line]));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // A failed close, which can mean unflushed data, also counts as a failure.
  return std::fclose(f) == 0;
}

nlohmann::json Sim_JobReport(const SimJob& job) {
  nlohmann::json pages = nlohmann::json::array();
  for (const SimPage& p : job.pages) {
    nlohmann::json jp = {
        {"index", p.index},          {"width", p.width},
        {"height", p.height},        {"raw_size", p.rawSize},
        {"payload_length", p.payloadLen}, {"black_dots", p.blackDots},
        {"paper", p.paper},          {"media", p.media},
        {"tray", p.tray},            {"collate_type", p.collateType},
        {"bits_per_sample", p.bitsPerSample}, {"planes", p.planes},
        {"mono_type", p.monoType},   {"compress_mode", p.compressMode},
        {"encrypted", p.encrypted},  {"blank", p.blank},
        {"decoded", p.decoded},      {"decoded_black_dots", p.decodedBlackDots},
        {"errors", p.errors},
    };
    if (p.hasCheckValue) jp["check_value"] = p.checkValue;
    if (!p.image.empty()) jp["image"] = p.image;
    pages.push_back(std::move(jp));
  }
  // error_count adds the job's own errors to those of every page, so one number shows whether any
  // check failed.
  size_t errorCount = job.errors.size();
  for (const SimPage& p : job.pages) errorCount += p.errors.size();
  // Header lines are shown as the printer received them, except the values
  // that authorise the job.
  nlohmann::json settings = nlohmann::json::object();
  for (const auto& [k, v] : job.settings) {
    // These four header values are replaced by "***"; an empty value stays empty, so the report
    // still shows that the key was sent without a value.
    const bool secret = k == "HOLDKEY" || k == "ACCTPASS" || k == "FAUTHCODE" || k == "ORDERNO";
    settings[k] = secret ? std::string(v.empty() ? "" : "***") : v;
  }
  return {
      {"job", job.number},
      {"type", job.fax ? "fax" : "print"},
      {"job_line", job.jobLine},
      {"cancel_prefix", job.cancelPrefix},
      {"pjl", settings},
      {"comments", job.comments},
      {"jbig_order", job.jbigOrder},
      {"jbig_options", job.jbigOptions},
      {"pages", pages},
      {"ended", job.ended},
      {"cancelled", job.cancelled},
      {"total_pages", job.totalPages},
      {"alignment_line", job.alignmentLine},
      {"job_bytes", job.jobBytes},
      {"job_checksum", job.jobChecksum},
      {"errors", job.errors},
      {"error_count", errorCount},
  };
}

std::string Sim_WriteJob(const std::string& dir, SimJob& job) {
  char name[32];
  // Job 7 gives the folder job-0007 and page 3 gives page-003.png; larger numbers simply print
  // more digits.
  std::snprintf(name, sizeof name, "job-%04u", job.number);
  const std::string folder = dir + "/" + name;
  ::mkdir(dir.c_str(), 0755);
  ::mkdir(folder.c_str(), 0755);
  for (SimPage& p : job.pages) {
    char file[32];
    std::snprintf(file, sizeof file, "page-%03u.png", p.index);
    // The image name is stored before the report is built, so the report lists only pages whose
    // PNG was actually written.
    if (p.decoded && Sim_WritePng(folder + "/" + file, p)) p.image = file;
  }
  std::ofstream out(folder + "/report.json");
  out << Sim_JobReport(job).dump(2) << "\n";
  // The stream state after writing decides the result; a report that could not be opened or
  // written gives an empty string.
  return out ? folder : std::string();
}
