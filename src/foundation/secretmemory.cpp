#include "foundation/secretmemory.h"

#include "platform/exceptions.h"

#include <sodium.h>

namespace velloq {

secretBytes::secretBytes(std::size_t size)
    : bytes_(nullptr)
    , size_(size)
{
    if (sodium_init() < 0)
        throw RuntimeException("cannot start libsodium");
    bytes_ = static_cast<unsigned char*>(sodium_malloc(size));
    if (!bytes_)
        throw RuntimeException("cannot have " + std::to_string(size) + " bytes of guarded memory for a secret");
}

secretBytes::~secretBytes()
{
    // Wipes the bytes, whatever their protection, and gives the pages back.
    sodium_free(bytes_);
}

void secretBytes::seal()
{
    sodium_mprotect_readonly(bytes_);
}

void wipeText(std::string& text)
{
    // The whole buffer: a text shortened before keeps old bytes past its
    // end. Growing within the capacity moves nothing.
    text.resize(text.capacity());
    sodium_memzero(text.data(), text.size());
    text.clear();
}

} // namespace velloq
