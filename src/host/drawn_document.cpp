#include "host/drawn_document.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "host/jpeg_input.h"
#include "host/ppd_features.h"
#include "host/print_job.h"
#include "host/raster_input.h"
#include "platform/gdi/engine.h"
#include "platform/gdi/engine_objects.h"
#include "platform/spooler/spooler.h"

namespace qv::host {
namespace {

// A band of lines handed to the hook in one call: small enough that a page never sits in
// memory, large enough that the calls and the images' heads cost little.
constexpr std::size_t kBandBytes = 512 * 1024;
// A picture within this much of the sheet's size is a picture of the sheet (raster pages cover
// whole pixels, so they may be a little short of it).
constexpr double kSheetSlack = 3;
constexpr double kNoDensityDpi = 72;

std::string FileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

LONG Pixel(double value) { return static_cast<LONG>(std::lround(value)); }

// The box's rectangle in device pixels of the sheet (origin at the top left, y down).
RECTL DeviceRect(const ImageBox& box, const DrawingTarget& target) {
  const double k = target.dpi / 72.0;
  const LONG sheet = target.surface->sizlBitmap.cy;
  return {Pixel(box.x * k), sheet - Pixel((box.y + box.height) * k), Pixel((box.x + box.width) * k),
          sheet - Pixel(box.y * k)};
}

// The clip around a page's picture, in the host's own PostScript.
void BeginClip(const Placement& placement, const DrawingTarget& target) {
  const ImageBox& c = placement.clip;
  target.write("gsave " + Number(c.x) + " " + Number(c.y) + " " + Number(c.width) + " " + Number(c.height) +
               " rectclip\n");
}

// A locked engine bitmap of one band, released at the end.
class BandSurface {
 public:
  BandSurface(unsigned width, unsigned rows, bool rgb) {
    bitmap_ = EngCreateBitmap(SIZEL{static_cast<LONG>(width), static_cast<LONG>(rows)}, 0, rgb ? BMF_24BPP : BMF_8BPP,
                              BMF_TOPDOWN | BMF_NOZEROINIT, nullptr);
    if (bitmap_ != nullptr) surface_ = EngLockSurface(bitmap_);
    if (surface_ == nullptr) throw JobError(1, "the graphics engine cannot make a band of the page");
  }
  ~BandSurface() {
    if (surface_ != nullptr) EngUnlockSurface(surface_);
    if (bitmap_ != nullptr) EngDeleteSurface(bitmap_);
  }
  BandSurface(const BandSurface&) = delete;
  BandSurface& operator=(const BandSurface&) = delete;
  SURFOBJ* surface() const { return surface_; }
  unsigned char* Line(unsigned row) const {
    return static_cast<unsigned char*>(surface_->pvScan0) + static_cast<std::ptrdiff_t>(row) * surface_->lDelta;
  }

