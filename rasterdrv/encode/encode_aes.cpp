// AES-128-CBC encryption of page payloads through OpenSSL.
#include "encode.h"

#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <new>

// The model's factory key material; only used when the printer data has no
// value of its own (see AES_KEY_VALUE_NAME, AES_IV_VALUE_NAME).
const AesKeyDefaults g_AesKeyDefaults = {"MarbleOtterWay16", "CopperHeronGate7"};

int EncryptionAES(const uint8_t* input, size_t length, const char* keyText, const char* ivText,
                  std::vector<uint8_t>& output) {
  output.clear();
  if ((input == nullptr && length != 0) || keyText == nullptr || ivText == nullptr) return AES_ERR_ARGS;
  if (std::strlen(keyText) != AES_KEY_LEN || std::strlen(ivText) != AES_KEY_LEN) return AES_ERR_ARGS;
  if (length > static_cast<size_t>(INT32_MAX) - 32) return AES_ERR_ARGS;

  // n = (length / 16 + 1) * 16: the padding is always 1..16 bytes of value k.
  const size_t n = (length / 16 + 1) * 16;
  try {
    output.resize(n);
  } catch (const std::bad_alloc&) {
    return AES_ERR_MEMORY;
  }

  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (!ctx) {
    output.clear();
    return AES_ERR_MEMORY;
  }
  // OpenSSL's block padding is exactly the padding described above.
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char*>(keyText),
                         reinterpret_cast<const unsigned char*>(ivText)) != 1) {
    output.clear();
    return AES_ERR_ARGS;
  }
  int len1 = 0;
  int len2 = 0;
  static const uint8_t kNothing = 0;
  if (EVP_EncryptUpdate(ctx.get(), output.data(), &len1, input != nullptr ? input : &kNothing,
                        static_cast<int>(length)) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), output.data() + len1, &len2) != 1 ||
      static_cast<size_t>(len1) + static_cast<size_t>(len2) != n) {
    output.clear();
    return AES_ERR_ARGS;
  }
  return AES_OK;
}
