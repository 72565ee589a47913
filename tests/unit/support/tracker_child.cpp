// A process that uses the tracker's test module in one way, named by its argument, and then
// exits; the tracker's tests read what it printed and what it left in its machine. The machine
// (and with it the tracking mode) comes from $QV_MACHINE.
//
// At exit it prints the lines the process wrote to the diagnostic channel, after the
// tracker's final report (its exit handler is registered before the tracker exists).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/kernel/debug.h"
#include "platform/kernel/virtual_memory.h"

extern "C" {
void* TrackerModuleNew(std::size_t size);
void* TrackerModuleNewArray(std::size_t size);
void* TrackerModuleNewNothrow(std::size_t size);
int TrackerModuleNewRaises(std::size_t size);
void* TrackerModuleAllocate(std::size_t size);
void TrackerModuleDelete(void* p);
void TrackerModuleDeleteArray(void* p);
void TrackerModuleDumpActiveAllocations();
}

namespace {

void* g_kept = nullptr;

void PrintDiagnostics() {
  std::fputs(qv::kernel::DiagnosticText().c_str(), stdout);
  std::fflush(stdout);
}

void ReleaseKept() { TrackerModuleDelete(g_kept); }

void Say(const char* text) {
  std::printf("child: %s\n", text);
  std::fflush(stdout);
}

SIZE_T PageSize() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
}

}  // namespace

int main(int argc, char** argv) {
  std::atexit(PrintDiagnostics);
  const std::string scenario = argc > 1 ? argv[1] : "";

  if (scenario == "keep") {
    TrackerModuleDelete(TrackerModuleNew(40));
    TrackerModuleNew(10);
  } else if (scenario == "clean") {
    void* a = TrackerModuleNew(10);
    void* b = TrackerModuleNewArray(100);
    TrackerModuleDelete(a);
    TrackerModuleDeleteArray(b);
  } else if (scenario == "overrun") {
    auto* p = static_cast<char*>(TrackerModuleNew(10));
    std::memset(p, 'x', 11);
    TrackerModuleDelete(p);
  } else if (scenario == "underrun") {
    auto* p = static_cast<char*>(TrackerModuleNew(10));
    p[-1] = 'x';
    TrackerModuleDelete(p);
  } else if (scenario == "guard-page") {
    auto* p = static_cast<char*>(TrackerModuleNew(10));
    // The trailing guard ends at the next page boundary, where the inaccessible page begins.
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + 10 + PageSize() - 1) & ~(PageSize() - 1);
    reinterpret_cast<volatile char*>(end)[-1] = static_cast<char>(0xD0);
    Say("wrote the last guard byte");
    reinterpret_cast<volatile char*>(end)[0] = 1;
    Say("wrote past the guard");
  } else if (scenario == "fail-size") {
    void* below = TrackerModuleNewNothrow(4095);
    void* at = TrackerModuleNewNothrow(4096);
    std::printf("child: 4095 %s, 4096 %s\n", below ? "succeeded" : "failed", at ? "succeeded" : "failed");
    std::printf("child: plain 4095 %s, plain 4096 %s\n", TrackerModuleNewRaises(4095) ? "raised" : "succeeded",
                TrackerModuleNewRaises(4096) ? "raised" : "succeeded");
    TrackerModuleDelete(below);
    TrackerModuleDelete(at);
  } else if (scenario == "kind-mismatch") {
    TrackerModuleDelete(TrackerModuleNewArray(16));
  } else if (scenario == "foreign") {
    // Memory the tracker never handed out, even one made to look like a tracked block.
    auto* fake = static_cast<unsigned char*>(std::calloc(1, 2048));
    unsigned char* address = fake + 1024;
    unsigned char* header = address - 504;
    header[0] = 0xAA;
    std::memcpy(header + 72, &address, sizeof(address));
    std::memset(header + 80, 0x41, 8);  // a block start that would crash if used
    TrackerModuleDelete(address);
    int onStack = 0;
    TrackerModuleDelete(&onStack);
    Say("survived");
    std::free(fake);
  } else if (scenario == "after-teardown") {
    std::atexit(ReleaseKept);  // runs after the tracker's final report
    g_kept = TrackerModuleNew(24);
  } else if (scenario == "plain") {
    void* empty = TrackerModuleNew(0);
    std::printf("child: new(0) %s, Allocate(0) %s\n", empty ? "gave a block" : "gave null",
                TrackerModuleAllocate(0) ? "gave a block" : "gave null");
    TrackerModuleDelete(empty);
    TrackerModuleDelete(TrackerModuleNew(32));
  } else if (scenario == "dump") {
    void* a = TrackerModuleNew(10);
    void* b = TrackerModuleNewArray(20);
    TrackerModuleDumpActiveAllocations();
    TrackerModuleDelete(a);
    TrackerModuleDeleteArray(b);
  } else {
    std::fprintf(stderr, "unknown scenario\n");
    return 2;
  }
  return 0;
}
