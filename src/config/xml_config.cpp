#include "config/xml_config.h"

#include <cstdint>
#include <string>

#include "config/block.h"
#include "device/printer_identity.h"
#include "platform/win/errors.h"
#include "platform/com/com.h"
#include "platform/kernel/file.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/locale.h"
#include "platform/kernel/process.h"
#include "platform/text/case.h"
#include "platform/text/codepage.h"
#include "platform/text/utf.h"
#include "platform/text/wide.h"
#include "support/com_init.h"

namespace qv::config {
namespace {

constexpr int kFeatureList = 1;  // the one list the queries read
constexpr int kMacroList = 3;
constexpr int kJapan = 81;

// The element's text as the DOM gives it: all text below it, without the blanks at either end.
std::u16string TextOf(pugi::xml_node node) {
  std::string text;
  // Walked without recursion: a deep document must not exhaust the stack.
  for (pugi::xml_node n = node.first_child(); n;) {
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) text += n.value();
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n != node && !n.next_sibling()) n = n.parent();
    if (n == node) break;
    n = n.next_sibling();
  }
  std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  std::size_t last = text.find_last_not_of(" \t\r\n");
  return qv::text::FromUtf8(std::string_view(text).substr(first, last - first + 1));
}

bool EqualsNoCase(const std::u16string& a, const WCHAR* b) { return qv::text::EqualsNoCase(a, qv::text::View(b)); }

// Element names go into a selection path, so only plain names are taken.
bool IsPlainName(const char* name) {
  if (!name || !*name) return false;
  for (const char* p = name; *p; ++p) {
    char c = *p;
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (p != name && c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

WCHAR* CopyText(const std::u16string& text) {
  WCHAR* copy = AllocateText(text.size() + 1);
  if (copy) text.copy(copy, text.size());
  return copy;
}

void ToUpperInPlace(WCHAR* text) {
  for (; text && *text; ++text) *text = qv::text::ToUpper(*text);
}

// The file's bytes, or empty when it cannot be read whole.
std::string ReadWholeFile(const WCHAR* path) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string bytes;
  DWORD high = 0;
  DWORD size = GetFileSize(file, &high);
  if (size != INVALID_FILE_SIZE && high == 0 && size > 0 && size < kMaxBlockBytes) {
    bytes.assign(size, '\0');
    DWORD read = 0;
    if (!ReadFile(file, bytes.data(), size, &read, nullptr) || read < size) bytes.clear();
  }
  CloseHandle(file);
  return bytes;
}

}  // namespace

void FreeXmlItems(XmlItem** items, int count) {
  if (!items) return;
  for (int i = 0; i < count; ++i) {
    XmlItem* item = items[i];
    if (!item) continue;
    FreeBlock(item->name);
    FreeBlock(item->defaultValue);
    for (LONG k = 0; k < item->optionCount; ++k) {
      FreeBlock(item->optionNames[k]);
      FreeBlock(item->optionValues[k]);
    }
    FreeBlock(item->optionNames);
    FreeBlock(item->optionValues);
    FreeBlock(item);
  }
  FreeBlock(items);
}

CQVXmlParserCommon::CQVXmlParserCommon(const WCHAR* filePath) {
  COMWrapper* wrapper = GetCOMInitSingleton().GetThreadWrapper(GetCurrentThreadId());
  HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  PushInit(wrapper, hr);
  comInitialised_ = hr == S_OK || hr == S_FALSE;
  if (filePath) filePath_ = CopyText(std::u16string(qv::text::View(filePath)));
  try {
    Load();
  } catch (...) {  // the parser or a selection ran out of memory
    loaded_ = 0;
  }
}

CQVXmlParserCommon::~CQVXmlParserCommon() {
  FreeBlock(filePath_);
  filePath_ = nullptr;
  PopInit(GetCOMInitSingleton().GetThreadWrapper(GetCurrentThreadId()));
  comInitialised_ = 0;
  loaded_ = 0;
}

void CQVXmlParserCommon::Load() {
  if (!filePath_) return;
  std::string bytes = ReadWholeFile(filePath_);
  if (bytes.empty()) return;
  int units = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (units <= 0) return;
  std::u16string wide(static_cast<std::size_t>(units), u'\0');
  if (MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, bytes.data(), static_cast<int>(bytes.size()), wide.data(), units) <= 0)
    return;
  bytes.clear();
  pugi::xml_parse_result parsed =
      document_.load_buffer(wide.data(), wide.size() * sizeof(char16_t), pugi::parse_default, pugi::encoding_utf16_le);
  if (!parsed) return;
  // A document has exactly one document element.
  int elements = 0;
  for (pugi::xml_node n : document_.children())
    if (n.type() == pugi::node_element) ++elements;
  if (elements != 1) return;
  loaded_ = 1;
  component_ = document_.select_node("device/software/component[name = 'Tarvel']").node();
  if (!component_ || !SelectLists()) loaded_ = 0;
}

