// Keyword tables of the printer description's features and the look-ups the loader makes with
// them; the choice of the managed printer's XML configuration file.
#pragma once

#include <string>
#include <string_view>

#include "platform/ddk/driver_objects.h"
#include "platform/win/types.h"

namespace qv::config {

class LoaderContext;

// Position = the value stored.
inline constexpr std::string_view kJobAccountingOptions[] = {
    "INVALID_QVJOBACCT",           "QVJOBACCT_JOBACNT",          "QVJOBACCT_TIMESTAMP",
    "QVJOBACCT_JOBACNT_TIMESTAMP", "QVJOBACCT_JOBACNT_COLORAUTH", "QVJOBACCT_JOBACNT_GROUPNAME"};
inline constexpr std::string_view kPjlEncodingOptions[] = {"INVALID_QVENCODING", "UTF8", "7bitEncoding",
                                                           "8bitEncoding", "UTF8Subset"};
inline constexpr std::string_view kPosterPrintingOptions[] = {"POSTER_2", "POSTER_3", "POSTER_4", "POSTER_5"};

// Nonzero with *index = the position of the feature's option in the table (compared exactly;
// when several entries match, the last one). 0, *index untouched, when the feature is absent
// or its option is not in the table.
int FeatureOptionIndex(DEVOBJ* pdevobj, const WCHAR* feature, const std::string_view* table, int count,
                       DWORD* index);
int FeatureOptionIndex(LoaderContext& context, std::u16string_view feature, const std::string_view* table,
                       int count, DWORD* index);
// The position of option in the table (last match), or -1.
int OptionIndex(std::u16string_view option, const std::string_view* table, int count);

// 1 with *path = the full path of the driver file that the option names, when the printer is a
// managed printer (printer data "HalcyonPrinter" nonzero) and the option (at most 255 units,
// upper-cased) contains ".XML" and names one of the driver's files; otherwise 0.
int XmlConfigurationFile(DEVOBJ* pdevobj, const WCHAR* option, std::u16string* path);
int XmlConfigurationFile(LoaderContext& context, std::u16string_view option, std::u16string* path);
// The driver file that the upper-cased option names, without the managed-printer test.
bool FindXmlDriverFile(HANDLE printer, std::u16string_view option, bool mustEndInXml, std::u16string* path);

}  // namespace qv::config
