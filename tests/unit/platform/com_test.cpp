#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "platform/com/com.h"
#include "platform/com/guid.h"
#include "platform/com/oleauto.h"
#include "platform/registry/registry.h"
#include "support/temp_machine.h"

namespace {

using qv::com::MakeGuid;

// Apartments belong to threads, so every apartment test runs on a thread of its own.
void OnNewThread(const std::function<void()>& body) { std::thread(body).join(); }

constexpr CLSID CLSID_Counter = MakeGuid("5e0a1d6c-8b3f-4c27-9a51-3d7e0f2b4c18");
constexpr IID IID_ICounter = MakeGuid("a1b2c3d4-0001-4e5f-8a9b-0c1d2e3f4a5b");
constexpr CLSID CLSID_Unknown = MakeGuid("00000000-0000-0000-0000-0000000000ff");

struct ICounter : IUnknown {
  STDMETHOD_(ULONG, Value)() = 0;
};

std::atomic<int> g_liveCounters{0};

// A small object that counts its live instances, so tests see every reference returned.
class Counter final : public ICounter {
 public:
  Counter() { ++g_liveCounters; }
  ~Counter() { --g_liveCounters; }
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_ICounter) {
      *ppv = static_cast<ICounter*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  ULONG Value() override { return 42; }
  ULONG refs() const { return refs_; }

 private:
  std::atomic<ULONG> refs_{1};
};

struct ApartmentStep {
  enum { InitSta, InitMta, Uninit } call;
  HRESULT expected;  // for Uninit: whether the thread still has an apartment (S_OK) or not
};

// Whether the calling thread has an apartment, seen through CoCreateInstance.
bool HasApartment() {
  void* p = nullptr;
  return CoCreateInstance(CLSID_Unknown, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p) != CO_E_NOTINITIALIZED;
}

TEST(Apartments, AnswerAsThePlatformDoesAndBalance) {
  const std::vector<ApartmentStep> sequences[] = {
      {{ApartmentStep::InitSta, S_OK},
       {ApartmentStep::InitSta, S_FALSE},
       {ApartmentStep::InitMta, RPC_E_CHANGED_MODE},
       {ApartmentStep::Uninit, S_OK},   // one counted call left
       {ApartmentStep::Uninit, S_FALSE},  // left the apartment; the changed-mode call did not count
       {ApartmentStep::InitMta, S_OK}},   // a new apartment of the other model
      {{ApartmentStep::InitMta, S_OK},
       {ApartmentStep::InitSta, RPC_E_CHANGED_MODE},
       {ApartmentStep::InitMta, S_FALSE},
       {ApartmentStep::InitMta, S_FALSE},
       {ApartmentStep::Uninit, S_OK},
       {ApartmentStep::Uninit, S_OK},
       {ApartmentStep::Uninit, S_FALSE},
       {ApartmentStep::Uninit, S_FALSE}},  // more CoUninitialize calls than counted do no harm
  };
  for (const auto& steps : sequences) {
    OnNewThread([&] {
      for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "step " << i);
        const auto& s = steps[i];
        if (s.call == ApartmentStep::Uninit) {
          CoUninitialize();
          EXPECT_EQ(HasApartment(), s.expected == S_OK);
        } else {
          EXPECT_EQ(CoInitializeEx(nullptr, s.call == ApartmentStep::InitSta ? COINIT_APARTMENTTHREADED
                                                                             : COINIT_MULTITHREADED),
                    s.expected);
        }
      }
      while (HasApartment()) CoUninitialize();
    });
  }
  OnNewThread([] {
    int reserved = 0;
    EXPECT_EQ(CoInitializeEx(&reserved, COINIT_MULTITHREADED), E_INVALIDARG);
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE), S_FALSE);
    CoUninitialize();
    CoUninitialize();
  });
}

TEST(Apartments, BelongToOneThreadEach) {
  OnNewThread([] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    OnNewThread([] {
      EXPECT_FALSE(HasApartment()) << "a new thread starts without an apartment";
      EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK) << "and may choose its own model";
      CoUninitialize();
    });
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    CoUninitialize();
    CoUninitialize();
  });
}

