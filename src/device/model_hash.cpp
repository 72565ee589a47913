// The model-name hash that the XML configuration's model lists are made with.
#include <cstdio>
#include <vector>

#include "device/device_config.h"
#include "device/printer_identity.h"
#include "device/text_util.h"
#include "platform/crypto/wincrypt.h"
#include "platform/text/codepage.h"

namespace qv::device {

namespace {

// The MD5 of the bytes through the platform's provider (a verify-only context).
std::optional<std::vector<BYTE>> Md5(const std::vector<BYTE>& bytes) {
  HCRYPTPROV provider = 0;
  if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) return std::nullopt;
  std::optional<std::vector<BYTE>> digest;
  HCRYPTHASH hash = 0;
  if (CryptCreateHash(provider, CALG_MD5, 0, 0, &hash)) {
    std::vector<BYTE> value(16);
    DWORD size = 16;
    if (CryptHashData(hash, bytes.data(), static_cast<DWORD>(bytes.size()), 0) &&
        CryptGetHashParam(hash, HP_HASHVAL, value.data(), &size, 0) && size == 16)
      digest = std::move(value);
    CryptDestroyHash(hash);
  }
  CryptReleaseContext(provider, 0);
  return digest;
}

}  // namespace

std::optional<std::u16string> HashModelName(std::u16string& model) {
  model = Upper(model);
  if (Contains(model, u"DEFAULT")) return model;
  std::vector<BYTE> bytes(kModelHashPrefix, kModelHashPrefix + 3);
  if (!model.empty()) {
    const int length = WideCharToMultiByte(CP_ACP, 0, model.c_str(), static_cast<int>(model.size()), nullptr, 0,
                                           nullptr, nullptr);
    if (length <= 0) return std::nullopt;
    std::vector<char> ansi(static_cast<std::size_t>(length));
    if (WideCharToMultiByte(CP_ACP, 0, model.c_str(), static_cast<int>(model.size()), ansi.data(), length, nullptr,
                            nullptr) != length)
      return std::nullopt;
    bytes.insert(bytes.end(), ansi.begin(), ansi.end());
  }
  bytes.insert(bytes.end(), kModelHashSuffix, kModelHashSuffix + 3);
  bytes.push_back(0);
  auto digest = Md5(bytes);
  if (!digest) return std::nullopt;
  std::u16string text;
  char pair[3];
  for (BYTE b : *digest) {
    std::snprintf(pair, sizeof pair, "%02x", b);
    text += static_cast<char16_t>(pair[0]);
    text += static_cast<char16_t>(pair[1]);
  }
  return text;
}

}  // namespace qv::device
