#include "image/CSha256.h"

#include <openssl/evp.h>

#include <array>

// OpenSSL's digest uses the processor's SHA instructions where it has them: several times
// faster than a portable implementation, which made hashing most of an image's load time.
CSha256::CSha256() : m_context(EVP_MD_CTX_new()) {
    m_bFailed = !m_context || !EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr);
}

CSha256::~CSha256() = default;

void CSha256::FreeContext::operator()(EVP_MD_CTX* context) const {
    EVP_MD_CTX_free(context);
}

void CSha256::Add(const uint8_t* bytes, size_t count) {
    m_bFailed = m_bFailed || !EVP_DigestUpdate(m_context.get(), bytes, count);
}

std::string CSha256::Finish() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (m_bFailed || !EVP_DigestFinal_ex(m_context.get(), digest.data(), &length)) {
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

std::string CSha256::Hex(const uint8_t* bytes, size_t count) {
    CSha256 digest;
    digest.Add(bytes, count);
    return digest.Finish();
}
