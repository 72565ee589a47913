#include "platform/kernel/environment.h"

#include <cstdlib>
#include <map>

#include "platform/kernel/machine_bound.h"
#include "platform/kernel/process.h"
#include "platform/text/case.h"
#include "platform/text/utf.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"

extern char** environ;

namespace qv::kernel {

namespace {

struct Variable {
  std::u16string name;  // as first spelled
  std::u16string value;
};

// Host variables that hold host paths; the machine always owns them.
constexpr std::u16string_view kHostOwned[] = {u"PATH", u"HOME", u"TMPDIR"};

struct EnvironmentState {
  std::map<std::u16string, Variable> variables;  // by upper-cased name

  void Initialize(machine::Machine* m) {
    if (m) {
      auto& db = m->Database();
      auto lock = db.Lock();
      auto q = db.Prepare("SELECT name, value FROM environment");
      while (q.Step()) {
        std::u16string name = text::FromUtf8(q.Text(0));
        variables[text::ToUpper(name)] = {name, text::FromUtf8(q.Text(1))};
      }
    }
    for (char** e = environ; e && *e; ++e) {
      std::string_view entry(*e);
      auto eq = entry.find('=');
      if (eq == 0 || eq == std::string_view::npos) continue;
      std::u16string name = text::FromUtf8(entry.substr(0, eq));
      std::u16string upper = text::ToUpper(name);
      if (variables.contains(upper)) continue;  // the machine's own
      bool owned = false;
      for (auto o : kHostOwned) owned |= upper == o;
      if (!owned) variables[upper] = {name, text::FromUtf8(entry.substr(eq + 1))};
    }
    // A process that acts as another account sees that account's variables.
    if (auto user = ProcessUser()) {
      for (auto& [name, value] : ProfileVariables(*user)) variables[text::ToUpper(name)] = {name, value};
    }
  }
};

MachineBound<EnvironmentState>& State() {
  static auto* state = new MachineBound<EnvironmentState>;
  return *state;
}

}  // namespace

std::optional<std::u16string> EnvironmentVariable(std::u16string_view name) {
  return State().With([&](EnvironmentState& s, auto&) -> std::optional<std::u16string> {
    auto it = s.variables.find(text::ToUpper(name));
    if (it == s.variables.end()) return std::nullopt;
    return it->second.value;
  });
}

std::vector<std::pair<std::u16string, std::u16string>> EnvironmentVariables() {
  return State().With([](EnvironmentState& s, auto&) {
    std::vector<std::pair<std::u16string, std::u16string>> all;
    all.reserve(s.variables.size());
    for (const auto& [upper, v] : s.variables) all.emplace_back(v.name, v.value);
    return all;
  });
}

bool IsHostOwnedVariable(std::u16string_view name) {
  std::u16string upper = text::ToUpper(name);
  for (auto o : kHostOwned)
    if (upper == o) return true;
  return false;
}

void ResetProcessEnvironment() { State().Reset(); }

std::vector<std::pair<std::u16string, std::u16string>> ProfileVariables(const machine::User& user) {
  const std::u16string profile = u"C:\\Users\\" + user.name;
  return {{u"USERNAME", user.name},
          {u"USERDOMAIN", user.domain},
          {u"USERPROFILE", profile},
          {u"APPDATA", profile + u"\\AppData\\Roaming"},
          {u"LOCALAPPDATA", profile + u"\\AppData\\Local"}};
}

}  // namespace qv::kernel

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
  if (!name || !*name) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  auto value = qv::kernel::EnvironmentVariable(name);
  if (!value) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  if (!buffer || size <= value->size()) return static_cast<DWORD>(value->size() + 1);
  value->copy(buffer, value->size());
  buffer[value->size()] = 0;
  SetLastError(ERROR_SUCCESS);  // an empty value answers 0 with no error
  return static_cast<DWORD>(value->size());
}

BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value) {
  std::u16string_view n = qv::text::View(name);
  if (n.empty() || n.find(u'=') != std::u16string_view::npos) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  qv::kernel::State().With([&](qv::kernel::EnvironmentState& s, auto&) {
    std::u16string upper = qv::text::ToUpper(n);
    if (!value) {
      s.variables.erase(upper);
      return;
    }
    auto [it, added] = s.variables.try_emplace(upper, qv::kernel::Variable{std::u16string(n), value});
    if (!added) it->second.value = value;
  });
  return TRUE;
}

LPWCH GetEnvironmentStringsW() {
  std::u16string block;
  for (const auto& [name, value] : qv::kernel::EnvironmentVariables()) {
    block += name;
    block += u'=';
    block += value;
    block += u'\0';
  }
  if (block.empty()) block += u'\0';
  block += u'\0';
  auto* out = static_cast<LPWCH>(std::malloc(block.size() * sizeof(WCHAR)));
  if (!out) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  block.copy(out, block.size());
  return out;
}

BOOL FreeEnvironmentStringsW(LPWCH block) {
  std::free(block);
  return TRUE;
}

DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD size) {
  if (!source) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string_view in(source);
  std::u16string out;
  std::size_t i = 0;
  while (i < in.size()) {
    if (in[i] == u'%') {
      std::size_t close = in.find(u'%', i + 1);
      if (close != std::u16string_view::npos && close > i + 1) {
        if (auto value = qv::kernel::EnvironmentVariable(in.substr(i + 1, close - i - 1))) {
          out += *value;
          i = close + 1;
          continue;
        }
        // Unknown: the text stays, and the closing '%' may open the next name.
        out += in.substr(i, close - i);
        i = close;
        continue;
      }
    }
    out += in[i++];
  }
  DWORD needed = static_cast<DWORD>(out.size() + 1);
  if (destination && size >= needed) {
    out.copy(destination, out.size());
    destination[out.size()] = 0;
  }
  return needed;
}
