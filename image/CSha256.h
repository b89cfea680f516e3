#pragma once

#include <openssl/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// The SHA-256 digest of an image, whole or given piece by piece: the pieces' sizes do not
// change it.
class CSha256 {
public:
    CSha256();
    ~CSha256();
    CSha256(const CSha256&) = delete;
    CSha256& operator=(const CSha256&) = delete;

    // The next bytes of the image.
    void Add(const uint8_t* bytes, size_t count);
    // 64 lowercase hexadecimal digits; empty when the digest could not be made (no memory).
    // Called once, after the last Add.
    std::string Finish();

    static std::string Hex(const uint8_t* bytes, size_t count);

private:
    struct FreeContext {
        void operator()(EVP_MD_CTX* context) const;
    };

    std::unique_ptr<EVP_MD_CTX, FreeContext> m_context;
    bool m_bFailed = false;
};
