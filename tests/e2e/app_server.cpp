#include "app_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

namespace qv::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

namespace {

// Whether an HTTP server answers on the port.
bool AnswersHttp(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  bool answered = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = "GET / HTTP/1.0\r\nHost: localhost\r\n\r\n";
    timeval timeout{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
      char head[5] = {};
      answered = ::read(fd, head, 5) == 5 && std::string(head, 5) == "HTTP/";
    }
  }
  ::close(fd);
  return answered;
}

void AddValue(ipp_t* request, const std::string& assignment) {
  const size_t equals = assignment.find('=');
  std::string name = assignment.substr(0, equals);
  const std::string value = equals == std::string::npos ? "" : assignment.substr(equals + 1);
  if (name == "job-password") {
    ippAddOctetString(request, IPP_TAG_OPERATION, "job-password", value.data(), static_cast<int>(value.size()));
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "job-password-encryption", nullptr, "none");
    return;
  }
  if (name.size() > 5 && name.substr(name.size() - 5) == ":text") {
    name.resize(name.size() - 5);
    ippAddString(request, IPP_TAG_JOB, IPP_TAG_TEXT, name.c_str(), nullptr, value.c_str());
    return;
  }
  if (value == "true" || value == "false") {
    ippAddBoolean(request, IPP_TAG_JOB, name.c_str(), value == "true");
    return;
  }
  char* end = nullptr;
  const long number = std::strtol(value.c_str(), &end, 10);
  if (!value.empty() && end != nullptr && *end == 0) {
    const bool isEnum = name == "finishings" || name == "orientation-requested" || name == "print-quality";
    ippAddInteger(request, IPP_TAG_JOB, isEnum ? IPP_TAG_ENUM : IPP_TAG_INTEGER, name.c_str(), static_cast<int>(number));
    return;
  }
  ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, name.c_str(), nullptr, value.c_str());
}

}  // namespace

AppServer::AppServer(fs::path folder) : folder_(std::move(folder)) {
  fs::remove_all(folder_);
  fs::create_directories(folder_ / "out");
  fs::permissions(folder_ / "out", fs::perms::all);
  static std::atomic<int> count{0};
  program_ = folder_ / ("qv-app-" + std::to_string(::getpid()) + "-" + std::to_string(count++));
  fs::create_symlink(QV_PRINTER_APP, program_);
}

AppServer::~AppServer() { Stop(); }

bool AppServer::Start(std::string& error) {
  if (port_ == 0) port_ = FreeLoopbackPort();
  std::vector<std::string> args = {program_.string(), "server", "-o",
                                   "state-directory=" + (folder_ / "state").string(), "-o",
                                   "server-port=" + std::to_string(port_), "-o", "log-level=info", "-o",
                                   "log-file=" + (folder_ / "app.log").string(), "-o", "listen-hostname=localhost"};
  for (const auto& option : options_) args.insert(args.end(), {"-o", option});
  // The server inherits the test's environment: the variables are set for the moment it starts.
  for (const auto& [name, value] : environment_) ::setenv(name.c_str(), value.c_str(), 1);
  server_ = std::make_unique<ToolProcess>(folder_, args);
  for (const auto& [name, value] : environment_) ::unsetenv(name.c_str());
  if (!WaitFor([this] { return AnswersHttp(port_); }, 30s)) {
    error = "the printer application does not answer: " + server_->Err() + Log();
    return false;
  }
  // The sub-commands' socket is made just before the server runs.
  if (!WaitFor([this] { return Command({"printers"}).exitCode == 0; }, 30s)) {
    error = "the printer application's sub-commands do not reach it: " + Log();
    return false;
  }
  return true;
}

void AppServer::Stop() {
  if (!server_) return;
  server_->Signal(SIGTERM);  // PAPPL saves its state and ends, as on the shutdown sub-command
  if (server_->Wait(20s) < 0) server_->Signal(SIGKILL);
  server_.reset();
}

void AppServer::Kill() {
  if (!server_) return;
  server_->Signal(SIGKILL);
  server_->Wait(10s);
  server_.reset();
}

