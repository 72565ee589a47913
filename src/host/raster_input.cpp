#include "host/raster_input.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "host/print_job.h"

namespace qv::host {
namespace {

constexpr char kPwgSync[4] = {'R', 'a', 'S', '2'};
constexpr char kAppleSync[8] = {'U', 'N', 'I', 'R', 'A', 'S', 'T', '\0'};
constexpr size_t kPwgHeaderBytes = 1796;
constexpr size_t kAppleHeaderBytes = 32;
constexpr unsigned kMaxDpi = 9600;

// Fields of the PWG page header that printing reads (byte offsets, 32-bit big-endian).
constexpr size_t kPwgDuplex = 272;
constexpr size_t kPwgResolution = 276;  // two values: across, down
constexpr size_t kPwgCopies = 340;
constexpr size_t kPwgPageSize = 352;  // two values, points
constexpr size_t kPwgTumble = 368;
constexpr size_t kPwgWidth = 372;
constexpr size_t kPwgHeight = 376;
constexpr size_t kPwgBitsPerColor = 384;
constexpr size_t kPwgBitsPerPixel = 388;
constexpr size_t kPwgBytesPerLine = 392;
constexpr size_t kPwgColorOrder = 396;
constexpr size_t kPwgColorSpace = 400;
constexpr size_t kPwgNumColors = 420;

// Colour spaces of PWG raster that print: white-based grey, black ink, and RGB.
constexpr unsigned kPwgW = 0, kPwgRgb = 1, kPwgK = 3, kPwgSGray = 18, kPwgSRgb = 19, kPwgAdobeRgb = 20;
// Apple raster's colour spaces: 0 sGray, 1 sRGB, 2 CIELab, 3 AdobeRGB, 4 W, 5 RGB, 6 CMYK.
constexpr unsigned kAppleSGray = 0, kAppleSRgb = 1, kAppleAdobeRgb = 3, kAppleW = 4, kAppleRgb = 5;

std::uint32_t Big32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The page's size in points agrees with its pixels at its resolution (a pixel of rounding, and
// a hundredth for generators that round the size).
bool SizeAgrees(unsigned pixels, unsigned dpi, std::uint32_t points) {
  const double expected = points * static_cast<double>(dpi) / 72.0;
  return std::fabs(expected - pixels) <= 2.0 + expected * 0.01;
}

}  // namespace

bool IsPwgRaster(const char* head, std::size_t size) {
  return size >= sizeof kPwgSync && std::memcmp(head, kPwgSync, sizeof kPwgSync) == 0;
}

bool IsAppleRaster(const char* head, std::size_t size) {
  return size >= sizeof kAppleSync && std::memcmp(head, kAppleSync, sizeof kAppleSync) == 0;
}

std::string RasterReader::Where() const { return "page " + std::to_string(pagesRead_); }

bool RasterReader::ReadStart(std::string& error) {
  char head[12] = {};
  in_.read(head, 4);
  if (in_.gcount() == 4 && IsPwgRaster(head, 4)) {
    format_ = RasterFormat::kPwg;
    return true;
  }
  in_.read(head + 4, 8);
  if (in_.gcount() == 8 && IsAppleRaster(head, 8)) {
    format_ = RasterFormat::kApple;
    declaredPages_ = Big32(reinterpret_cast<const unsigned char*>(head) + 8);
    return true;
  }
  error = "not a PWG or Apple raster document (no \"RaS2\" or \"UNIRAST\" sync word)";
  return false;
}

bool RasterReader::NextPage(RasterPage& page, std::string& error) {
  error.clear();
  if (linesLeft_ > 0 || repeatsLeft_ > 0) {
    error = Where() + ": its lines have not all been read";
    return false;
  }
  const bool read = format_ == RasterFormat::kPwg ? ReadPwgHeader(page, error) : ReadAppleHeader(page, error);
  if (!read) return false;
  // A few bytes of repeated lines can claim a page that takes hours to print.
  if (page.lineBytes() * page.height > kMaxRasterPageBytes) {
    error = Where() + ": the page of " + std::to_string(page.width) + " by " + std::to_string(page.height) +
            " pixels holds more than 2 GiB of samples";
    return false;
  }
  page_ = page;
  storedBytesPerPixel_ = page.bitsPerPixel / 8;
  line_.assign(std::size_t{page.width} * storedBytesPerPixel_, 0);
  linesLeft_ = page.height;
  repeatsLeft_ = 0;
  lineNumber_ = 0;
  return true;
}

bool RasterReader::ReadPwgHeader(RasterPage& page, std::string& error) {
  unsigned char h[kPwgHeaderBytes];
  in_.read(reinterpret_cast<char*>(h), sizeof h);
  const auto got = static_cast<size_t>(in_.gcount());
  if (got == 0) return false;  // the end of the document
  ++pagesRead_;
  if (got < sizeof h) {
    error = Where() + ": the page header is cut short (" + std::to_string(got) + " of 1796 bytes)";
    return false;
  }
  page = RasterPage{};
  page.width = Big32(h + kPwgWidth);
  page.height = Big32(h + kPwgHeight);
  page.xdpi = Big32(h + kPwgResolution);
  page.ydpi = Big32(h + kPwgResolution + 4);
  page.colorSpace = Big32(h + kPwgColorSpace);
  page.bitsPerPixel = Big32(h + kPwgBitsPerPixel);
  page.duplex = Big32(h + kPwgDuplex) != 0;
  page.tumble = Big32(h + kPwgTumble) != 0;
  page.copies = Big32(h + kPwgCopies);
  const std::uint32_t bitsPerColor = Big32(h + kPwgBitsPerColor);
  const std::uint32_t numColors = Big32(h + kPwgNumColors);
  const std::uint32_t bytesPerLine = Big32(h + kPwgBytesPerLine);
  const std::uint32_t order = Big32(h + kPwgColorOrder);
  const std::uint32_t pointsWide = Big32(h + kPwgPageSize), pointsLong = Big32(h + kPwgPageSize + 4);

  const unsigned cs = page.colorSpace;
  if (cs == kPwgW || cs == kPwgK || cs == kPwgSGray) {
    page.rgb = false;
  } else if (cs == kPwgRgb || cs == kPwgSRgb || cs == kPwgAdobeRgb) {
    page.rgb = true;
  } else {
    error = Where() + ": colour space " + std::to_string(cs) +
            " is not supported (grey, black, RGB, sRGB and Adobe RGB print)";
    return false;
  }
  inverted_ = cs == kPwgK;
  white_ = inverted_ ? 0x00 : 0xFF;
  if (bitsPerColor != 8 || page.bitsPerPixel != 8 * page.samplesPerPixel()) {
    error = Where() + ": " + std::to_string(bitsPerColor) + " bits per colour and " +
            std::to_string(page.bitsPerPixel) + " bits per pixel are not supported for colour space " +
            std::to_string(cs) + " (8 bits per colour print)";
    return false;
  }
  if (numColors != 0 && numColors != page.samplesPerPixel()) {
    error = Where() + ": the header gives " + std::to_string(numColors) + " colours for colour space " +
            std::to_string(cs);
    return false;
  }
  if (order != 0) {
    error = Where() + ": colour order " + std::to_string(order) + " is not supported (only chunked pixels)";
    return false;
  }
  if (page.width == 0 || page.height == 0 || page.width > kMaxRasterSide || page.height > kMaxRasterSide) {
    error = Where() + ": the page is " + std::to_string(page.width) + " by " + std::to_string(page.height) +
            " pixels (1 to " + std::to_string(kMaxRasterSide) + " each way print)";
    return false;
  }
  if (page.xdpi == 0 || page.ydpi == 0 || page.xdpi > kMaxDpi || page.ydpi > kMaxDpi) {
    error = Where() + ": the resolution " + std::to_string(page.xdpi) + "x" + std::to_string(page.ydpi) +
            " is out of range (1 to 9600 dpi)";
    return false;
  }
  if (bytesPerLine != page.lineBytes()) {
    error = Where() + ": the header gives " + std::to_string(bytesPerLine) + " bytes a line for " +
            std::to_string(page.width) + " pixels of " + std::to_string(page.bitsPerPixel) + " bits";
    return false;
  }
  if (pointsWide != 0 || pointsLong != 0) {
    if (!SizeAgrees(page.width, page.xdpi, pointsWide) || !SizeAgrees(page.height, page.ydpi, pointsLong)) {
      error = Where() + ": the page size " + std::to_string(pointsWide) + "x" + std::to_string(pointsLong) +
              " points does not match " + std::to_string(page.width) + "x" + std::to_string(page.height) +
              " pixels at " + std::to_string(page.xdpi) + "x" + std::to_string(page.ydpi) + " dpi";
      return false;
    }
  }
  // The size the pixels cover: the header's whole points lose up to a point.
  page.pageWidth = page.width * 72.0 / page.xdpi;
  page.pageLength = page.height * 72.0 / page.ydpi;
  return true;
}

bool RasterReader::ReadAppleHeader(RasterPage& page, std::string& error) {
  unsigned char h[kAppleHeaderBytes];
  in_.read(reinterpret_cast<char*>(h), sizeof h);
  const auto got = static_cast<size_t>(in_.gcount());
  if (got == 0) {
    if (declaredPages_ != 0 && static_cast<unsigned>(pagesRead_) != declaredPages_) {
      error = "the document ends after " + std::to_string(pagesRead_) + " of the " + std::to_string(declaredPages_) +
              " pages its header gives";
    }
    return false;
  }
  ++pagesRead_;
  if (declaredPages_ != 0 && static_cast<unsigned>(pagesRead_) > declaredPages_) {
    error = Where() + ": the document's header gives " + std::to_string(declaredPages_) + " pages";
    return false;
  }
  if (got < sizeof h) {
    error = Where() + ": the page header is cut short (" + std::to_string(got) + " of 32 bytes)";
    return false;
  }
  page = RasterPage{};
  page.bitsPerPixel = h[0];
  page.colorSpace = h[1];
  page.duplex = h[2] >= 2;
  page.tumble = h[2] == 2;
  page.quality = h[3];
  page.width = Big32(h + 12);
  page.height = Big32(h + 16);
  page.xdpi = page.ydpi = Big32(h + 20);
  const unsigned cs = page.colorSpace;
  if (cs == kAppleSGray || cs == kAppleW) {
    page.rgb = false;
  } else if (cs == kAppleSRgb || cs == kAppleAdobeRgb || cs == kAppleRgb) {
    page.rgb = true;
  } else {
    error = Where() + ": colour space " + std::to_string(cs) + " is not supported (sGray, W, sRGB, RGB and Adobe RGB print)";
    return false;
  }
  inverted_ = false;
  white_ = 0xFF;
  if (page.bitsPerPixel != 8 * page.samplesPerPixel()) {
    error = Where() + ": " + std::to_string(page.bitsPerPixel) + " bits per pixel are not supported for colour space " +
            std::to_string(cs) + " (8 bits per colour print)";
    return false;
  }
  if (page.width == 0 || page.height == 0 || page.width > kMaxRasterSide || page.height > kMaxRasterSide) {
    error = Where() + ": the page is " + std::to_string(page.width) + " by " + std::to_string(page.height) +
            " pixels (1 to " + std::to_string(kMaxRasterSide) + " each way print)";
    return false;
  }
  if (page.xdpi == 0 || page.xdpi > kMaxDpi) {
    error = Where() + ": the resolution " + std::to_string(page.xdpi) + " dpi is out of range (1 to 9600)";
    return false;
  }
  page.pageWidth = page.width * 72.0 / page.xdpi;
  page.pageLength = page.height * 72.0 / page.ydpi;
  return true;
}

// One coded line into line_: its runs of whole pixels must end exactly at the line's end.
// The stream's buffer is read directly: a line is many small runs.
bool RasterReader::DecodeLine(std::string& error) {
  std::streambuf& in = *in_.rdbuf();
  constexpr auto kEnd = std::char_traits<char>::eof();
  const auto repeat = in.sbumpc();
  auto cut = [&] {
    error = Where() + ", line " + std::to_string(lineNumber_ + 1) + " of " + std::to_string(page_.height) +
            ": the data end early (the page is cut short)";
    return false;
  };
  if (repeat == kEnd) return cut();
  repeatsLeft_ = static_cast<unsigned>(repeat);
  const size_t bpp = storedBytesPerPixel_;
  const size_t total = line_.size();
  size_t at = 0;
  while (at < total) {
    const auto code = in.sbumpc();
    if (code == kEnd) return cut();
    if (code == 128) {
      std::memset(line_.data() + at, white_, total - at);
      at = total;
      break;
    }
    const size_t pixels = code < 128 ? static_cast<size_t>(code) + 1 : static_cast<size_t>(257 - code);
    if (at + pixels * bpp > total) {
      error = Where() + ", line " + std::to_string(lineNumber_ + 1) + ": a run of " + std::to_string(pixels) +
              " pixels passes the line's end (" + std::to_string((total - at) / bpp) + " pixels left)";
      return false;
    }
    if (code < 128) {
      unsigned char pixel[4];
      if (in.sgetn(reinterpret_cast<char*>(pixel), static_cast<std::streamsize>(bpp)) != static_cast<std::streamsize>(bpp)) {
        return cut();
      }
      unsigned char* out = line_.data() + at;
      if (bpp == 1) {
        std::memset(out, pixel[0], pixels);
      } else {
        for (size_t i = 0; i < pixels; ++i, out += bpp) std::memcpy(out, pixel, bpp);
      }
    } else {
      const auto bytes = static_cast<std::streamsize>(pixels * bpp);
      if (in.sgetn(reinterpret_cast<char*>(line_.data() + at), bytes) != bytes) return cut();
    }
    at += pixels * bpp;
  }
  return true;
}

bool RasterReader::ReadLine(unsigned char* out, std::string& error) {
  if (linesLeft_ == 0) {
    error = Where() + ": every line of the page has been read";
    return false;
  }
  if (repeatsLeft_ > 0) {
    --repeatsLeft_;
  } else if (!DecodeLine(error)) {
    return false;
  }
  if (repeatsLeft_ >= linesLeft_) {
    error = Where() + ", line " + std::to_string(lineNumber_ + 1) + ": the line is repeated past the page's end";
    return false;
  }
  --linesLeft_;
  ++lineNumber_;
  if (out == nullptr) return true;
  if (inverted_) {
    for (size_t i = 0; i < line_.size(); ++i) out[i] = static_cast<unsigned char>(255 - line_[i]);
  } else {
    std::memcpy(out, line_.data(), line_.size());
  }
  return true;
}

bool RasterReader::SkipPage(std::string& error) {
  while (linesLeft_ > 0) {
    if (repeatsLeft_ > 0) {
      // The repeats of a line are its copies: none of them needs decoding.
      const unsigned take = std::min(repeatsLeft_, linesLeft_);
      repeatsLeft_ -= take;
      linesLeft_ -= take;
      lineNumber_ += take;
      continue;
    }
    if (!ReadLine(nullptr, error)) return false;
  }
  return true;
}

RasterOutline ReadRasterOutline(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  // The buffer is given before the file is opened, or the stream keeps its own small one.
  std::vector<char> buffer(256 * 1024);
  std::ifstream in;
  in.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
  in.open(path, std::ios::binary);
  if (!in) throw JobError(2, "cannot read the document \"" + path + "\"");
  RasterReader reader(in);
  std::string error;
  if (!reader.ReadStart(error)) throw JobError(2, name + ": " + error);
  RasterOutline outline;
  outline.format = reader.format();
  RasterPage page;
  for (;;) {
    const std::uint64_t offset = static_cast<std::uint64_t>(in.tellg());
    if (!reader.NextPage(page, error)) break;
    if (!reader.SkipPage(error)) break;
    outline.pages.push_back(page);
    outline.offsets.push_back(offset);
  }
  if (!error.empty()) throw JobError(2, name + ": " + error);
  if (outline.pages.empty()) throw JobError(2, name + ": the raster document has no pages");
  return outline;
}

}  // namespace qv::host