TEST(Apartments, SecurityIsInitialisedOncePerProcess) {
  qv::com::ResetProcessSecurity();
  OnNewThread([] {
    EXPECT_EQ(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                   RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr),
              CO_E_NOTINITIALIZED);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                   RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr),
              S_OK);
    EXPECT_EQ(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                   RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr),
              RPC_E_TOO_LATE);
    CoUninitialize();
  });
  OnNewThread([] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    EXPECT_EQ(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, 0, 0, nullptr, 0, nullptr), RPC_E_TOO_LATE)
        << "the process, not the thread, made the call";
    CoUninitialize();
  });
}

class ClassRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(qv::com::RegisterClass<Counter>(CLSID_Counter), S_OK);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  }
  void TearDown() override {
    CoUninitialize();
    qv::com::RevokeClassFactory(CLSID_Counter);
    EXPECT_EQ(g_liveCounters, 0) << "every object was released";
  }
};

TEST_F(ClassRegistryTest, CreatesRegisteredClassesAndRefusesTheRest) {
  ICounter* counter = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_Counter, nullptr, CLSCTX_ALL, IID_ICounter, reinterpret_cast<void**>(&counter)),
            S_OK);
  EXPECT_EQ(counter->Value(), 42u);
  EXPECT_EQ(static_cast<Counter*>(counter)->refs(), 1u) << "the caller holds the only reference";
  counter->Release();

  struct Refusal {
    const char* label;
    CLSID clsid;
    IUnknown* outer;
    DWORD context;
    IID iid;
    HRESULT expected;
  };
  Counter outer;
  const Refusal refusals[] = {
      {"unknown class", CLSID_Unknown, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, REGDB_E_CLASSNOTREG},
      {"aggregation", CLSID_Counter, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown, CLASS_E_NOAGGREGATION},
      {"unknown interface", CLSID_Counter, nullptr, CLSCTX_INPROC_SERVER, IID_IClassFactory, E_NOINTERFACE},
      {"out of process only", CLSID_Counter, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, REGDB_E_CLASSNOTREG},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.label);
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(r.clsid, r.outer, r.context, r.iid, &p), r.expected);
    EXPECT_EQ(p, nullptr);
  }
  EXPECT_EQ(CoCreateInstance(CLSID_Counter, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr), E_POINTER);
  EXPECT_EQ(outer.refs(), 1u) << "a refused outer object is not kept";

  OnNewThread([] {
    void* p = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_Counter, nullptr, CLSCTX_ALL, IID_IUnknown, &p), CO_E_NOTINITIALIZED);
  });

  EXPECT_EQ(qv::com::RevokeClassFactory(CLSID_Counter), S_OK);
  EXPECT_EQ(qv::com::RevokeClassFactory(CLSID_Counter), REGDB_E_CLASSNOTREG);
  void* p = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_Counter, nullptr, CLSCTX_ALL, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
}

// A factory whose references the test can see.
class CountingFactory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppv) override {
    auto* c = new Counter();
    HRESULT hr = c->QueryInterface(riid, ppv);
    c->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
  ULONG refs = 1;
};

TEST_F(ClassRegistryTest, RegisteredFactoriesAreHeldAndReleased) {
  CountingFactory factory;
  constexpr CLSID clsid = MakeGuid("11111111-2222-3333-4444-555555555555");
  ASSERT_EQ(qv::com::RegisterClassFactory(clsid, &factory), S_OK);
  EXPECT_EQ(factory.refs, 2u);
  IClassFactory* got = nullptr;
  ASSERT_EQ(CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&got)),
            S_OK);
  EXPECT_EQ(got, &factory);
  EXPECT_EQ(factory.refs, 3u);
  got->Release();
  IUnknown* object = nullptr;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&object)),
            S_OK);
  object->Release();
  EXPECT_EQ(factory.refs, 2u) << "CoCreateInstance returns the factory's reference";
  ASSERT_EQ(qv::com::RegisterClassFactory(clsid, &factory), S_OK) << "registering again replaces";
  EXPECT_EQ(factory.refs, 2u);
  EXPECT_EQ(qv::com::RevokeClassFactory(clsid), S_OK);
  EXPECT_EQ(factory.refs, 1u);
}

