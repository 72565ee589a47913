// The printer application of one test: a server on a loopback port with a state folder of its
// own, its sub-commands, and IPP requests to it through libcups. The app is run through a link
// with a name of the test's own, because the sub-commands find the server by a local socket
// named after the program: two tests never meet.
#pragma once

#include <cups/cups.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/run_tool.h"
#include "tool_process.h"

namespace qv::testing {

// A TCP port on the loopback that nothing listens on now.
int FreeLoopbackPort();

struct AppJobStatus {
  int state = 0;  // ipp_jstate_t
  std::string message;
  std::vector<std::string> reasons;
};

class AppServer {
 public:
  // folder: the test's own (made empty); the app's state lives in folder/state.
  explicit AppServer(std::filesystem::path folder);
  ~AppServer();
  AppServer(const AppServer&) = delete;
  AppServer& operator=(const AppServer&) = delete;

  // Further "-o NAME=VALUE" options of the server, and variables of its environment.
  void SetServerOption(const std::string& assignment) { options_.push_back(assignment); }
  void SetEnvironment(const std::string& name, const std::string& value) { environment_.emplace_back(name, value); }
  // Starts the server and waits until it answers; false with the reason.
  bool Start(std::string& error);
  // Stops the server with SIGTERM (killed when it does not end).
  void Stop();
  // Kills the server at once (SIGKILL).
  void Kill();

  // A sub-command ("add", "modify", ...) with its arguments.
  ToolResult Command(std::vector<std::string> args) const;
  // Adds a printer of the bundled driver whose jobs are files in out(name).
  void AddPrinter(const std::string& name);

  int port() const { return port_; }
  std::string PrinterUri(const std::string& name) const;
  std::filesystem::path out(const std::string& printer) const { return folder_ / "out" / printer; }
  const std::filesystem::path& folder() const { return folder_; }
  std::string Log() const;

  // Print-Job of the file with the attributes (job group, each "name=value" as an integer when it
  // reads as one, a boolean for true/false, else a keyword; "name:text=value" for text, and
  // job-password as the operation attribute it is). Answers the IPP status, the job's id (0 when
  // refused) and the status message.
  struct Submitted {
    ipp_status_t status = IPP_STATUS_ERROR_INTERNAL;
    int job = 0;
    std::string message;
  };
  Submitted Print(const std::string& printer, const std::filesystem::path& file, const std::string& format,
                  const std::vector<std::string>& attributes, const std::string& user = "tester") const;

  // The job's state once it has ended, asked as its user (another user's job needs a login).
  AppJobStatus Wait(const std::string& printer, int job, const std::string& user = "tester",
                    std::chrono::seconds limit = std::chrono::seconds(120)) const;
  AppJobStatus Query(const std::string& printer, int job, const std::string& user = "tester") const;

  // The jobs the printer's device received (files that are not empty), oldest first.
  std::vector<std::string> Jobs(const std::string& printer) const;

 private:
  std::filesystem::path folder_;
  std::filesystem::path program_;  // the link
  int port_ = 0;
  std::vector<std::string> options_;
  std::vector<std::pair<std::string, std::string>> environment_;
  std::unique_ptr<ToolProcess> server_;
};

}  // namespace qv::testing