bool CQVXmlParserCommon::SelectLists() {
  auto select = [&](int index, const char* path, bool mandatory) {
    try {
      lists_[index] = document_.select_nodes(path);
      // A path that steps from several nodes (nested "helper" elements) leaves its result
      // unsorted; the walks over a list rely on document order.
      lists_[index].sort();
      return true;
    } catch (const pugi::xpath_exception&) {
      return !mandatory;
    }
  };
  auto exists = [&](const char* path) { return static_cast<bool>(document_.select_node(path)); };
  int country = GetCountryCode();

  select(0, "//helper/events/event", false);
  if (!select(kFeatureList, "//helper/features/feature", true)) return false;
  if (exists("//helper/ColorQuality/ColorOption")) select(2, "//helper/ColorQuality/ColorOption", false);
  if (!select(kMacroList, "//helper/macros/macro", true)) return false;
  if (!exists("//helper/presets/preset")) {
    const char* presets = country == kJapan ? "//helper/presets/presetjapanese" : "//helper/presets/presetenglish";
    select(4, exists(presets) ? presets : "//helper/presets/presetenglish", false);
  }
  select(5, "//helper/JobUIEventInfo/JobUIEvent", false);
  select(6, "//helper/hybrid_setting/hybrid", false);
  select(7, "//helper/Proxy_Dll", false);
  select(8, "//helper/Band_Size/option", false);
  select(9, "//helper/Command_Callback/Callback", false);
  select(10, "//helper/Command_Store/Command", false);
  select(11, "//helper/BorderlessSettings/Borderless", false);
  select(12, "//helper/MarginValues/Margin", false);
  for (int i = 13; i <= 15; ++i) select(i, "//helper/macros/macro", false);
  select(16, "//helper/DocUISettings/DocSetting", false);
  select(17, "//helper/PapersizeSetting/Paperoption", false);
  select(18, "//helper/PmlOIDs/pmldata", false);
  const char* device =
      country == kJapan ? "//helper/DeviceSettings/japanesesetting" : "//helper/DeviceSettings/englishsetting";
  if (exists(device)) select(19, device, false);
  select(20, "//helper/ICDRollSheetData", false);
  select(21, "//helper/ICDDeviceSetting/RollWidth", false);
  select(22, "//helper/ICDDeviceSetting/RollType", false);
  select(23, "//helper/ICDRollWidth/RollWidth", false);
  select(24, "//helper/EnableEMFSpool/EMFOption", false);
  select(25, "//helper/groups/group", false);
  return true;
}

int CQVXmlParserCommon::GetCountryCode() {
  WCHAR text[16] = {};
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, text, 16) <= 0) return 1;
  int code = 0;
  for (const WCHAR* p = text; *p >= u'0' && *p <= u'9' && code < 100000; ++p) code = code * 10 + (*p - u'0');
  return code;
}

pugi::xml_node CQVXmlParserCommon::FindFeature(const WCHAR* name) const {
  for (const pugi::xpath_node& entry : lists_[kFeatureList]) {
    pugi::xml_node feature = entry.node();
    if (!feature) continue;
    pugi::xml_node nameElement = feature.child("name");
    std::u16string text = nameElement ? TextOf(nameElement) : std::u16string();
    // A feature without a readable name ends the walk.
    if (text.empty()) return {};
    if (EqualsNoCase(text, name)) return feature;
  }
  return {};
}

bool CQVXmlParserCommon::FindChildByName(pugi::xml_node node, const char* element, const WCHAR* name,
                                         pugi::xml_node* out) const {
  if (!out) return false;
  *out = pugi::xml_node();
  if (!node || !IsPlainName(element)) return false;
  if (!name) {
    *out = node.child(element);
    return true;
  }
  try {
    std::string path = std::string(element) + "//name";
    for (const pugi::xpath_node& found : node.select_nodes(path.c_str())) {
      std::u16string text = TextOf(found.node());
      if (!text.empty() && EqualsNoCase(text, name)) {
        *out = found.node().parent();
        return true;
      }
    }
    return true;
  } catch (const pugi::xpath_exception&) {
    return false;
  }
}