TEST(Guids, FormatAndParseRoundTrip) {
  constexpr GUID g = MakeGuid("0c7c6b1e-33a5-4b47-9c3a-2f2d5a6e1b01");
  static_assert(g.Data1 == 0x0c7c6b1e && g.Data2 == 0x33a5 && g.Data3 == 0x4b47 && g.Data4[0] == 0x9c &&
                g.Data4[7] == 0x01);
  WCHAR text[39];
  ASSERT_EQ(StringFromGUID2(g, text, 39), 39);
  EXPECT_EQ(std::u16string(text), u"{0C7C6B1E-33A5-4B47-9C3A-2F2D5A6E1B01}");
  EXPECT_EQ(StringFromGUID2(g, text, 38), 0) << "no room for the terminator";

  for (const char16_t* s : {u"{0C7C6B1E-33A5-4B47-9C3A-2F2D5A6E1B01}", u"{0c7c6b1e-33a5-4b47-9c3a-2f2d5a6e1b01}"}) {
    IID iid{};
    CLSID clsid{};
    EXPECT_EQ(IIDFromString(s, &iid), S_OK);
    EXPECT_EQ(CLSIDFromString(s, &clsid), S_OK);
    EXPECT_TRUE(IsEqualGUID(iid, g));
    EXPECT_TRUE(clsid == g);
  }
  EXPECT_TRUE(IID_IUnknown == MakeGuid("00000000-0000-0000-c000-000000000046"));
  EXPECT_FALSE(IsEqualIID(IID_IUnknown, IID_IClassFactory));

  LPOLESTR allocated = nullptr;
  ASSERT_EQ(StringFromCLSID(g, &allocated), S_OK);
  EXPECT_EQ(std::u16string(allocated), u"{0C7C6B1E-33A5-4B47-9C3A-2F2D5A6E1B01}");
  CoTaskMemFree(allocated);
}

TEST(Guids, MalformedTextIsRefused) {
  const char16_t* bad[] = {
      u"",
      u"0C7C6B1E-33A5-4B47-9C3A-2F2D5A6E1B01",     // no braces
      u"{0C7C6B1E-33A5-4B47-9C3A-2F2D5A6E1B0}",    // one digit short
      u"{0C7C6B1E-33A5-4B47-9C3A-2F2D5A6E1B011}",  // one digit more
      u"{0C7C6B1E-33A5-4B47-9C3A-2F2D5A6E1B01} ",  // text after
      u"{0C7C6B1E-33A5-4B47-9C3A-2F2D5A6E1B0G}",   // not hexadecimal
      u"{0C7C6B1E33A5-4B47-9C3A--2F2D5A6E1B01}",   // misplaced dash
      u"{+C7C6B1E-33A5-4B47-9C3A-2F2D5A6E1B01}",   // a sign is no digit
      u"{0C7C6B1E-33A5-4B47-9C3A-2F2D5A6E1B01",    // no closing brace
  };
  for (const char16_t* s : bad) {
    SCOPED_TRACE(std::string(s, s + std::char_traits<char16_t>::length(s)));
    IID iid = IID_IUnknown;
    EXPECT_EQ(IIDFromString(s, &iid), E_INVALIDARG);
    EXPECT_TRUE(iid == IID_NULL);
  }
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromString(u"{0C7C6B1E-33A5-4B47-9C3A-2F2D5A6E1B0G}", &clsid), CO_E_CLASSSTRING);
  EXPECT_EQ(IIDFromString(nullptr, &clsid), E_INVALIDARG);
  EXPECT_EQ(CLSIDFromString(u"{0C7C6B1E-33A5-4B47-9C3A-2F2D5A6E1B01}", nullptr), E_INVALIDARG);
}

TEST(Guids, ProgIdsAreLookedUpInTheClassesRoot) {
  qv::testing::TempMachine machine;
  machine->SetRegistryString(qv::machine::Hive::ClassesRoot, u"Quenvalle.Counter\\CLSID", u"",
                             u"{5E0A1D6C-8B3F-4C27-9A51-3D7E0F2B4C18}");
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromString(u"quenvalle.counter", &clsid), S_OK);
  EXPECT_TRUE(clsid == CLSID_Counter);
  EXPECT_EQ(CLSIDFromString(u"Quenvalle.Missing", &clsid), CO_E_CLASSSTRING);
  EXPECT_TRUE(clsid == CLSID_NULL);
}

