// Writes a DSC text document of N pages to standard output: the document the throughput script
// prints (dsc_document N > file.ps). Each page holds 60 lines of text in Courier.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const int pages = argc > 1 ? std::atoi(argv[1]) : 0;
  if (pages <= 0) {
    std::fprintf(stderr, "usage: dsc_document PAGES > document.ps\n");
    return 2;
  }
  std::printf("%%!PS-Adobe-3.0\n%%%%Title: Generated text document\n%%%%Creator: dsc_document\n");
  std::printf("%%%%Pages: %d\n%%%%BoundingBox: 0 0 595 842\n%%%%EndComments\n", pages);
  std::printf("%%%%BeginProlog\n/L { 72 exch moveto show } bind def\n%%%%EndProlog\n");
  std::printf("%%%%BeginSetup\n/Courier findfont 10 scalefont setfont\n%%%%EndSetup\n");
  for (int p = 1; p <= pages; ++p) {
    std::printf("%%%%Page: %d %d\n%%%%BeginPageSetup\n/Courier findfont 10 scalefont setfont\n%%%%EndPageSetup\n", p, p);
    for (int line = 0; line < 60; ++line) {
      std::printf("(Page %d, line %d: the quick brown fox jumps over the lazy dog.) %d L\n", p, line + 1,
                  770 - line * 12);
    }
    std::printf("showpage\n");
  }
  std::printf("%%%%Trailer\n%%%%EOF\n");
  return 0;
}
