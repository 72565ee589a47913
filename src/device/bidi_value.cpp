// Object identifiers and the decoding of the device's answers.
#include <cstdio>
#include <cstring>
#include <new>

#include "device/bidi_settings_helper.h"
#include "device/device_query_table.h"
#include "platform/win/errors.h"
#include "support/tarvel_exception.h"

namespace qv::device {

namespace {

std::u16string Widen(const BYTE* bytes, DWORD count) {
  std::u16string text;
  for (DWORD i = 0; i < count && bytes[i]; ++i) text += static_cast<char16_t>(bytes[i]);
  return text;
}

void PutText(RequestNode* node, const std::u16string& text, DWORD byteSize) {
  node->value.reset(new BYTE[byteSize]());
  std::memcpy(node->value.get(), text.c_str(), text.size() * sizeof(char16_t));
  node->valueLength = byteSize;
  node->valueType = kValueText;
}

void PutBytes(RequestNode* node, const BYTE* data, DWORD length, DWORD blockSize, BYTE type) {
  node->value.reset(new BYTE[blockSize ? blockSize : 1]());
  std::memcpy(node->value.get(), data, length);
  node->valueLength = blockSize;
  node->valueType = type;
}

}  // namespace

std::u16string CTarvelBidiSettingsHelper::FormatObjectId(const BYTE* components, DWORD count) {
  if (!components) ThrowTarvelException(ERROR_NOT_ENOUGH_MEMORY, "FormatObjectId", __FILE__, __LINE__);
  std::u16string text;
  char part[8];
  for (DWORD i = 0; i < count && text.size() < 252; ++i) {
    std::snprintf(part, sizeof part, "%hu", static_cast<unsigned short>(components[i]));
    for (const char* c = part; *c; ++c) text += static_cast<char16_t>(*c);
    if (i + 1 < count) text += u'.';
  }
  return text;
}

std::optional<std::u16string> CTarvelBidiSettingsHelper::GetObjectIdText(const CTarvelString& key) {
  if (key.WideText().empty()) ThrowTarvelException(ERROR_INVALID_DATA, "GetObjectIdText", __FILE__, __LINE__);
  for (DWORD i = 0; i < keyLimit_ && i < kDeviceQueryTable.size(); ++i) {
    const auto& row = kDeviceQueryTable[i];
    if (CTarvelString(row.key).Equals(key)) return FormatObjectId(row.components, std::min<DWORD>(row.count, 24));
  }
  return std::nullopt;
}

bool CTarvelBidiSettingsHelper::IsPrintableBytes(const BYTE* bytes, DWORD count) {
  if (!bytes) ThrowTarvelException(ERROR_INVALID_DATA, "IsPrintableBytes", __FILE__, __LINE__);
  for (DWORD i = 0; i < count; ++i) {
    if (bytes[i] == 0 && i + 1 == count) return true;
    if (bytes[i] < 0x20 || bytes[i] > 0x7E) return false;
  }
  return true;
}

DWORD CTarvelBidiSettingsHelper::TextByteSize(const std::u16string& text) {
  return static_cast<DWORD>((text.size() + 1) * 2);
}

void CTarvelBidiSettingsHelper::StoreValue(const BYTE* data, DWORD length, BYTE type, RequestNode* node) {
  if (!node || !data) ThrowTarvelException(ERROR_INVALID_DATA, "StoreValue", __FILE__, __LINE__);
  if (node->key.WideText() == u"DEVICE_ID") {
    PutBytes(node, data, length, length + 1, kValueBytes);
    return;
  }
  switch (type) {
    case 0:
    case 4:
    case 5: {
      std::u16string text;
      if (length == 0) {
        // An empty text.
      } else if (length >= 2 && data[0] == 0x01 && (data[1] == 0x15 || data[1] == 0x0B) &&
                 IsPrintableBytes(data + 2, length - 2)) {
        text = Widen(data + 2, length - 2);
      } else if (length >= 2 && data[0] == 0x02 && data[1] == 0x4E) {
        // UTF-16 after the prefix; its last unit gives way to the terminator.
        const DWORD units = (length - 2) / 2;
        for (DWORD i = 0; i + 1 < units; ++i) {
          const char16_t c = static_cast<char16_t>(data[2 + 2 * i] | (data[3 + 2 * i] << 8));
          if (c == 0) break;
          text += c;
        }
      } else if (length >= 2 && data[0] == 0xFD && data[1] == 0xE8 && IsPrintableBytes(data + 2, length - 2)) {
        text = Widen(data + 2, length - 2);
      } else if (IsPrintableBytes(data, length)) {
        text = Widen(data, length);
      } else {
        PutBytes(node, data, length, length, kValueBytes);
        return;
      }
      PutText(node, text, TextByteSize(text));
      return;
    }
    case 1:
    case 2:
    case 8:
      if (length == 4) PutBytes(node, data, 4, 4, kValueNumber);
      return;
    default:
      node->value.reset();
      node->valueLength = 0;
      node->valueType = kValueNone;
      return;
  }
}

}  // namespace qv::device
