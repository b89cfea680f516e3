#include "image/CSha256.h"

#include <openssl/evp.h>

#include <array>
#include <memory>

// OpenSSL's digest uses the processor's SHA instructions where it has them: several times
// faster than a portable implementation, which made hashing most of an image's load time.
std::string CSha256::Hex(const uint8_t* bytes, size_t count) {
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                          &EVP_MD_CTX_free);
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (!context || !EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) ||
        !EVP_DigestUpdate(context.get(), bytes, count) ||
        !EVP_DigestFinal_ex(context.get(), digest.data(), &length)) {
        return {};
    }
    constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        hex += kDigits[digest[i] >> 4];
        hex += kDigits[digest[i] & 0xF];
    }
    return hex;
}
