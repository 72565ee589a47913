// Raster documents as printers receive them from driverless clients: PWG raster
// (image/pwg-raster, sync word "RaS2", a 1796-byte big-endian header before every page) and
// Apple raster (image/urf, "UNIRAST\0", a page count, a 32-byte header before every page). Both
// code every line the same way: a byte that repeats the line (0..255: 1..256 times), then runs
// of whole pixels: 0..127 repeats the next pixel n+1 times, 129..255 gives 257-n pixels as they
// stand, 128 fills the rest of the line with white.
//
// The reader streams: it holds one line, never a page. Lines come out as 8-bit grey (one byte a
// pixel, 0 black) or 8-bit RGB (three bytes a pixel), whatever the document's colour space
// (black-ink rasters are inverted to grey). Every length and field of the file is checked; a
// failure names the page, the field or line, and what is wrong.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace qv::host {

enum class RasterFormat { kPwg, kApple };

// A page's header, as much of it as printing needs.
struct RasterPage {
  unsigned width = 0, height = 0;   // pixels
  unsigned xdpi = 0, ydpi = 0;      // resolution
  unsigned bitsPerPixel = 0;        // as stored: 8 (grey) or 24 (RGB)
  unsigned colorSpace = 0;          // the file's own code
  bool rgb = false;                 // lines come out as RGB, else grey
  double pageWidth = 0, pageLength = 0;  // points (from the header, else from the pixels)
  bool duplex = false, tumble = false;
  unsigned copies = 0;              // 0: not said
  int quality = 0;                  // Apple raster's print quality (3 draft, 4 normal, 5 high), 0 unknown
  unsigned samplesPerPixel() const { return rgb ? 3 : 1; }
  std::uint64_t lineBytes() const { return std::uint64_t{width} * samplesPerPixel(); }
};

// The largest page side the reader takes, in pixels (over 5 metres at 1200 dpi).
inline constexpr unsigned kMaxRasterSide = 1u << 18;
// The most samples a page may hold (an A0 page at 600 dpi in RGB holds about 1.3 GB).
inline constexpr std::uint64_t kMaxRasterPageBytes = std::uint64_t{1} << 31;

class RasterReader {
 public:
  // Reads from the stream's position; the stream stays the caller's.
  explicit RasterReader(std::istream& in) : in_(in) {}
  RasterReader(const RasterReader&) = delete;
  RasterReader& operator=(const RasterReader&) = delete;

  // The sync word (and Apple raster's page count). False with a message for anything else.
  bool ReadStart(std::string& error);
  RasterFormat format() const { return format_; }
  // Apple raster's page count from the file's start (0: not said); 0 for PWG raster.
  unsigned declaredPages() const { return declaredPages_; }
  // Reads on from the stream's position, where a page of a document of `format` starts (a page
  // found again by its offset) whose number is `page`, in place of ReadStart.
  void ResumeAt(RasterFormat format, int page) {
    format_ = format;
    pagesRead_ = page - 1;
    linesLeft_ = repeatsLeft_ = 0;
  }

  // The next page's header: true with `page` filled; false at the document's end (error empty)
  // or for a header that is short or wrong (error says which field). The lines of the page
  // before must all have been read (ReadLine or SkipPage).
  bool NextPage(RasterPage& page, std::string& error);
  // The next line of the current page, decoded into `out` (lineBytes()). False with a message
  // for data that end early or a run that passes the line's end.
  bool ReadLine(unsigned char* out, std::string& error);
  // Decodes the page's remaining lines without keeping them.
  bool SkipPage(std::string& error);
  // Pages whose header has been read.
  int pagesRead() const { return pagesRead_; }

 private:
  bool ReadPwgHeader(RasterPage& page, std::string& error);
  bool ReadAppleHeader(RasterPage& page, std::string& error);
  bool DecodeLine(std::string& error);
  std::string Where() const;

  std::istream& in_;
  RasterFormat format_ = RasterFormat::kPwg;
  unsigned declaredPages_ = 0;
  int pagesRead_ = 0;
  RasterPage page_;
  unsigned storedBytesPerPixel_ = 0;
  unsigned char white_ = 0xFF;  // the stored value of white
  bool inverted_ = false;       // stored values are ink (0 white)
  unsigned linesLeft_ = 0;      // lines of the page not yet handed out
  unsigned repeatsLeft_ = 0;    // times the decoded line is handed out again
  unsigned lineNumber_ = 0;     // lines handed out, for messages
  std::vector<unsigned char> line_;  // the decoded line, as stored
};

// The result of reading a whole raster document once: its pages' headers, every line checked.
struct RasterOutline {
  RasterFormat format = RasterFormat::kPwg;
  std::vector<RasterPage> pages;
  std::vector<std::uint64_t> offsets;  // where each page's header starts in the file
};

// Reads the whole raster document at `path` once (streaming), so that a broken page is found
// before anything is printed. Throws JobError(2) with the file's name, the page and the fault.
RasterOutline ReadRasterOutline(const std::string& path);

// True when the bytes start a PWG raster ("RaS2") or an Apple raster ("UNIRAST\0") document.
bool IsPwgRaster(const char* head, std::size_t size);
bool IsAppleRaster(const char* head, std::size_t size);

}  // namespace qv::host
