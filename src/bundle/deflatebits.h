#pragma once
// Deflate blocks written bit by bit, least significant bit first as deflate
// packs them: the empty blocks that end a stream at an exact length
// (deflatepadding.h), and any other block a caller spells out.
#include <string>
#include <utility>

namespace velloq {

class deflateBitWriter {
public:
    void put(unsigned value, int bits)
    {
        for (int i = 0; i < bits; ++i) {
            if (used_ == 0)
                bytes_.push_back('\0');
            if ((value >> i) & 1u)
                bytes_.back() = static_cast<char>(static_cast<unsigned char>(bytes_.back()) | (1u << used_));
            used_ = (used_ + 1) % 8;
        }
    }
    // A block header: the final flag and the type (0 stored, 1 fixed codes, 2 dynamic codes).
    void header(bool final, unsigned type) { put((final ? 1u : 0u) | (type << 1), 3); }
    // A fixed-code block with nothing in it: its header and the end-of-block code, ten bits.
    void emptyFixed(bool final)
    {
        header(final, 1);
        put(0, 7);
    }
    // A stored block with nothing in it: its header, up to the byte boundary, a length of 0 and its complement.
    void emptyStored(bool final)
    {
        header(final, 0);
        used_ = 0;
        bytes_.append("\x00\x00\xff\xff", 4);
    }
    std::string take() { return std::move(bytes_); }

private:
    std::string bytes_;
    int used_ = 0;
};

} // namespace velloq
