// Documents whose pages the host draws through the core driver's drawing calls, as an
// application's bitmaps reach the driver: raster pages (PWG and Apple raster) and photos (JPEG).
// Each page is handed to the plug-in's image hook (DrvStretchBlt) in bands of lines, a photo in
// one call with its DCT data, so the plug-in's image hooks see them and the page gets the
// plug-in's header, watermark, N-up, booklet and finishing like any other job. A page is read
// from the file when it is drawn: nothing holds more than a band.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/document_input.h"
#include "host/image_postscript.h"
#include "platform/ddk/hooked_calls.h"
#include "platform/gdi/types.h"

namespace qv::host {

struct JobRequest;

// How a picture is sized onto the page: "auto" prints a picture of the sheet's size (a raster
// page made for the paper) as it stands from the sheet's top left corner and fits any other;
// "fit" scales it to fill the imageable area's width or length, whole and centred; "fill" scales
// it to cover the imageable area, centred, cutting what passes its edges; "none" prints it at its
// own size (a pixel at its resolution; a photo without one at 72 dpi), centred on the imageable
// area and cut at its edges.
enum class PrintScaling { kAuto, kFit, kFill, kNone };
std::optional<PrintScaling> PrintScalingOf(std::string_view name);

// The rectangle a picture of width x length points fills on the page, and the part of the page
// it may mark (the imageable area, or the sheet).
struct Placement {
  ImageBox box;
  ImageBox clip;
};
Placement PlacePicture(double width, double length, const PaperGeometry& page, PrintScaling scaling);

// What a page is drawn with: the plug-in's hook, the device's surface (the sheet in device
// pixels, origin at its top left) and its resolution, the page as it stands (points, y up) and
// the host's own output for the clip around the picture.
struct DrawingTarget {
  PFN_DrvStretchBlt stretchBlt = nullptr;
  SURFOBJ* surface = nullptr;
  int dpi = 600;
  PaperGeometry page;
  PrintScaling scaling = PrintScaling::kAuto;
  std::function<void(std::string_view)> write;
};

class DrawnDocument {
 public:
  virtual ~DrawnDocument() = default;
  virtual int pages() const = 0;
  // Draws page `number` (1 to pages(), in any order). Throws JobError: 1 when a hook refuses
  // or the file changed since it was checked.
  virtual void DrawPage(int number, const DrawingTarget& target) = 0;
  // What the document itself asks for, put into the request where the request says nothing: a
  // raster's paper (a page size of the printer's PPD of that size), resolution (the PPD's
  // Resolution choice), duplex, copies and grey; nothing for a photo.
  virtual void ApplyDocumentSettings(JobRequest& request) const = 0;
};

// The document at `path` checked whole (every raster line decoded; a JPEG's header read) when
// its content is a raster or a JPEG; null for any other document. Throws JobError(2) with the
// file's name and the fault for a raster or JPEG that cannot be printed.
std::unique_ptr<DrawnDocument> OpenDrawnDocument(const std::string& path);

}  // namespace qv::host
