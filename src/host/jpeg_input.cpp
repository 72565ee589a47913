#include "host/jpeg_input.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <jpeglib.h>

#include "host/print_job.h"
#include "platform/kernel/system_library.h"

namespace qv::host {
namespace {

// libjpeg is loaded by the first JPEG, not at every job's start.
constinit qv::kernel::SystemLibrary g_libjpeg("libjpeg.so.62", "JPEG images", "libjpeg62-turbo");

struct JpegFunctions {
  decltype(jpeg_std_error)* std_error;
  decltype(jpeg_CreateDecompress)* CreateDecompress;
  decltype(jpeg_destroy_decompress)* destroy_decompress;
  decltype(jpeg_mem_src)* mem_src;
  decltype(jpeg_stdio_src)* stdio_src;
  decltype(jpeg_read_header)* read_header;
};

// The functions, loaded the first time; null when libjpeg cannot be had.
const JpegFunctions* Jpeg() {
  static const JpegFunctions* const functions = []() -> const JpegFunctions* {
    using qv::kernel::Function;
    static JpegFunctions f{Function<decltype(jpeg_std_error)>(g_libjpeg, "jpeg_std_error"),
                           Function<decltype(jpeg_CreateDecompress)>(g_libjpeg, "jpeg_CreateDecompress"),
                           Function<decltype(jpeg_destroy_decompress)>(g_libjpeg, "jpeg_destroy_decompress"),
                           Function<decltype(jpeg_mem_src)>(g_libjpeg, "jpeg_mem_src"),
                           Function<decltype(jpeg_stdio_src)>(g_libjpeg, "jpeg_stdio_src"),
                           Function<decltype(jpeg_read_header)>(g_libjpeg, "jpeg_read_header")};
    return f.std_error && f.CreateDecompress && f.destroy_decompress && f.mem_src && f.stdio_src && f.read_header
               ? &f
               : nullptr;
  }();
  return functions;
}

// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps back to
// the reader's setjmp with the message kept. Nothing with a destructor lives between the two.
struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf back;
  char message[JMSG_LENGTH_MAX];
};

void ErrorExit(j_common_ptr cinfo) {
  auto* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, manager->message);
  std::longjmp(manager->back, 1);
}

void Quiet(j_common_ptr, int) {}  // warnings (extra bytes, a broken marker) are not shown

enum class Source { kMemory, kFile };

// Reads the header from memory or a file; false with libjpeg's message. POD state only.
bool ReadHeader(Source source, const unsigned char* data, std::size_t size, std::FILE* file, JpegInfo& info,
                char* message, std::size_t messageSize) {
  const JpegFunctions* jpeg = Jpeg();
  if (!jpeg) {
    std::snprintf(message, messageSize, "%s", g_libjpeg.Error().c_str());
    return false;
  }
  jpeg_decompress_struct cinfo;
  ErrorManager errors;
  cinfo.err = jpeg->std_error(&errors.base);
  errors.base.error_exit = ErrorExit;
  errors.base.emit_message = Quiet;
  errors.message[0] = 0;
  if (setjmp(errors.back) != 0) {
    std::snprintf(message, messageSize, "%s", errors.message);
    jpeg->destroy_decompress(&cinfo);
    return false;
  }
  jpeg->CreateDecompress(&cinfo, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
  if (source == Source::kMemory) {
    jpeg->mem_src(&cinfo, data, static_cast<unsigned long>(size));
  } else {
    jpeg->stdio_src(&cinfo, file);
  }
  jpeg->read_header(&cinfo, TRUE);
  info.width = cinfo.image_width;
  info.height = cinfo.image_height;
  info.components = cinfo.num_components;
  info.xdpi = info.ydpi = 0;
  if (cinfo.saw_JFIF_marker && cinfo.X_density > 0 && cinfo.Y_density > 0) {
    const double perInch = cinfo.density_unit == 1 ? 1.0 : cinfo.density_unit == 2 ? 2.54 : 0.0;
    info.xdpi = cinfo.X_density * perInch;
    info.ydpi = cinfo.Y_density * perInch;
  }
  message[0] = 0;
  const J_COLOR_SPACE space = cinfo.jpeg_color_space;
  if (cinfo.arith_code) {
    std::snprintf(message, messageSize, "arithmetic-coded JPEG is not printed (only Huffman coding)");
  } else if (cinfo.data_precision != 8) {
    std::snprintf(message, messageSize, "%d-bit JPEG is not printed (only 8 bits per sample)", cinfo.data_precision);
  } else if (!(space == JCS_GRAYSCALE && info.components == 1) &&
             !((space == JCS_YCbCr || space == JCS_RGB) && info.components == 3)) {
    std::snprintf(message, messageSize, "a JPEG of %d components in colour space %d is not printed (grey and colour JPEG print)",
                  info.components, static_cast<int>(space));
  }
  jpeg->destroy_decompress(&cinfo);
  return message[0] == 0;
}

}  // namespace

bool IsJpeg(const char* head, std::size_t size) {
  return size >= 3 && static_cast<unsigned char>(head[0]) == 0xFF && static_cast<unsigned char>(head[1]) == 0xD8 &&
         static_cast<unsigned char>(head[2]) == 0xFF;
}

bool ReadJpegInfo(const unsigned char* data, std::size_t size, JpegInfo& info, std::string& error) {
  char message[JMSG_LENGTH_MAX + 64];
  if (data == nullptr || size == 0) {
    error = "the JPEG is empty";
    return false;
  }
  if (!ReadHeader(Source::kMemory, data, size, nullptr, info, message, sizeof message)) {
    error = message;
    return false;
  }
  return true;
}

JpegInfo ReadJpegFileInfo(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw JobError(2, "cannot read the document \"" + path + "\"");
  JpegInfo info;
  char message[JMSG_LENGTH_MAX + 64];
  const bool read = ReadHeader(Source::kFile, nullptr, 0, file, info, message, sizeof message);
  std::fclose(file);
  if (!read) throw JobError(2, name + ": the JPEG cannot be printed: " + message);
  return info;
}

}  // namespace qv::host
