// What a job carries beside its IPP attributes, and only in memory: the PIN of its
// job-password (an operation attribute, which PAPPL does not keep with the job) and the host it
// came from, or the mark of
// a job that a past run of the app left waiting. It is taken once, by the job's processing, and
// wiped when it goes.
#pragma once

#include <pappl/pappl.h>

#include <string>
#include <utility>
#include <vector>

namespace qv::app {

struct JobSecrets {
  std::string pin;
  std::string host;      // the computer the job came from, as the connection names it
  bool pastRun = false;  // made while the saved state was loading: its settings were not kept
  JobSecrets() = default;
  JobSecrets(JobSecrets&& other) noexcept;
  JobSecrets& operator=(JobSecrets&&) = delete;
  ~JobSecrets();
};

// Overwrites the text's bytes before it is freed.
void Wipe(std::string& text);

// Wipes the values of the request's "pin" fields.
void WipeFields(std::vector<std::pair<std::string, std::string>>& fields);

// The job's secrets, removed from the job (empty ones when it has none).
JobSecrets TakeJobSecrets(pappl_job_t* job);

}  // namespace qv::app