bool CQVXmlParserCommon::QueryMargins(const WCHAR* pageSize, WCHAR** out) {
  if (!out) return false;
  *out = nullptr;
  // Without a page size FindChildByName would answer the first case, whatever its name.
  if (!pageSize || lists_[kFeatureList].empty()) return false;
  pugi::xml_node feature = FindFeature(u"QV_Emulate_Margins");
  pugi::xml_node dimensions, answer;
  if (!feature || !FindChildByName(feature, "switch", u"Paper_Dimensions", &dimensions) || !dimensions) return false;
  bool found = FindChildByName(dimensions, "case", pageSize, &answer) && answer;
  if (!found && (!FindChildByName(dimensions, "case_default", nullptr, &answer) || !answer)) return false;
  std::u16string data = TextOf(answer.child("data"));
  if (data.empty()) return false;
  *out = CopyText(data);
  return *out != nullptr;
}

pugi::xml_node CQVXmlParserCommon::FindModelGroup(const WCHAR* featureName, WCHAR* model) const {
  if (lists_[kFeatureList].empty() || !featureName || !model) return {};
  ToUpperInPlace(model);
  std::u16string upperModel(qv::text::View(model));
  std::u16string hashInput = upperModel;
  auto hash = qv::device::HashModelName(hashInput);
  if (!hash) return {};
  pugi::xml_node feature = FindFeature(featureName);
  if (!feature) return {};
  std::u16string upperHash = qv::text::ToUpper(*hash);
  for (pugi::xml_node group : feature.children("prn_grp")) {
    WCHAR* models = nullptr;
    if (!GetAttribute(group, "models", &models)) continue;
    ToUpperInPlace(models);
    std::u16string_view list(models);
    bool matches = list.find(upperModel) != std::u16string_view::npos || list.find(upperHash) != std::u16string_view::npos;
    FreeBlock(models);
    if (matches) return group;
  }
  return {};
}

bool CQVXmlParserCommon::QueryItems(const WCHAR* feature, WCHAR* model, XmlItem*** items, int* count) {
  pugi::xml_node group = FindModelGroup(feature, model);
  if (!group) return false;
  if (!items || !count) return true;
  std::size_t n = 0;
  for (pugi::xml_node fname = group.child("fname"); fname; fname = fname.next_sibling("fname")) ++n;
  if (n == 0 || n > static_cast<std::size_t>(INT32_MAX)) return false;
  auto** array = reinterpret_cast<XmlItem**>(AllocateBlock(n * sizeof(XmlItem*)));
  if (!array) return false;
  std::size_t i = 0;
  for (pugi::xml_node fname = group.child("fname"); fname && i < n; fname = fname.next_sibling("fname"), ++i) {
    auto* record = reinterpret_cast<XmlItem*>(AllocateBlock(sizeof(XmlItem)));
    if (!record) break;  // the remaining entries stay empty
    ReadItem(fname, *record);
    array[i] = record;
  }
  *items = array;
  *count = static_cast<int>(n);
  return true;
}

void CQVXmlParserCommon::ReadItem(pugi::xml_node fname, XmlItem& record) {
  GetAttribute(fname, "name", &record.name);
  GetAttribute(fname, "default", &record.defaultValue);
  std::size_t n = 0;
  for (pugi::xml_node option = fname.child("option"); option; option = option.next_sibling("option")) ++n;
  record.optionNames = reinterpret_cast<WCHAR**>(AllocateBlock(n * sizeof(WCHAR*)));
  record.optionValues = reinterpret_cast<WCHAR**>(AllocateBlock(n * sizeof(WCHAR*)));
  if (!record.optionNames || !record.optionValues || n > static_cast<std::size_t>(INT32_MAX)) {
    FreeBlock(record.optionNames);
    FreeBlock(record.optionValues);
    record.optionNames = record.optionValues = nullptr;
    record.optionCount = 0;
    return;
  }
  record.optionCount = static_cast<LONG>(n);
  pugi::xml_node option = fname.child("option");
  for (LONG i = 0; i < record.optionCount && option; ++i, option = option.next_sibling("option")) {
    GetAttribute(option, "name", &record.optionNames[i]);
    GetAttribute(option, "value", &record.optionValues[i]);
  }
}

int CQVXmlParserCommon::GetAttribute(pugi::xml_node node, const char* attribute, WCHAR** out) {
  if (!out) return 0;
  *out = nullptr;
  pugi::xml_attribute found = node.attribute(attribute);
  if (!found) return 0;
  std::u16string text = qv::text::FromUtf8(found.value());
  *out = CopyText(text);
  return *out ? static_cast<int>(text.size()) + 1 : 0;
}

}  // namespace qv::config
