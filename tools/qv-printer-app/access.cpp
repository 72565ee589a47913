// Who may do what, and the job-password of a print request.
//
// PAPPL asks the app's authorization callback before every printer and administrative
// operation that comes over the network, and the web pages' administration. The callback is the
// one place where the app sees a request before PAPPL makes its job: it takes job-password (an
// operation attribute, which PAPPL neither keeps nor logs below its debug level) into a
// thread-local slot (with the client's host name, which PAPPL does not keep either), and PAPPL's
// job-created event, which PAPPL sends on the same thread right
// after, moves it into the job's memory. Administration (changing printers and their defaults,
// the web pages that do) needs a login checked by PAM and, when the app names one, membership of
// its administrators' group. Local connections through the app's own socket (the sub-commands)
// are the app's user's own and are let through by PAPPL before the callback.
#include <grp.h>
#include <pwd.h>
#include <security/pam_appl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app.h"
#include "job_secrets.h"

namespace qv::app {

namespace {

thread_local std::string tPin;
thread_local std::string tHost;
thread_local bool tPinTaken = false;

bool IsJobSubmission(ipp_op_t op) {
  return op == IPP_OP_PRINT_JOB || op == IPP_OP_CREATE_JOB || op == IPP_OP_PRINT_URI;
}

// Operations on jobs and on the printer's queue that any user may ask for (as PAPPL allows them
// without an authentication service); acting on another user's job needs an administrator.
bool IsUserOperation(ipp_op_t op) {
  switch (op) {
    case IPP_OP_PRINT_JOB:
    case IPP_OP_CREATE_JOB:
    case IPP_OP_VALIDATE_JOB:
    case IPP_OP_SEND_DOCUMENT:
    case IPP_OP_CLOSE_JOB:
    case IPP_OP_CANCEL_JOB:
    case IPP_OP_CANCEL_MY_JOBS:
    case IPP_OP_GET_JOB_ATTRIBUTES:
    case IPP_OP_GET_JOBS:
    case IPP_OP_HOLD_JOB:
    case IPP_OP_RELEASE_JOB:
    case IPP_OP_GET_PRINTER_ATTRIBUTES:
    case IPP_OP_IDENTIFY_PRINTER:
    case IPP_OP_CREATE_JOB_SUBSCRIPTIONS:
    case IPP_OP_CREATE_PRINTER_SUBSCRIPTIONS:
    case IPP_OP_GET_SUBSCRIPTION_ATTRIBUTES:
    case IPP_OP_GET_SUBSCRIPTIONS:
    case IPP_OP_RENEW_SUBSCRIPTION:
    case IPP_OP_CANCEL_SUBSCRIPTION:
    case IPP_OP_GET_NOTIFICATIONS:
      return true;
    default:
      return false;
  }
}

void CapturePin(pappl_client_t* client, ipp_t* request) {
  Wipe(tPin);
  tPinTaken = true;
  const char* host = papplClientGetHostName(client);
  tHost = host != nullptr ? host : "";
  ipp_attribute_t* attribute = ippFindAttribute(request, "job-password", IPP_TAG_ZERO);
  if (attribute == nullptr) return;
  if (ippGetValueTag(attribute) == IPP_TAG_STRING) {
    int size = 0;
    const void* bytes = ippGetOctetString(attribute, 0, &size);
    if (bytes != nullptr && size > 0) tPin.assign(static_cast<const char*>(bytes), static_cast<size_t>(size));
  } else if (const char* text = ippGetString(attribute, 0, nullptr); text != nullptr) {
    tPin = text;
  }
  // A PIN that cannot be used is still carried to the job, which fails with the reason before
  // anything is printed: the job must not print without the protection its sender asked for.
  if (tPin.empty()) tPin = " ";
}

struct PamAnswer {
  const char* password;
};

int Converse(int count, const pam_message** messages, pam_response** responses, void* data) {
  auto* answer = static_cast<PamAnswer*>(data);
  auto* replies = static_cast<pam_response*>(std::calloc(static_cast<size_t>(count), sizeof(pam_response)));
  if (replies == nullptr) return PAM_BUF_ERR;
  for (int i = 0; i < count; ++i) {
    if (messages[i]->msg_style == PAM_PROMPT_ECHO_OFF || messages[i]->msg_style == PAM_PROMPT_ECHO_ON) {
      replies[i].resp = strdup(answer->password);
    }
  }
  *responses = replies;
  return PAM_SUCCESS;
}

bool InGroup(const char* user, const char* group) {
  if (group == nullptr || *group == 0) return true;
  const struct group* entry = getgrnam(group);
  const struct passwd* account = getpwnam(user);
  if (entry == nullptr || account == nullptr) return false;
  int count = 64;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  if (getgrouplist(user, account->pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<size_t>(count));
    if (getgrouplist(user, account->pw_gid, groups.data(), &count) < 0) return false;
  }
  for (int i = 0; i < count; ++i) {
    if (groups[static_cast<size_t>(i)] == entry->gr_gid) return true;
  }
  return false;
}

// HTTP Basic credentials checked with PAM, then the group.
http_status_t CheckLogin(pappl_client_t* client, const App& app, const char* group) {
  const char* authorization = httpGetField(papplClientGetHTTP(client), HTTP_FIELD_AUTHORIZATION);
  if (authorization == nullptr || std::strncmp(authorization, "Basic ", 6) != 0 || app.authService.empty()) {
    return HTTP_STATUS_UNAUTHORIZED;
  }
  char decoded[512];
  int size = sizeof decoded;
  httpDecode64_2(decoded, &size, authorization + 6);
  std::string credentials(decoded, static_cast<size_t>(std::max(size, 0)));
  std::memset(decoded, 0, sizeof decoded);
  const size_t colon = credentials.find(':');
  if (colon == std::string::npos || colon == 0) {
    Wipe(credentials);
    return HTTP_STATUS_UNAUTHORIZED;
  }
  const std::string user = credentials.substr(0, colon);
  PamAnswer answer{credentials.c_str() + colon + 1};
  pam_conv conversation{Converse, &answer};
  pam_handle_t* pam = nullptr;
  int status = pam_start(app.authService.c_str(), user.c_str(), &conversation, &pam);
  if (status == PAM_SUCCESS) status = pam_authenticate(pam, PAM_SILENT);
  if (status == PAM_SUCCESS) status = pam_acct_mgmt(pam, PAM_SILENT);
  if (pam != nullptr) pam_end(pam, status);
  Wipe(credentials);
  if (status != PAM_SUCCESS) {
    papplLogClient(client, PAPPL_LOGLEVEL_WARN, "Login of \"%s\" refused.", user.c_str());
    return HTTP_STATUS_UNAUTHORIZED;
  }
  if (!InGroup(user.c_str(), group)) return HTTP_STATUS_FORBIDDEN;
  papplClientSetUsername(client, user.c_str());
  return HTTP_STATUS_CONTINUE;
}

http_status_t Authorize(pappl_client_t* client, const char* group, gid_t, void* data) {
  const App& app = *static_cast<const App*>(data);
  ipp_t* request = papplClientGetRequest(client);
  if (request != nullptr) {
    const ipp_op_t op = papplClientGetOperation(client);
    if (IsJobSubmission(op)) CapturePin(client, request);
    pappl_job_t* job = papplClientGetJob(client);
    const char* owner = job != nullptr ? papplJobGetUsername(job) : nullptr;
    const char* asking = papplClientGetUsername(client);
    ipp_attribute_t* named = ippFindAttribute(request, "requesting-user-name", IPP_TAG_NAME);
    if ((asking == nullptr || *asking == 0) && named != nullptr) asking = ippGetString(named, 0, nullptr);
    const bool othersJob = owner != nullptr && (asking == nullptr || std::strcmp(owner, asking) != 0);
    if (IsUserOperation(op) && !othersJob) return HTTP_STATUS_CONTINUE;
  }
  return CheckLogin(client, app, group);
}

void OnEvent(pappl_system_t*, pappl_printer_t*, pappl_job_t* job, pappl_event_t event, void* data) {
  const App& app = *static_cast<const App*>(data);
  if (job == nullptr) return;
  if (event & PAPPL_EVENT_JOB_CREATED) {
    auto secrets = std::make_unique<JobSecrets>();
    if (app.loadingState) {
      secrets->pastRun = true;
    } else if (tPinTaken) {
      secrets->pin = tPin;
      secrets->host = tHost;
    }
    Wipe(tPin);
    tPinTaken = false;
    papplJobSetData(job, secrets.release());
  } else if (event & PAPPL_EVENT_JOB_COMPLETED) {
    TakeJobSecrets(job);  // a job cancelled before it ran: its PIN goes now
  }
}

}  // namespace

JobSecrets::JobSecrets(JobSecrets&& other) noexcept
    : pin(std::move(other.pin)), host(std::move(other.host)), pastRun(other.pastRun) {
  Wipe(other.pin);
}

JobSecrets::~JobSecrets() { Wipe(pin); }

void Wipe(std::string& text) {
  volatile char* bytes = text.data();
  for (size_t i = 0; i < text.size(); ++i) bytes[i] = 0;
  text.clear();
}

void WipeFields(std::vector<std::pair<std::string, std::string>>& fields) {
  for (auto& [name, value] : fields) {
    if (name == "pin") Wipe(value);
  }
}

JobSecrets TakeJobSecrets(pappl_job_t* job) {
  std::unique_ptr<JobSecrets> held(static_cast<JobSecrets*>(papplJobGetData(job)));
  papplJobSetData(job, nullptr);
  return held ? std::move(*held) : JobSecrets();
}

void SetUpAccess(pappl_system_t* system, App& app) {
  papplSystemSetAuthCallback(system, "Basic", Authorize, &app);
  papplSystemSetEventCallback(system, OnEvent, &app);
}

}  // namespace qv::app
