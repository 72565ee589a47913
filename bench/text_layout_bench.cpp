// BM_LayOutText: 10 MB of text with Latin-1 letters in lines of 80 characters,
// BM_LayOutMixedText: 10 MB with 5 % of its characters outside Latin-1, and
// BM_LayOutOneLine: 10 MB in one line, laid out by the host as DSC PostScript on A4 (the sample
// PPD's imageable area). Goal: at least 50 MB/s for the whole qvprint run, so the layout alone
// must be well above that (bytes_per_second is reported).
#include <benchmark/benchmark.h>

#include <istream>
#include <iterator>
#include <ostream>
#include <streambuf>
#include <string>

#include "host/document_input.h"

namespace {

constexpr size_t kSize = 10 << 20;
constexpr qv::host::PaperGeometry kA4{595, 842, 12, 12, 583, 830};

std::string Lines() {
  const std::string line = "The quick brown fox jumps over the lazy dog; caf\xc3\xa9 cr\xc3\xa8me, 0123456789 and more.\n";
  std::string text;
  text.reserve(kSize + line.size());
  while (text.size() < kSize) text += line;
  text.resize(kSize);
  return text;
}

// The text read in place (and again from its start: the layout reads twice) and the PostScript
// counted and dropped, so that only the layout is timed.
struct TextSource : std::streambuf {
  explicit TextSource(const std::string& text) {
    char* begin = const_cast<char*>(text.data());
    setg(begin, begin, begin + text.size());
  }
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
    char* at = (dir == std::ios_base::beg ? eback() : dir == std::ios_base::end ? egptr() : gptr()) + off;
    if (at < eback() || at > egptr()) return pos_type(off_type(-1));
    setg(eback(), at, egptr());
    return pos_type(at - eback());
  }
  pos_type seekpos(pos_type pos, std::ios_base::openmode mode) override {
    return seekoff(off_type(pos), std::ios_base::beg, mode);
  }
};
struct Sink : std::streambuf {
  std::streamsize bytes = 0;
  std::streamsize xsputn(const char*, std::streamsize n) override { return bytes += n, n; }
  int_type overflow(int_type c) override { return ++bytes, c; }
};

void Run(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    TextSource source(text);
    Sink sink;
    std::istream in(&source);
    std::ostream out(&sink);
    benchmark::DoNotOptimize(qv::host::LayOutText(in, out, kA4, "bench.txt"));
    benchmark::DoNotOptimize(sink.bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_LayOutText(benchmark::State& state) {
  static const std::string text = Lines();
  Run(state, text);
}
BENCHMARK(BM_LayOutText)->Unit(benchmark::kMillisecond);

// Lines of 76 characters of which 4 are Greek, Cyrillic, the euro or typographic quotes and
// dashes (5 %): the fonts are found and subset once a run, each such character placed.
std::string MixedLines() {
  const char* others[] = {"\xce\xb1", "\xd0\x96", "\xe2\x82\xac", "\xe2\x80\x9c", "\xe2\x80\x94", "\xcf\x89"};
  const std::string latin = "The quick brown fox jumps over the lazy dog; caf\xc3\xa9 cr\xc3\xa8me 0123456789 ";
  std::string text;
  text.reserve(kSize + 200);
  for (size_t n = 0; text.size() < kSize; ++n) {
    for (int i = 0; i < 76; ++i) {
      if (i % 19 == 7) text += others[(n + static_cast<size_t>(i)) % std::size(others)];
      else text += latin[(n * 7 + static_cast<size_t>(i)) % latin.size()];
    }
    text += '\n';
  }
  return text;
}

void BM_LayOutMixedText(benchmark::State& state) {
  static const std::string text = MixedLines();
  Run(state, text);
}
BENCHMARK(BM_LayOutMixedText)->Unit(benchmark::kMillisecond);

void BM_LayOutOneLine(benchmark::State& state) {
  static const std::string text(kSize, 'x');
  Run(state, text);
}
BENCHMARK(BM_LayOutOneLine)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
