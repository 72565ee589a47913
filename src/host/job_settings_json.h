// The job settings record of escape 3880 as JSON, for companion programs and support: every
// field the plug-in fills, under its name, in the record's order (texts as UTF-8, the local time
// as "YYYY-MM-DD hh:mm:ss.mmm", the page rules as a list of {text, values}).
#pragma once

#include <nlohmann/json.hpp>

#include "config/job_settings_record.h"

namespace qv::host {

struct JobRequest;

nlohmann::ordered_json JobSettingsToJson(const qv::config::JobSettingsRecord& record);

// The record of a job of the request (JobSettingsRecordOf) as JSON. Throws JobError.
nlohmann::ordered_json JobSettingsJson(const JobRequest& request);

}  // namespace qv::host
