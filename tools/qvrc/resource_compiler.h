// qvrc's work: a resource description (JSON) turned into the bytes of a module's resource
// section (platform/kernel/resource_format.h).
//
// Description:
//   {
//     "version": {
//       "fileVersion": "1.0.33.0",            four numbers, each 0..65535
//       "productVersion": "1.0.33.0",         default: fileVersion
//       "fileType": "dll",                    "dll" or "app"
//       "translations": [[1033, 1200]],        language and code page pairs; default [[1033, 1200]]
//       "strings": {"040904B0": {"FileDescription": "...", "ProductName": "..."}}
//     },
//     "stringTables": {"1033": {"174": "Untitled"}, "1031": {"174": "Unbenannt"}}
//   }
// Both members are optional; unknown members are refused, so a misspelt name is not lost.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace qv::qvrc {

// Bad description; the text names the member.
struct DescriptionError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::vector<unsigned char> CompileResources(const std::string& descriptionJson);

// A C++ source that puts the bytes into the module's resource section.
std::string SectionSource(const std::vector<unsigned char>& bytes, const std::string& origin);

}  // namespace qv::qvrc
