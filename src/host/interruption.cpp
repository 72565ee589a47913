#include "host/interruption.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace qv::host {
namespace {

volatile sig_atomic_t gSignal = 0;
volatile sig_atomic_t gChild = 0;

// Only what a signal handler may call: the child is killed, the process ends.
void StopNow(int number) {
  const pid_t child = gChild;
  if (child > 0) kill(child, SIGKILL);
  _exit(128 + number);
}

extern "C" void OnInterruption(int number) {
  if (gSignal != 0) StopNow(gSignal);
  gSignal = number;
  alarm(kInterruptionGraceSeconds);
}

extern "C" void OnGraceOver(int) { StopNow(gSignal != 0 ? gSignal : SIGALRM); }

}  // namespace

Interrupted::Interrupted(int number)
    : JobError(128 + number, "stopped by " + SignalName(number)), signalNumber(number) {}

void HandleInterruptions() {
  struct sigaction action {};
  action.sa_handler = OnInterruption;
  sigemptyset(&action.sa_mask);
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, number);
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) sigaction(number, &action, nullptr);
  struct sigaction grace {};
  grace.sa_handler = OnGraceOver;
  sigaction(SIGALRM, &grace, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, nullptr);
  // A destination that goes away (the reader of a pipe) is a failed write, which fails the job.
  sigaction(SIGPIPE, &ignore, nullptr);
}

int InterruptionSignal() { return gSignal; }

void ThrowIfInterrupted() {
  if (const int number = gSignal; number != 0) throw Interrupted(number);
}

void SetInterruptibleChild(pid_t pid) { gChild = pid; }

std::string SignalName(int number) {
  switch (number) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "number " + std::to_string(number);
  }
}

}  // namespace qv::host
