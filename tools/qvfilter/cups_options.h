// The CUPS job's options turned into the host's job request: the standard job attributes
// (copies, collate, sides, media, print-color-mode; number-up and orientation-requested are
// checked, and left to CUPS's filters, which have laid out the pages already), the PPD
// options CUPS passes by their keywords, and the private device-mode fields given as
// "qv-FIELD=VALUE". Options of neither kind (job-uuid, job-originating-host-name, ...) are CUPS's
// own and are left alone.
#pragma once

#include <string>

#include "host/ppd_features.h"
#include "host/print_job.h"

namespace qv::filter {

// Fills request from the filter's copies argument and options text (as cupsParseOptions reads
// it) against the queue's PPD. request.copies is set only for uncollated copies: collated ones
// reach the filter as repeated pages already. Throws qv::host::JobError(2, message) for a bad value; the
// message names the option and its value.
void ApplyCupsOptions(const std::string& copies, const std::string& options, const qv::host::PpdFeatures& ppd,
                      qv::host::JobRequest& request);

// The option's value in the options text, or "" when it is not there.
std::string CupsOption(const std::string& options, const char* name);

}  // namespace qv::filter
