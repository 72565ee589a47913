// Raster jobs: PAPPL streams PWG and Apple raster (and the PNG pictures it decodes itself) to the
// driver line by line, in the colour space and depth that the driver's record lists (8-bit grey
// or sRGB). The lines are written into a PWG raster file of the job's own, in the app's spool,
// and when the last page has come the file is printed through the plug-in like any document:
// the host draws each page through the core driver's bitmap calls, so the plug-in's image hooks
// see it. The file is removed on every way out.
#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>

#include "app.h"

namespace qv::app {

namespace {

struct RasterFile {
  std::string path;
  int fd = -1;
  cups_raster_t* raster = nullptr;
  bool failed = false;
};

App* gApp = nullptr;
std::mutex gFilesLock;
std::map<pappl_job_t*, RasterFile> gFiles;

void Discard(RasterFile& file) {
  if (file.raster != nullptr) cupsRasterClose(file.raster);
  if (file.fd >= 0) ::close(file.fd);
  if (!file.path.empty()) ::unlink(file.path.c_str());
  file = RasterFile();
}

RasterFile* FileOf(pappl_job_t* job) {
  std::lock_guard<std::mutex> lock(gFilesLock);
  auto found = gFiles.find(job);
  return found != gFiles.end() ? &found->second : nullptr;
}

bool StartJob(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
  RasterFile file;
  char path[1024];
  file.fd = papplJobOpenFile(job, path, sizeof path, nullptr, "pwg", "w");
  if (file.fd < 0) {
    papplJobSetMessage(job, "cannot keep the raster pages: no file in the spool");
    return false;
  }
  file.path = path;
  file.raster = cupsRasterOpen(file.fd, CUPS_RASTER_WRITE_PWG);
  if (file.raster == nullptr) {
    Discard(file);
    papplJobSetMessage(job, "cannot keep the raster pages");
    return false;
  }
  std::lock_guard<std::mutex> lock(gFilesLock);
  gFiles[job] = file;
  return true;
}

bool StartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned) {
  RasterFile* file = FileOf(job);
  if (file == nullptr || file->failed) return false;
  file->failed = !cupsRasterWriteHeader2(file->raster, &options->header);
  return !file->failed;
}

bool WriteLine(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned, const unsigned char* line) {
  RasterFile* file = FileOf(job);
  if (file == nullptr || file->failed) return false;
  const unsigned bytes = options->header.cupsBytesPerLine;
  file->failed = cupsRasterWritePixels(file->raster, const_cast<unsigned char*>(line), bytes) != bytes;
  return !file->failed;
}

bool EndPage(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned) {
  RasterFile* file = FileOf(job);
  return file != nullptr && !file->failed;
}

bool EndJob(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t* device) {
  RasterFile file;
  {
    std::lock_guard<std::mutex> lock(gFilesLock);
    auto found = gFiles.find(job);
    if (found == gFiles.end()) return false;
    file = found->second;
    gFiles.erase(found);
  }
  cupsRasterClose(file.raster);
  file.raster = nullptr;
  const bool written = !file.failed && ::close(file.fd) == 0;
  file.fd = -1;
  bool printed = false;
  if (!written) {
    papplJobSetMessage(job, "the raster pages could not be kept whole");
  } else if (papplJobIsCanceled(job)) {
    printed = false;
  } else {
    printed = PrintFile(*gApp, job, device, file.path);
  }
  Discard(file);
  return printed;
}

}  // namespace

void SetRasterCallbacks(App& app, pappl_pr_driver_data_t& data) {
  gApp = &app;
  data.rstartjob_cb = StartJob;
  data.rstartpage_cb = StartPage;
  data.rwriteline_cb = WriteLine;
  data.rendpage_cb = EndPage;
  data.rendjob_cb = EndJob;
}

}  // namespace qv::app