 private:
  HBITMAP bitmap_ = nullptr;
  SURFOBJ* surface_ = nullptr;
};

class RasterDocument final : public DrawnDocument {
 public:
  RasterDocument(std::string path, RasterOutline outline)
      : path_(std::move(path)), outline_(std::move(outline)), buffer_(256 * 1024), reader_(in_) {
    // The buffer is given before the file is opened, or the stream keeps its own small one.
    in_.rdbuf()->pubsetbuf(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    in_.open(path_, std::ios::binary);
  }

  int pages() const override { return static_cast<int>(outline_.pages.size()); }

  void DrawPage(int number, const DrawingTarget& target) override {
    const RasterPage& expected = outline_.pages.at(static_cast<size_t>(number - 1));
    std::string error;
    if (number != nextPage_) {
      in_.clear();
      in_.seekg(static_cast<std::streamoff>(outline_.offsets[static_cast<size_t>(number - 1)]));
      reader_.ResumeAt(outline_.format, number);
    }
    nextPage_ = 0;
    RasterPage page;
    if (!in_ || !reader_.NextPage(page, error) || page.width != expected.width || page.height != expected.height ||
        page.rgb != expected.rgb) {
      throw JobError(1, FileName(path_) + ": the document changed while it was printed" +
                            (error.empty() ? "" : " (" + error + ")"));
    }
    const Placement placement = PlacePicture(page.pageWidth, page.pageLength, target.page, target.scaling);
    const RECTL whole = DeviceRect(placement.box, target);
    const unsigned rows = static_cast<unsigned>(
        std::clamp<std::uint64_t>(kBandBytes / std::max<std::uint64_t>(1, page.lineBytes()), 1, page.height));
    BandSurface band(page.width, rows, page.rgb);
    std::vector<unsigned char> line(page.rgb ? page.lineBytes() : 0);
    BeginClip(placement, target);
    const double top = whole.top, height = whole.bottom - whole.top;
    for (unsigned first = 0; first < page.height; first += rows) {
      const unsigned count = std::min(rows, page.height - first);
      for (unsigned row = 0; row < count; ++row) {
        unsigned char* out = band.Line(row);
        if (!reader_.ReadLine(page.rgb ? line.data() : out, error)) {
          throw JobError(1, FileName(path_) + ": the document changed while it was printed (" + error + ")");
        }
        if (page.rgb) {
          // The engine's 24-bit bitmaps hold blue, green, red.
          const unsigned char* in = line.data();
          for (unsigned x = 0; x < page.width; ++x, in += 3, out += 3) out[0] = in[2], out[1] = in[1], out[2] = in[0];
        }
      }
      // Bands meet on the same device pixel: each edge is computed once, from its line.
      RECTL dest{whole.left, Pixel(top + height * first / page.height), whole.right,
                 Pixel(top + height * (first + count) / page.height)};
      if (dest.bottom <= dest.top) dest.bottom = dest.top + 1;
      RECTL src{0, 0, static_cast<LONG>(page.width), static_cast<LONG>(count)};
      if (!target.stretchBlt(target.surface, band.surface(), nullptr, nullptr, nullptr, nullptr, nullptr, &dest, &src,
                             nullptr, COLORONCOLOR)) {
        throw JobError(1, "the driver could not draw page " + std::to_string(number) + " of " + FileName(path_));
      }
    }
    target.write("grestore\n");
    nextPage_ = number + 1;
  }

  void ApplyDocumentSettings(JobRequest& request) const override {
    const RasterPage& first = outline_.pages.front();
    if (!request.duplex && first.duplex) request.duplex = first.tumble ? "short" : "long";
    if (!request.copies && first.copies > 1) request.copies = static_cast<int>(std::min(first.copies, 9999u));
    if (std::none_of(outline_.pages.begin(), outline_.pages.end(), [](const RasterPage& p) { return p.rgb; })) {
      request.gray = true;
    }
    const std::optional<std::string> text = PrinterPpdText(request.printer);
    if (!text) return;  // the job says so
    std::string error;
    const auto ppd = PpdFeatures::FromBytes(*text, error);
    if (!ppd) return;
    const bool paperGiven = request.paper || std::any_of(request.ppdOptions.begin(), request.ppdOptions.end(),
                                                         [](const auto& o) { return o.first == "PageSize"; });
    const bool resolutionGiven = std::any_of(request.ppdOptions.begin(), request.ppdOptions.end(),
                                             [](const auto& o) { return o.first == "Resolution"; });
    bool paperFound = false;
    for (const PpdFeature& feature : ppd->List()) {
      if (feature.keyword == "PageSize" && !paperGiven) {
        for (const PpdChoice& choice : feature.choices) {
          const auto size = ppd->PageSize(choice.keyword);
          if (size && std::fabs(size->width - first.pageWidth) <= kSheetSlack &&
              std::fabs(size->length - first.pageLength) <= kSheetSlack) {
            request.paper = choice.keyword;
            paperFound = true;
            break;
          }
        }
      }
      if (feature.keyword == "Resolution" && !resolutionGiven) {
        const std::string dpi = std::to_string(first.xdpi);
        for (const PpdChoice& choice : feature.choices) {
          if (choice.keyword == dpi + "dpi" || choice.keyword == dpi + "x" + std::to_string(first.ydpi) + "dpi") {
            request.ppdOptions.emplace_back("Resolution", choice.keyword);
            break;
          }
        }
      }
    }
    // A size the PPD does not name: a custom size when the printer takes that one, else the
    // job's paper (and auto scaling fits the page onto it).
    if (!paperGiven && !paperFound) {
      const std::string custom = "Custom." + Number(first.pageWidth) + "x" + Number(first.pageLength);
      if (ppd->CheckCustomPageSize(custom, error) && ppd->Mark("PageSize", custom, error)) request.paper = custom;
    }
  }

 private:
  std::string path_;
  RasterOutline outline_;
  std::vector<char> buffer_;
  std::ifstream in_;
  RasterReader reader_;
  int nextPage_ = 0;  // the page the reader stands before (0: none; found by its offset)
};

// The file's bytes mapped for one drawing call: the JPEG reaches the hook whole without being
// read into memory.
class MappedFile {
 public:
  explicit MappedFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_size > 0) {
      size_ = static_cast<std::size_t>(st.st_size);
      void* map = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
      data_ = map == MAP_FAILED ? nullptr : map;
    }
    if (fd >= 0) ::close(fd);
  }
  ~MappedFile() {
    if (data_ != nullptr) ::munmap(data_, size_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  void* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

class PhotoDocument final : public DrawnDocument {
 public:
  PhotoDocument(std::string path, JpegInfo info) : path_(std::move(path)), info_(info) {}
  int pages() const override { return 1; }

  void DrawPage(int, const DrawingTarget& target) override {
    const MappedFile file(path_);
    if (file.data() == nullptr || file.size() > 0xFFFFFFFFu) {
      throw JobError(1, FileName(path_) + ": the photo cannot be read again");
    }
    const double xdpi = info_.xdpi > 0 ? info_.xdpi : kNoDensityDpi, ydpi = info_.ydpi > 0 ? info_.ydpi : kNoDensityDpi;
    const Placement placement = PlacePicture(info_.width * 72.0 / xdpi, info_.height * 72.0 / ydpi, target.page,
                                             target.scaling);
    SURFOBJ jpeg{};
    jpeg.sizlBitmap = SIZEL{static_cast<LONG>(info_.width), static_cast<LONG>(info_.height)};
    jpeg.pvBits = file.data();
    jpeg.cjBits = static_cast<ULONG>(file.size());
    jpeg.iBitmapFormat = BMF_JPEG;
    jpeg.iType = STYPE_BITMAP;
    RECTL dest = DeviceRect(placement.box, target);
    if (dest.right <= dest.left) dest.right = dest.left + 1;
    if (dest.bottom <= dest.top) dest.bottom = dest.top + 1;
    RECTL src{0, 0, jpeg.sizlBitmap.cx, jpeg.sizlBitmap.cy};
    BeginClip(placement, target);
    if (!target.stretchBlt(target.surface, &jpeg, nullptr, nullptr, nullptr, nullptr, nullptr, &dest, &src, nullptr,
                           HALFTONE)) {
      throw JobError(1, "the driver could not draw the photo " + FileName(path_));
    }
    target.write("grestore\n");
  }

  void ApplyDocumentSettings(JobRequest&) const override {}

 private:
  std::string path_;
  JpegInfo info_;
};

ImageBox Centred(double width, double length, const ImageBox& area) {
  return {area.x + (area.width - width) / 2, area.y + (area.height - length) / 2, width, length};
}

}  // namespace

std::optional<PrintScaling> PrintScalingOf(std::string_view name) {
  if (name == "auto") return PrintScaling::kAuto;
  if (name == "fit") return PrintScaling::kFit;
  if (name == "fill") return PrintScaling::kFill;
  if (name == "none") return PrintScaling::kNone;
  return std::nullopt;
}

Placement PlacePicture(double width, double length, const PaperGeometry& page, PrintScaling scaling) {
  const ImageBox sheet{0, 0, page.width, page.length};
  const ImageBox area{page.left, page.bottom, std::max(0.0, page.right - page.left), std::max(0.0, page.top - page.bottom)};
  width = std::max(width, 1e-3);
  length = std::max(length, 1e-3);
  if (scaling == PrintScaling::kAuto) {
    if (std::fabs(width - page.width) <= kSheetSlack && std::fabs(length - page.length) <= kSheetSlack) {
      return {{0, page.length - length, width, length}, sheet};
    }
    scaling = PrintScaling::kFit;
  }
  const double fitScale = std::min(area.width / width, area.height / length);
  const double fillScale = std::max(area.width / width, area.height / length);
  const double scale = scaling == PrintScaling::kFit ? fitScale : scaling == PrintScaling::kFill ? fillScale : 1.0;
  return {Centred(width * scale, length * scale, area), area};
}

std::unique_ptr<DrawnDocument> OpenDrawnDocument(const std::string& path) {
  // A pipe carries PostScript (a conversion's output), and is read once, by the job.
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(path, ignored)) return nullptr;
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;  // the reading of the document says why
  char head[12] = {};
  in.read(head, sizeof head);
  const auto got = static_cast<std::size_t>(in.gcount());
  if (IsPwgRaster(head, got) || IsAppleRaster(head, got)) {
    return std::make_unique<RasterDocument>(path, ReadRasterOutline(path));
  }
  if (IsJpeg(head, got)) return std::make_unique<PhotoDocument>(path, ReadJpegFileInfo(path));
  return nullptr;
}

}  // namespace qv::host