ToolResult AppServer::Command(std::vector<std::string> args) const {
  static std::atomic<int> count{0};
  const fs::path scratch = folder_ / ("command-" + std::to_string(count++));
  fs::create_directories(scratch);
  args.insert(args.begin(), program_.string());
  ToolResult result = RunTool(scratch, std::move(args));
  fs::remove_all(scratch);
  return result;
}

void AppServer::AddPrinter(const std::string& name) {
  fs::create_directories(out(name));
  fs::permissions(out(name), fs::perms::all);
  Command({"add", "-d", name, "-m", "qvc4550", "-v", "file://" + out(name).string()});
}

std::string AppServer::PrinterUri(const std::string& name) const {
  return "ipp://localhost:" + std::to_string(port_) + "/ipp/print/" + name;
}

std::string AppServer::Log() const { return ReadAll(folder_ / "app.log"); }

AppServer::Submitted AppServer::Print(const std::string& printer, const fs::path& file, const std::string& format,
                                      const std::vector<std::string>& attributes, const std::string& user) const {
  Submitted submitted;
  http_t* http = httpConnect2("localhost", port_, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 10000, nullptr);
  if (http == nullptr) return submitted;
  ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
  const std::string uri = PrinterUri(printer);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, user.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, format.c_str());
  // The operation attributes come first: a request's groups are in order.
  for (const auto& attribute : attributes) {
    if (attribute.rfind("job-name=", 0) == 0) {
      ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, attribute.substr(9).c_str());
    } else if (attribute.rfind("job-password=", 0) == 0) {
      AddValue(request, attribute);
    }
  }
  for (const auto& attribute : attributes) {
    if (attribute.rfind("job-name=", 0) != 0 && attribute.rfind("job-password=", 0) != 0) AddValue(request, attribute);
  }
  const std::string resource = "/ipp/print/" + printer;
  ipp_t* response = cupsDoFileRequest(http, request, resource.c_str(), file.c_str());
  submitted.status = cupsLastError();
  submitted.message = cupsLastErrorString() != nullptr ? cupsLastErrorString() : "";
  if (response != nullptr) {
    if (ipp_attribute_t* id = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER)) submitted.job = ippGetInteger(id, 0);
    ippDelete(response);
  }
  httpClose(http);
  return submitted;
}

AppJobStatus AppServer::Query(const std::string& printer, int job, const std::string& user) const {
  AppJobStatus status;
  http_t* http = httpConnect2("localhost", port_, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 10000, nullptr);
  if (http == nullptr) return status;
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  const std::string uri = PrinterUri(printer);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, user.c_str());
  const std::string resource = "/ipp/print/" + printer;
  if (ipp_t* response = cupsDoRequest(http, request, resource.c_str())) {
    if (ipp_attribute_t* a = ippFindAttribute(response, "job-state", IPP_TAG_ENUM)) status.state = ippGetInteger(a, 0);
    if (ipp_attribute_t* a = ippFindAttribute(response, "job-state-message", IPP_TAG_TEXT))
      status.message = ippGetString(a, 0, nullptr);
    if (ipp_attribute_t* a = ippFindAttribute(response, "job-state-reasons", IPP_TAG_KEYWORD)) {
      for (int i = 0; i < ippGetCount(a); ++i) status.reasons.push_back(ippGetString(a, i, nullptr));
    }
    ippDelete(response);
  }
  httpClose(http);
  return status;
}

AppJobStatus AppServer::Wait(const std::string& printer, int job, const std::string& user,
                             std::chrono::seconds limit) const {
  AppJobStatus status;
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    status = Query(printer, job, user);
    if (status.state >= IPP_JSTATE_CANCELED) return status;
    std::this_thread::sleep_for(50ms);
  }
  return status;
}

std::vector<std::string> AppServer::Jobs(const std::string& printer) const {
  std::vector<fs::path> files;
  std::error_code error;
  // PAPPL opens the device before a job is processed, so a job that fails leaves an empty file.
  for (const auto& entry : fs::directory_iterator(out(printer), error)) {
    if (entry.file_size(error) > 0) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
    std::error_code e;
    return fs::last_write_time(a, e) < fs::last_write_time(b, e);
  });
  std::vector<std::string> jobs;
  for (const auto& file : files) jobs.push_back(ReadAll(file));
  return jobs;
}

}  // namespace qv::testing
