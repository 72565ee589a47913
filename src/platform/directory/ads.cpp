// The WinNT provider over the machine's accounts.
#include "platform/directory/ads.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/apartment.h"
#include "platform/machine/current.h"
#include "platform/text/case.h"
#include "platform/text/utf.h"

namespace {

struct Account {
  std::u16string name, domain, sid;
  int kind = 1;
};

constexpr int kUserKind = 1;

// The account of a domain and name, from the machine's store.
std::optional<Account> FindAccount(std::u16string_view domain, std::u16string_view name) {
  auto db = qv::machine::CurrentDatabase();
  if (!db) return std::nullopt;
  try {
    auto lock = db->Lock();
    auto q = db->Prepare("SELECT name, domain, sid, kind FROM users WHERE upper(name) = ? AND upper(domain) = ?");
    q.Bind(1, qv::text::ToUpperUtf8(qv::text::ToUtf8(name)));
    q.Bind(2, qv::text::ToUpperUtf8(qv::text::ToUtf8(domain)));
    if (!q.Step()) return std::nullopt;
    return Account{qv::text::FromUtf8(q.Text(0)), qv::text::FromUtf8(q.Text(1)), qv::text::FromUtf8(q.Text(2)),
                   static_cast<int>(q.Int(3))};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The groups (and aliases) an account belongs to, in the order they were declared.
std::vector<Account> GroupsOf(const std::u16string& sid) {
  std::vector<Account> groups;
  auto db = qv::machine::CurrentDatabase();
  if (!db) return groups;
  try {
    auto lock = db->Lock();
    auto q = db->Prepare(
        "SELECT u.name, u.domain, u.sid, u.kind FROM group_members g JOIN users u ON upper(u.sid) = g.group_sid_upper "
        "WHERE g.member_sid_upper = ? AND u.kind <> 1 ORDER BY g.seq");
    q.Bind(1, qv::text::ToUpperUtf8(qv::text::ToUtf8(sid)));
    while (q.Step())
      groups.push_back({qv::text::FromUtf8(q.Text(0)), qv::text::FromUtf8(q.Text(1)), qv::text::FromUtf8(q.Text(2)),
                        static_cast<int>(q.Int(3))});
  } catch (const std::exception&) {
    groups.clear();
  }
  return groups;
}

HRESULT TextOut(const std::u16string& text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

// Reference counting, shared by the objects below.
template <typename Interface>
class RefCounted : public Interface {
 public:
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~RefCounted() = default;
  HRESULT Answer(void* self, void** out) {
    *out = self;
    AddRef();
    return S_OK;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

// IDispatch's slots: nothing of ours calls the objects by name.
template <typename Interface>
class Object : public RefCounted<Interface> {
 public:
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return count ? S_OK : E_POINTER;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
};

// IADs for one account.
template <typename Interface>
class AccountObject : public Object<Interface> {
 public:
  explicit AccountObject(Account account) : account_(std::move(account)) {}
  HRESULT STDMETHODCALLTYPE get_Name(BSTR* out) override { return TextOut(account_.name, out); }
  HRESULT STDMETHODCALLTYPE get_Class(BSTR* out) override {
    return TextOut(account_.kind == kUserKind ? u"User" : u"Group", out);
  }
  HRESULT STDMETHODCALLTYPE get_GUID(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ADsPath(BSTR* out) override {
    return TextOut(u"WinNT://" + account_.domain + u"/" + account_.name, out);
  }
  HRESULT STDMETHODCALLTYPE get_Parent(BSTR* out) override { return TextOut(u"WinNT://" + account_.domain, out); }
  HRESULT STDMETHODCALLTYPE get_Schema(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetInfo() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetInfo() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Get(BSTR, VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Put(BSTR, VARIANT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetEx(BSTR, VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE PutEx(LONG, BSTR, VARIANT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetInfoEx(VARIANT, LONG) override { return E_NOTIMPL; }

 protected:
  Account account_;
};

class GroupObject final : public AccountObject<IADsGroup> {
 public:
  using AccountObject::AccountObject;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IADs || riid == IID_IADsGroup)
      return Answer(static_cast<IADsGroup*>(this), out);
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE get_Description(BSTR* out) override { return TextOut(u"", out); }
  HRESULT STDMETHODCALLTYPE put_Description(BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Members(IADsMembers**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsMember(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
};

class GroupEnum final : public RefCounted<IEnumVARIANT> {
 public:
  explicit GroupEnum(std::vector<Account> groups) : groups_(std::move(groups)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (riid == IID_IUnknown || riid == IID_IEnumVARIANT) return Answer(static_cast<IEnumVARIANT*>(this), out);
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE Next(ULONG celt, VARIANT* items, ULONG* fetched) override {
    if (!items) return E_POINTER;
    ULONG n = 0;
    for (; n < celt && next_ < groups_.size(); ++n, ++next_) {
      auto* group = new (std::nothrow) GroupObject(groups_[next_]);
      if (!group) break;
      VariantInit(&items[n]);
      items[n].vt = VT_DISPATCH;
      items[n].pdispVal = static_cast<IADsGroup*>(group);
    }
    if (fetched) *fetched = n;
    return n == celt ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG celt) override {
    next_ = std::min<std::size_t>(groups_.size(), next_ + celt);
    return next_ < groups_.size() ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    next_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** out) override {
    if (!out) return E_POINTER;
    auto* copy = new (std::nothrow) GroupEnum(groups_);
    if (!copy) return E_OUTOFMEMORY;
    copy->next_ = next_;
    *out = copy;
    return S_OK;
  }

 private:
  std::vector<Account> groups_;
  std::size_t next_ = 0;
};

class GroupCollection final : public Object<IADsMembers> {
 public:
  explicit GroupCollection(std::vector<Account> groups) : groups_(std::move(groups)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IADsMembers)
      return Answer(static_cast<IADsMembers*>(this), out);
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE get_Count(LONG* out) override {
    if (!out) return E_POINTER;
    *out = static_cast<LONG>(groups_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown** out) override {
    if (!out) return E_POINTER;
    auto* items = new (std::nothrow) GroupEnum(groups_);
    *out = items;
    return items ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE get_Filter(VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Filter(VARIANT) override { return E_NOTIMPL; }

 private:
  std::vector<Account> groups_;
};

class UserObject final : public AccountObject<IADsUser> {
 public:
  using AccountObject::AccountObject;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IADs || riid == IID_IADsUser)
      return Answer(static_cast<IADsUser*>(this), out);
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE Groups(IADsMembers** out) override {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) GroupCollection(GroupsOf(account_.sid));
    return *out ? S_OK : E_OUTOFMEMORY;
  }
};

struct ParsedPath {
  std::u16string domain, name, kind;
};

// "WinNT://DOMAIN/name[,class]".
std::optional<ParsedPath> ParsePath(std::u16string_view path) {
  constexpr std::u16string_view kScheme = u"WinNT://";
  if (path.size() < kScheme.size() || !qv::text::EqualsNoCase(path.substr(0, kScheme.size()), kScheme))
    return std::nullopt;
  path.remove_prefix(kScheme.size());
  ParsedPath parsed;
  std::size_t comma = path.find(u',');
  if (comma != std::u16string_view::npos) {
    parsed.kind = qv::text::ToUpper(path.substr(comma + 1));
    path = path.substr(0, comma);
    if (parsed.kind != u"USER" && parsed.kind != u"GROUP") return std::nullopt;
  }
  std::size_t slash = path.find(u'/');
  if (slash == std::u16string_view::npos || slash == 0 || slash + 1 == path.size()) return std::nullopt;
  parsed.domain = path.substr(0, slash);
  parsed.name = path.substr(slash + 1);
  if (parsed.name.find(u'/') != std::u16string::npos) return std::nullopt;
  return parsed;
}

}  // namespace

HRESULT ADsOpenObject(LPCWSTR pathName, LPCWSTR userName, LPCWSTR password, DWORD, REFIID riid, void** ppObject) {
  if (!ppObject) return E_POINTER;
  *ppObject = nullptr;
  if (!qv::com::ThreadHasApartment()) return CO_E_NOTINITIALIZED;
  if ((userName && *userName) || (password && *password)) return E_ACCESSDENIED;
  if (!pathName) return E_ADS_BAD_PATHNAME;
  auto path = ParsePath(pathName);
  if (!path) return E_ADS_BAD_PATHNAME;
  auto account = FindAccount(path->domain, path->name);
  if (!account) return E_ADS_USER_NOT_FOUND;
  const bool isUser = account->kind == kUserKind;
  if ((path->kind == u"USER" && !isUser) || (path->kind == u"GROUP" && isUser)) return E_ADS_USER_NOT_FOUND;
  IUnknown* object = isUser ? static_cast<IUnknown*>(static_cast<IADsUser*>(new (std::nothrow) UserObject(*account)))
                            : static_cast<IUnknown*>(static_cast<IADsGroup*>(new (std::nothrow) GroupObject(*account)));
  if (!object) return E_OUTOFMEMORY;
  HRESULT hr = object->QueryInterface(riid, ppObject);
  object->Release();
  return hr;
}
