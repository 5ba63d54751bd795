// What sealing and opening a frame costs one core under each AEAD a node
// might use: libsodium's XSalsa20-Poly1305 (the node's cipher), its
// XChaCha20-Poly1305-IETF, its AES-256-GCM (only on a processor with AES-NI,
// where libsodium offers it at all) and the node's own AES-256-GCM over
// OpenSSL (aesGcm, the newest framing's), which runs on any processor, in
// software where there is no AES-NI. Each seals and opens blocks of the node's frame size,
// one after the other on one thread, for about a second of that thread's
// processor time each, and prints MB/s (10^6 bytes) of data a second of
// processor time, which a busy machine changes less than a second of the
// clock. The run prints the load average beside it.
//
//   cipher_bench [block bytes, default 128000]
#include <sodium.h>

#include "transport/aesgcm.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

struct Aead {
    const char* name;
    std::size_t overhead;
    // Seals data into out (data.size() + overhead bytes) under nonce.
    std::function<void(Bytes& out, const Bytes& data, const Bytes& nonce)> seal;
    // Opens sealed into data; false when it does not open.
    std::function<bool(Bytes& data, const Bytes& sealed, const Bytes& nonce)> open;
};

// This thread's processor time, in seconds.
double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// MB/s of data through step, run again and again for about a second of
// processor time.
double rate(std::size_t bytes, const std::function<void()>& step)
{
    for (int warm = 0; warm < 16; ++warm)
        step();
    const double start = threadSeconds();
    std::size_t rounds = 0;
    double seconds = 0;
    while (seconds < 1.0) {
        for (int i = 0; i < 64; ++i)
            step();
        rounds += 64;
        seconds = threadSeconds() - start;
    }
    return static_cast<double>(rounds * bytes) / seconds / 1e6;
}

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// The node's own AES-256-GCM (aesGcm), as its newest framing seals with it:
// a context keyed for each block, in place.
Aead nodeGcm(const Bytes& key)
{
    return {"OpenSSL AES-256-GCM (aesGcm, in place after a copy)", velloq::aesGcm::tagBytes,
            [key](Bytes& out, const Bytes& data, const Bytes& nonce) {
                std::copy(data.begin(), data.end(), out.begin() + velloq::aesGcm::tagBytes);
                velloq::aesGcm::seal(
                    std::span<const unsigned char, velloq::aesGcm::keyBytes>(key.data(), velloq::aesGcm::keyBytes),
                    std::span<const unsigned char, velloq::aesGcm::ivBytes>(nonce.data(), velloq::aesGcm::ivBytes),
                    std::span(out).subspan(velloq::aesGcm::tagBytes),
                    std::span<unsigned char, velloq::aesGcm::tagBytes>(out.data(), velloq::aesGcm::tagBytes));
            },
            [key](Bytes& data, const Bytes& sealed, const Bytes& nonce) {
                Bytes work(sealed);
                const bool opened = velloq::aesGcm::open(
                    std::span<const unsigned char, velloq::aesGcm::keyBytes>(key.data(), velloq::aesGcm::keyBytes),
                    std::span<const unsigned char, velloq::aesGcm::ivBytes>(nonce.data(), velloq::aesGcm::ivBytes),
                    std::span(work).subspan(velloq::aesGcm::tagBytes),
                    std::span<const unsigned char, velloq::aesGcm::tagBytes>(work.data(), velloq::aesGcm::tagBytes));
                std::copy(work.begin() + velloq::aesGcm::tagBytes, work.end(), data.begin());
                return opened;
            }};
}

} // namespace

int main(int argc, char** argv)
{
    if (sodium_init() < 0)
        return 1;
    const std::size_t blockBytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 128000;
    Bytes key(32);
    randombytes_buf(key.data(), key.size());
    Bytes data(blockBytes);
    randombytes_buf(data.data(), data.size());

    std::vector<Aead> aeads;
    aeads.push_back({"libsodium XSalsa20-Poly1305 (secretbox, the node's)", crypto_secretbox_MACBYTES,
                     [&](Bytes& out, const Bytes& in, const Bytes& nonce) {
                         crypto_secretbox_easy(out.data(), in.data(), in.size(), nonce.data(), key.data());
                     },
                     [&](Bytes& plain, const Bytes& sealed, const Bytes& nonce) {
                         return crypto_secretbox_open_easy(plain.data(), sealed.data(), sealed.size(), nonce.data(),
                                                           key.data())
                                == 0;
                     }});
    aeads.push_back({"libsodium XChaCha20-Poly1305-IETF", crypto_aead_xchacha20poly1305_ietf_ABYTES,
                     [&](Bytes& out, const Bytes& in, const Bytes& nonce) {
                         crypto_aead_xchacha20poly1305_ietf_encrypt(out.data(), nullptr, in.data(), in.size(), nullptr,
                                                                    0, nullptr, nonce.data(), key.data());
                     },
                     [&](Bytes& plain, const Bytes& sealed, const Bytes& nonce) {
                         return crypto_aead_xchacha20poly1305_ietf_decrypt(plain.data(), nullptr, nullptr,
                                                                           sealed.data(), sealed.size(), nullptr, 0,
                                                                           nonce.data(), key.data())
                                == 0;
                     }});
    const bool aesni = crypto_aead_aes256gcm_is_available() != 0;
    if (aesni)
        aeads.push_back({"libsodium AES-256-GCM", crypto_aead_aes256gcm_ABYTES,
                         [&](Bytes& out, const Bytes& in, const Bytes& nonce) {
                             crypto_aead_aes256gcm_encrypt(out.data(), nullptr, in.data(), in.size(), nullptr, 0,
                                                           nullptr, nonce.data(), key.data());
                         },
                         [&](Bytes& plain, const Bytes& sealed, const Bytes& nonce) {
                             return crypto_aead_aes256gcm_decrypt(plain.data(), nullptr, nullptr, sealed.data(),
                                                                  sealed.size(), nullptr, 0, nonce.data(), key.data())
                                    == 0;
                         }});
    aeads.push_back(nodeGcm(key));

    std::printf("block %zu bytes; AES-NI for libsodium: %s; load average before: %s\n", blockBytes,
                aesni ? "yes" : "no", loadAverage().c_str());
    std::printf("%-55s %10s %10s\n", "cipher", "seal MB/s", "open MB/s");
    for (const Aead& aead : aeads) {
        // Each nonce size the AEADs take fits in 24 bytes; a fixed one is
        // enough for a measure.
        Bytes nonce(24);
        randombytes_buf(nonce.data(), nonce.size());
        Bytes sealed(blockBytes + aead.overhead);
        Bytes opened(blockBytes);
        const double sealing = rate(blockBytes, [&] { aead.seal(sealed, data, nonce); });
        aead.seal(sealed, data, nonce);
        const double opening = rate(blockBytes, [&] {
            if (!aead.open(opened, sealed, nonce))
                throw std::runtime_error(std::string(aead.name) + ": a sealed block did not open");
        });
        if (opened != data)
            throw std::runtime_error(std::string(aead.name) + ": the block opened to other bytes");
        std::printf("%-55s %10.0f %10.0f\n", aead.name, sealing, opening);
    }
    std::printf("load average after: %s\n", loadAverage().c_str());
    return 0;
}
