// The CUPS job's options turned into the host's job request: the standard job attributes
// (copies, collate, sides, media, print-color-mode; number-up and orientation-requested are
// checked, and left to CUPS's filters, which have laid out the pages already), the PPD
// options CUPS passes by their keywords, and the private device-mode fields given as
// "qv-FIELD=VALUE". Options of neither kind (job-uuid, job-originating-host-name, ...) are CUPS's
// own and are left alone.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/ppd_features.h"
#include "host/print_job.h"

namespace qv::server {

// The options a job may not set on a queue: the features of the PPD's InstallableOptions group
// (the printer's equipment) and the option names listed in its "*QVLockedOptions" keyword
// (separated by blanks or commas: PPD keywords such as QVJobAccounting, "qv-FIELD" names,
// standard options such as sides or media), compared without regard to case. The queue's PPD
// is the administrator's (lpadmin -P, scripts/cups-queue.sh --locked-options): no job can
// change it, where CUPS lets a job's own option override any option set on the queue.
class QueueLocks {
 public:
  explicit QueueLocks(const qv::host::PpdFeatures& ppd);
  bool Locked(std::string_view name) const;

 private:
  std::vector<std::string> names_;
};

// Fills request from the filter's copies argument and options text (as cupsParseOptions reads
// it) against the queue's PPD. request.copies is set only for uncollated copies: collated ones
// reach the filter as repeated pages already. Locked options (QueueLocks; "sides" when Duplex is
// locked, a part of "media" whose PageSize, MediaType or InputSlot is locked) are left out, so
// the job prints with the queue's settings; answers those that ask for something else than the
// queue's choice as NAME=VALUE, for the job's log.
// Throws qv::host::JobError(2, message) for a bad value; the message names the option and its value.
std::vector<std::string> ApplyCupsOptions(const std::string& copies, const std::string& options,
                                          const qv::host::PpdFeatures& ppd, qv::host::JobRequest& request);

// For a plain text, which this filter lays out itself (CUPS's own filters have not placed its
// pages): the job's number-up becomes the plug-in's pages per sheet and a landscape
// orientation-requested (4 or 5) the job's orientation, unless the queue locks them. The values
// were checked by ApplyCupsOptions.
void ApplyTextPlacement(const std::string& options, const qv::host::PpdFeatures& ppd, qv::host::JobRequest& request);

// The option's value in the options text, or "" when it is not there.
std::string CupsOption(const std::string& options, const char* name);

}  // namespace qv::server
