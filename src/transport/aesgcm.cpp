#include "transport/aesgcm.h"

#include <openssl/evp.h>

#include <climits>
#include <memory>

namespace velloq::aesGcm {
namespace {

// Fetched once: an implicit fetch on every block takes the provider's lock.
const EVP_CIPHER* cipher()
{
    static EVP_CIPHER* const fetched = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    return fetched;
}

using Context = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

Context keyed(bool sealing, std::span<const unsigned char, keyBytes> key, std::span<const unsigned char, ivBytes> iv)
{
    Context context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context || !cipher()
        || EVP_CipherInit_ex2(context.get(), cipher(), key.data(), iv.data(), sealing ? 1 : 0, nullptr) != 1)
        return Context(nullptr, &EVP_CIPHER_CTX_free);
    return context;
}

} // namespace

void prepare()
{
    cipher();
}

bool seal(std::span<const unsigned char, keyBytes> key, std::span<const unsigned char, ivBytes> iv,
          std::span<unsigned char> data, std::span<unsigned char, tagBytes> tag)
{
    if (data.size() > INT_MAX)
        return false;
    const Context context = keyed(true, key, iv);
    int written = 0;
    int ended = 0;
    return context
           && EVP_EncryptUpdate(context.get(), data.data(), &written, data.data(), static_cast<int>(data.size())) == 1
           && EVP_EncryptFinal_ex(context.get(), data.data() + written, &ended) == 1
           && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tag.size()), tag.data()) == 1;
}

bool open(std::span<const unsigned char, keyBytes> key, std::span<const unsigned char, ivBytes> iv,
          std::span<unsigned char> data, std::span<const unsigned char, tagBytes> tag)
{
    if (data.size() > INT_MAX)
        return false;
    const Context context = keyed(false, key, iv);
    int written = 0;
    int ended = 0;
    // OpenSSL takes the expected tag through a pointer it does not write to.
    return context
           && EVP_DecryptUpdate(context.get(), data.data(), &written, data.data(), static_cast<int>(data.size())) == 1
           && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag.size()),
                                  const_cast<unsigned char*>(tag.data()))
                  == 1
           && EVP_DecryptFinal_ex(context.get(), data.data() + written, &ended) == 1;
}

} // namespace velloq::aesGcm
