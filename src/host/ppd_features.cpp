// The PPD functions of libcups are marked deprecated in favour of the destination API, which
// reads a queue's options from a running server; a driver reads its own file, so this file
// keeps them.
#include "host/ppd_features.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

#include <cups/ppd.h>

namespace qv::host {

struct PpdFeatures::File {
  ppd_file_t* ppd = nullptr;
};

std::unique_ptr<PpdFeatures> PpdFeatures::FromBytes(std::string_view bytes, std::string& error) {
  const int fd = memfd_create("qv-ppd", MFD_CLOEXEC);
  if (fd < 0) {
    error = "cannot hold the PPD file in memory";
    return nullptr;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  lseek(fd, 0, SEEK_SET);
  ppd_file_t* ppd = done == bytes.size() ? ppdOpenFd(fd) : nullptr;
  close(fd);
  if (ppd == nullptr) {
    int line = 0;
    const ppd_status_t status = ppdLastError(&line);
    error = std::string("the PPD file cannot be read: ") + ppdErrorString(status) + " on line " + std::to_string(line);
    return nullptr;
  }
  ppdMarkDefaults(ppd);
  return std::unique_ptr<PpdFeatures>(new PpdFeatures(new File{ppd}));
}

PpdFeatures::~PpdFeatures() {
  ppdClose(file_->ppd);
  delete file_;
}

bool PpdFeatures::Mark(const std::string& feature, const std::string& option, std::string& error) {
  ppd_option_t* o = ppdFindOption(file_->ppd, feature.c_str());
  if (o == nullptr) {
    error = "the printer has no feature \"" + feature + "\"";
    return false;
  }
  if (ppdFindChoice(o, option.c_str()) == nullptr) {
    error = "feature \"" + feature + "\" has no option \"" + option + "\"";
    return false;
  }
  ppdMarkOption(file_->ppd, feature.c_str(), option.c_str());
  return true;
}

std::optional<std::string> PpdFeatures::MarkedOption(std::string_view feature) const {
  const std::string keyword(feature);
  if (ppdFindOption(file_->ppd, keyword.c_str()) == nullptr) return std::nullopt;
  const ppd_choice_t* choice = ppdFindMarkedChoice(file_->ppd, keyword.c_str());
  if (choice == nullptr) return std::nullopt;
  return std::string(choice->choice);
}

std::vector<PpdFeature> PpdFeatures::List() const {
  std::vector<PpdFeature> out;
  for (ppd_option_t* o = ppdFirstOption(file_->ppd); o != nullptr; o = ppdNextOption(file_->ppd)) {
    PpdFeature feature{o->keyword, o->text, {}};
    for (int i = 0; i < o->num_choices; ++i) {
      feature.choices.push_back({o->choices[i].choice, o->choices[i].text, o->choices[i].marked != 0});
    }
    out.push_back(std::move(feature));
  }
  return out;
}

std::string PpdFeatures::EmitCode(Section section) const {
  std::string out;
  auto emit = [&](ppd_section_t part) {
    if (char* code = ppdEmitString(file_->ppd, part, 0.0f)) {
      out += code;
      free(code);
    }
  };
  switch (section) {
    case Section::kProlog: emit(PPD_ORDER_PROLOG); break;
    case Section::kDocumentSetup:
      emit(PPD_ORDER_DOCUMENT);
      emit(PPD_ORDER_ANY);
      break;
    case Section::kPageSetup: emit(PPD_ORDER_PAGE); break;
  }
  return out;
}

namespace {
PpdPageSize SizeOf(const ppd_size_t& s) {
  return {s.name, s.width, s.length, s.left, s.bottom, s.right, s.top};
}
}  // namespace

std::optional<PpdPageSize> PpdFeatures::MarkedPageSize() const {
  const ppd_size_t* size = ppdPageSize(file_->ppd, nullptr);
  if (size == nullptr) return std::nullopt;
  return SizeOf(*size);
}

std::optional<PpdPageSize> PpdFeatures::PageSize(std::string_view name) const {
  const std::string key(name);
  const ppd_size_t* size = ppdPageSize(file_->ppd, key.c_str());
  if (size == nullptr) return std::nullopt;
  return SizeOf(*size);
}

}  // namespace qv::host
