#include "transport/aesgcm.h"

#include "platform/exceptions.h"

#include <dlfcn.h>
#include <openssl/evp.h>
#include <openssl/opensslv.h>

#include <climits>
#include <memory>
#include <optional>
#include <string>

namespace velloq::aesGcm {
namespace {

#define VELLOQ_TEXT(value) #value
#define VELLOQ_LIBCRYPTO(version) "libcrypto.so." VELLOQ_TEXT(version)
// The library of the OpenSSL whose headers this is built against.
constexpr const char* libcryptoName = VELLOQ_LIBCRYPTO(OPENSSL_SHLIB_VERSION);
#undef VELLOQ_LIBCRYPTO
#undef VELLOQ_TEXT

// OpenSSL's libcrypto is opened on first use rather than linked: linked,
// its relocations and start-up cost every node some 1.5 MiB, the nodes of a
// network without a password included, which never seal a block with it.
// The calls are declared by OpenSSL's own headers, so they are checked as
// linked calls would be.
struct Libcrypto {
    decltype(&EVP_CIPHER_CTX_new) contextNew;
    decltype(&EVP_CIPHER_CTX_free) contextFree;
    decltype(&EVP_CipherInit_ex2) init;
    decltype(&EVP_EncryptUpdate) encryptUpdate;
    decltype(&EVP_EncryptFinal_ex) encryptFinal;
    decltype(&EVP_DecryptUpdate) decryptUpdate;
    decltype(&EVP_DecryptFinal_ex) decryptFinal;
    decltype(&EVP_CIPHER_CTX_ctrl) control;
    // Fetched once: an implicit fetch on every block takes the provider's
    // lock.
    const EVP_CIPHER* cipher;
};

// The library, or why it could not be loaded.
struct Loaded {
    std::optional<Libcrypto> calls;
    std::string failure;
};

// What the dynamic loader last said went wrong; it may have said nothing.
std::string loaderFailure()
{
    const char* said = dlerror();
    return said ? said : "the dynamic loader gives no reason";
}

template <typename Call> bool resolve(void* library, const char* name, Call& call)
{
    call = reinterpret_cast<Call>(dlsym(library, name));
    return call != nullptr;
}

Loaded load()
{
    // Never closed: the cipher lives as long as the process.
    void* const library = dlopen(libcryptoName, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return {std::nullopt, loaderFailure()};
    Libcrypto calls{};
    decltype(&EVP_CIPHER_fetch) fetch = nullptr;
    if (!resolve(library, "EVP_CIPHER_fetch", fetch) || !resolve(library, "EVP_CIPHER_CTX_new", calls.contextNew)
        || !resolve(library, "EVP_CIPHER_CTX_free", calls.contextFree)
        || !resolve(library, "EVP_CipherInit_ex2", calls.init)
        || !resolve(library, "EVP_EncryptUpdate", calls.encryptUpdate)
        || !resolve(library, "EVP_EncryptFinal_ex", calls.encryptFinal)
        || !resolve(library, "EVP_DecryptUpdate", calls.decryptUpdate)
        || !resolve(library, "EVP_DecryptFinal_ex", calls.decryptFinal)
        || !resolve(library, "EVP_CIPHER_CTX_ctrl", calls.control))
        return {std::nullopt, loaderFailure()};
    // The fetch also starts OpenSSL, reading the system's configuration, on
    // the thread that loads the library: started by a worker's first block
    // instead, it would keep that thread's error state until the thread
    // ends.
    calls.cipher = fetch(nullptr, "AES-256-GCM", nullptr);
    if (!calls.cipher)
        return {std::nullopt, "it offers no AES-256-GCM"};
    return {calls, {}};
}

const Loaded& loaded()
{
    static const Loaded once = load();
    return once;
}

const Libcrypto* libcrypto()
{
    const Loaded& library = loaded();
    return library.calls ? &*library.calls : nullptr;
}

using Context = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

Context keyed(const Libcrypto& calls, bool sealing, std::span<const unsigned char, keyBytes> key,
              std::span<const unsigned char, ivBytes> iv)
{
    Context context(calls.contextNew(), calls.contextFree);
    if (!context || calls.init(context.get(), calls.cipher, key.data(), iv.data(), sealing ? 1 : 0, nullptr) != 1)
        return Context(nullptr, calls.contextFree);
    return context;
}

} // namespace

void prepare()
{
    if (const Loaded& library = loaded(); !library.calls)
        throw RuntimeException(std::string("cannot load AES-256-GCM from OpenSSL's ") + libcryptoName + ": "
                               + library.failure);
}

bool seal(std::span<const unsigned char, keyBytes> key, std::span<const unsigned char, ivBytes> iv,
          std::span<unsigned char> data, std::span<unsigned char, tagBytes> tag)
{
    const Libcrypto* calls = libcrypto();
    if (!calls || data.size() > INT_MAX)
        return false;
    const Context context = keyed(*calls, true, key, iv);
    int written = 0;
    int ended = 0;
    return context
           && calls->encryptUpdate(context.get(), data.data(), &written, data.data(), static_cast<int>(data.size()))
                  == 1
           && calls->encryptFinal(context.get(), data.data() + written, &ended) == 1
           && calls->control(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tag.size()), tag.data()) == 1;
}

bool open(std::span<const unsigned char, keyBytes> key, std::span<const unsigned char, ivBytes> iv,
          std::span<unsigned char> data, std::span<const unsigned char, tagBytes> tag)
{
    const Libcrypto* calls = libcrypto();
    if (!calls || data.size() > INT_MAX)
        return false;
    const Context context = keyed(*calls, false, key, iv);
    int written = 0;
    int ended = 0;
    // OpenSSL takes the expected tag through a pointer it does not write to.
    return context
           && calls->decryptUpdate(context.get(), data.data(), &written, data.data(), static_cast<int>(data.size()))
                  == 1
           && calls->control(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag.size()),
                             const_cast<unsigned char*>(tag.data()))
                  == 1
           && calls->decryptFinal(context.get(), data.data() + written, &ended) == 1;
}

} // namespace velloq::aesGcm