TEST(Guids, NewUuidsAreRandomVersionFour) {
  UUID a{}, b{};
  ASSERT_EQ(UuidCreate(&a), RPC_S_OK);
  ASSERT_EQ(UuidCreate(&b), RPC_S_OK);
  EXPECT_FALSE(a == b);
  EXPECT_EQ(a.Data3 >> 12, 4) << "version 4";
  EXPECT_EQ(a.Data4[0] >> 6, 2) << "RFC 4122 variant";

  RPC_CSTR text = nullptr;
  ASSERT_EQ(UuidToStringA(&a, &text), RPC_S_OK);
  WCHAR braced[39];
  StringFromGUID2(a, braced, 39);
  std::string expected;
  for (int i = 1; i < 37; ++i) expected += static_cast<char>(std::tolower(static_cast<char>(braced[i])));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text)), expected);
  EXPECT_EQ(RpcStringFreeA(&text), RPC_S_OK);
  EXPECT_EQ(text, nullptr);

  RPC_WSTR wide = nullptr;
  ASSERT_EQ(UuidToStringW(&a, &wide), RPC_S_OK);
  EXPECT_EQ(std::u16string(wide), std::u16string(expected.begin(), expected.end()));
  EXPECT_EQ(RpcStringFreeW(&wide), RPC_S_OK);
  EXPECT_EQ(wide, nullptr);
  EXPECT_EQ(UuidToStringW(&a, nullptr), RPC_S_INVALID_ARG);
}

TEST(Bstr, CarriesItsByteLengthBeforeAndATerminatorAfter) {
  BSTR s = SysAllocString(u"Quenvalle");
  ASSERT_NE(s, nullptr);
  DWORD prefix = 0;
  std::memcpy(&prefix, reinterpret_cast<BYTE*>(s) - 4, 4);
  EXPECT_EQ(prefix, 18u);
  EXPECT_EQ(SysStringLen(s), 9u);
  EXPECT_EQ(SysStringByteLen(s), 18u);
  EXPECT_EQ(s[9], 0);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(s) % 8, 0u);

  ASSERT_TRUE(SysReAllocString(&s, u"A4"));
  EXPECT_EQ(SysStringLen(s), 2u);
  EXPECT_EQ(std::u16string(s), u"A4");
  SysFreeString(s);

  BSTR withZero = SysAllocStringLen(u"a\0b", 3);
  EXPECT_EQ(SysStringLen(withZero), 3u) << "the length is the prefix, not the first zero";
  EXPECT_EQ(withZero[3], 0);
  SysFreeString(withZero);
  BSTR blank = SysAllocStringLen(nullptr, 2);
  EXPECT_EQ(blank[0], 0);
  EXPECT_EQ(blank[2], 0);
  SysFreeString(blank);
  BSTR odd = SysAllocStringByteLen("abc", 3);
  EXPECT_EQ(SysStringByteLen(odd), 3u);
  EXPECT_EQ(SysStringLen(odd), 1u);
  SysFreeString(odd);

  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
}

TEST(Variants, ClearFreesWhatTheyOwnAndCopyShares) {
  VARIANT v;
  VariantInit(&v);
  EXPECT_EQ(v.vt, VT_EMPTY);

  auto* counter = new Counter();
  v.vt = VT_UNKNOWN;
  v.punkVal = counter;
  counter->AddRef();
  VARIANT copy;
  VariantInit(&copy);
  ASSERT_EQ(VariantCopy(&copy, &v), S_OK);
  EXPECT_EQ(counter->refs(), 3u);
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);
  EXPECT_EQ(counter->refs(), 2u);

  // Storing a BSTR over an interface clears the interface first.
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(u"text");
  ASSERT_EQ(VariantCopy(&copy, &v), S_OK);
  EXPECT_EQ(counter->refs(), 1u);
  EXPECT_NE(copy.bstrVal, v.bstrVal);
  EXPECT_EQ(std::u16string(copy.bstrVal), u"text");
  EXPECT_EQ(VariantClear(&copy), S_OK);
  EXPECT_EQ(VariantClear(&v), S_OK);  // the sanitizer build sees any BSTR left behind

  // A reference owns nothing.
  IUnknown* held = counter;
  v.vt = VT_UNKNOWN | VT_BYREF;
  v.ppunkVal = &held;
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(counter->refs(), 1u);

  v.vt = 0x0FFF;
  EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
  EXPECT_EQ(v.vt, 0x0FFF);
  v.vt = VT_BOOL;
  v.boolVal = VARIANT_TRUE;
  EXPECT_EQ(VariantClear(&v), S_OK);
  counter->Release();
  EXPECT_EQ(g_liveCounters, 0);
}

}  // namespace
