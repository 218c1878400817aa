// SPDX-License-Identifier: MIT
#pragma once

#include <openssl/evp.h>

#include <cstddef>
#include <memory>
#include <string>

namespace lattice {

// Sha256: the SHA-256 digest of bytes fed in pieces (OpenSSL's), as the
// sidecars write it: 64 lower-case hexadecimal digits.
class Sha256 {
 public:
  Sha256() : context_(EVP_MD_CTX_new(), &EVP_MD_CTX_free) { EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr); }
  void Add(const void* data, std::size_t size) { EVP_DigestUpdate(context_.get(), data, size); }
  // The digest of everything added; Add may not be called after it.
  std::string Hex() {
    if (!hex_.empty()) return hex_;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_.get(), digest, &length);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int k = 0; k < length; ++k) {
      hex += digits[digest[k] >> 4];
      hex += digits[digest[k] & 15];
    }
    return hex_ = hex;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context_;
  std::string hex_;
};

}  // namespace lattice
