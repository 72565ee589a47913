#include "support/com_init.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/com/com.h"
#include "platform/win/errors.h"

namespace {

// Each case runs on a thread of its own, so that apartments do not carry over.
template <class F>
void OnNewThread(F f) {
  std::thread t(f);
  t.join();
}

TEST(COMInit, HostApartmentIsBalancedAndKept) {
  OnNewThread([] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);  // the host's own
    COMWrapper* wrapper = InitializeComForThread();
    ASSERT_EQ(wrapper->Count(), 2u);
    EXPECT_EQ(wrapper->Records()[0].result, RPC_E_CHANGED_MODE);
    EXPECT_EQ(wrapper->Records()[1].result, S_FALSE);
    EXPECT_TRUE(PopInit(wrapper));
    EXPECT_EQ(wrapper->Count(), 1u);  // the failed record stays
    EXPECT_EQ(static_cast<DWORD>(wrapper->Records()[1].result), 0xBAADF00Du);
    EXPECT_EQ(wrapper->Records()[1].tick, 0xBAADF00Du);
    // The host's apartment is still there: a multithreaded request still conflicts with it.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    CoUninitialize();
    // Popping the failed record calls nothing.
    EXPECT_TRUE(PopInit(wrapper));
    EXPECT_FALSE(PopInit(wrapper));
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);  // host's was the last one
    CoUninitialize();
  });
}

TEST(COMInit, OwnInitialisationIsUndoneOnceAndFailuresNever) {
  OnNewThread([] {
    COMWrapper* wrapper = InitializeComForThread();
    ASSERT_EQ(wrapper->Count(), 1u);
    EXPECT_EQ(wrapper->Records()[0].result, S_OK);
    EXPECT_TRUE(PushInit(wrapper, E_INVALIDARG));
    EXPECT_TRUE(PopInit(wrapper));  // the failure: no CoUninitialize
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);  // ours is still there
    CoUninitialize();
    EXPECT_TRUE(PopInit(wrapper));
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);  // and now it is gone
    CoUninitialize();
  });
}

TEST(COMInit, ThreadsGetTheirOwnWrappersAndTablesGrow) {
  COMInitSingleton singleton;
  std::vector<COMWrapper*> wrappers;
  for (DWORD id = 1; id <= 33; ++id) {
    wrappers.push_back(singleton.GetThreadWrapper(1000 + id));
    if (id == 32) {
      EXPECT_EQ(singleton.EntryCapacity(), 32u);
    }
  }
  EXPECT_EQ(singleton.EntryCapacity(), 64u);
  EXPECT_EQ(singleton.EntryCount(), 33u);
  EXPECT_NE(wrappers[0], wrappers[1]);
  EXPECT_NE(wrappers[0], &singleton);
  EXPECT_EQ(singleton.GetThreadWrapper(1001), wrappers[0]);

  COMWrapper* w = wrappers[0];
  for (int i = 0; i < 63; ++i) ASSERT_TRUE(PushInit(w, E_FAIL));
  EXPECT_EQ(w->Capacity(), 64u);
  ASSERT_TRUE(PushInit(w, E_FAIL));  // the 64th record
  EXPECT_EQ(w->Capacity(), 128u);
  EXPECT_EQ(w->Count(), 64u);
  EXPECT_EQ(w->Records()[0].undone, 0);
}

}  // namespace
