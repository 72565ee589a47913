#include "host/image_postscript.h"

#include <cstdio>
#include <memory>
#include <new>

#include <libdeflate.h>

namespace qv::host {
namespace {

// libdeflate's fastest level: raster pages are large and mostly compress well at any level.
constexpr int kFlateLevel = 1;

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", value);
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

}  // namespace

std::string ImageHead(ImageData data, unsigned width, unsigned height, int components, const ImageBox& box,
                      const ImageBox* clip) {
  std::string head = "gsave\n";
  if (clip != nullptr) {
    head += Number(clip->x) + " " + Number(clip->y) + " " + Number(clip->width) + " " + Number(clip->height) +
            " rectclip\n";
  }
  head += Number(box.x) + " " + Number(box.y) + " translate " + Number(box.width) + " " + Number(box.height) +
          " scale\n";
  const bool rgb = data == ImageData::kRgb || (data == ImageData::kDct && components == 3);
  head += rgb ? "/DeviceRGB setcolorspace\n" : "/DeviceGray setcolorspace\n";
  const std::string w = std::to_string(width), h = std::to_string(height);
  head += "<< /ImageType 1 /Width " + w + " /Height " + h + " /BitsPerComponent 8 /Decode " +
          (rgb ? "[0 1 0 1 0 1]" : "[0 1]") + " /ImageMatrix [" + w + " 0 0 -" + h + " 0 " + h + "]\n" +
          "   /DataSource currentfile /ASCII85Decode filter " +
          (data == ImageData::kDct ? "/DCTDecode filter" : "/FlateDecode filter") + " >> image\n";
  return head;
}

void Ascii85Writer::Drain() {
  out_(std::string_view(text_, used_));
  used_ = 0;
}

// One group of four bytes as five characters ("z" for zeros), a space before a line's first.
void Ascii85Writer::Group(std::uint32_t value) {
  char* p = text_ + used_;
  if (groups_ == 0) *p++ = ' ';
  if (value == 0) {
    *p++ = 'z';
  } else {
    for (int i = 4; i >= 0; --i) {
      p[i] = static_cast<char>('!' + value % 85);
      value /= 85;
    }
    p += 5;
  }
  if (++groups_ == kGroupsPerLine) {
    *p++ = '\n';
    groups_ = 0;
  }
  used_ = static_cast<std::size_t>(p - text_);
  if (used_ >= kChunk) Drain();
}

void Ascii85Writer::Put(const unsigned char* data, std::size_t size) {
  std::size_t i = 0;
  while (pendingBytes_ > 0 && pendingBytes_ < 4 && i < size) pending_[pendingBytes_++] = data[i++];
  if (pendingBytes_ == 4) {
    Group((std::uint32_t{pending_[0]} << 24) | (std::uint32_t{pending_[1]} << 16) | (std::uint32_t{pending_[2]} << 8) |
          pending_[3]);
    pendingBytes_ = 0;
  }
  for (; i + 4 <= size; i += 4) {
    Group((std::uint32_t{data[i]} << 24) | (std::uint32_t{data[i + 1]} << 16) | (std::uint32_t{data[i + 2]} << 8) |
          data[i + 3]);
  }
  while (i < size) pending_[pendingBytes_++] = data[i++];
}

void Ascii85Writer::End() {
  if (pendingBytes_ > 0) {
    // A last partial group: padded with zeros, written without "z", one character a byte more.
    std::uint32_t value = 0;
    for (int k = 0; k < 4; ++k) value = (value << 8) | (k < pendingBytes_ ? pending_[k] : 0);
    char digits[5];
    for (int k = 4; k >= 0; --k) {
      digits[k] = static_cast<char>('!' + value % 85);
      value /= 85;
    }
    if (groups_ == 0) text_[used_++] = ' ';
    for (int k = 0; k <= pendingBytes_; ++k) text_[used_++] = digits[k];
    pendingBytes_ = 0;
  }
  text_[used_++] = '~';
  text_[used_++] = '>';
  Drain();
  groups_ = 0;
}

std::string_view FlateCompress(const unsigned char* data, std::size_t size) {
  // One compressor for the thread: making one costs more than a small band.
  thread_local std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> compressor(
      libdeflate_alloc_compressor(kFlateLevel), &libdeflate_free_compressor);
  if (compressor == nullptr) throw std::bad_alloc();
  // Kept from band to band, so that its memory is neither allocated nor cleared again.
  thread_local std::string out;
  const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), size);
  if (out.size() < bound) out.resize(bound);
  const std::size_t written = libdeflate_zlib_compress(compressor.get(), data, size, out.data(), out.size());
  return std::string_view(out.data(), written);
}

}  // namespace qv::host
