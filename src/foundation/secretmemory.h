#pragma once
// Secrets in memory: the network key lies where a core dump or a dump taken
// of the running process (gcore) does not reach, and a copy of the network
// password is overwritten once it has served, before its memory is freed.
#include <cstddef>
#include <string>

namespace velloq {

// Bytes of a secret in libsodium's guarded allocation: left out of core
// dumps (MADV_DONTDUMP), kept out of swap where the system lets the process
// lock memory, between guard pages. Writable until sealed and read-only
// afterwards, so that threads may read it at once; wiped when it goes.
class secretBytes {
public:
    // Throws RuntimeException when no such memory can be had.
    explicit secretBytes(std::size_t size);
    ~secretBytes();
    secretBytes(const secretBytes&) = delete;
    secretBytes& operator=(const secretBytes&) = delete;

    // Writable until seal.
    unsigned char* data() { return bytes_; }
    const unsigned char* data() const { return bytes_; }
    std::size_t size() const { return size_; }
    // Read-only from now on.
    void seal();

private:
    unsigned char* bytes_;
    std::size_t size_;
};

// Overwrites every byte that text holds, its spare room too, and empties it.
void wipeText(std::string& text);

} // namespace velloq
