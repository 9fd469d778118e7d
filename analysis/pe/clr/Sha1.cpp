/*
 * Computes a SHA-1 digest in one call, without heap memory. Of hands each whole 64-byte block of
 * the input to Compress, then builds the padded end in a local buffer and compresses that too; the
 * five state words are all that passes from one block to the next.
 */
#include "analysis/pe/clr/Sha1.h"

#include <bit>

namespace {

// One 64-byte block into the running state.
void Compress(std::array<uint32_t, 5>& state, const uint8_t* block) {
    std::array<uint32_t, 80> w;
    // Words are assembled big-endian from single bytes, so neither the host's byte order nor the
    // input's alignment matters.
    for (size_t i = 0; i < 16; ++i)
        w[i] = uint32_t{block[4 * i]} << 24 | uint32_t{block[4 * i + 1]} << 16 |
               uint32_t{block[4 * i + 2]} << 8 | block[4 * i + 3];
    for (size_t i = 16; i < 80; ++i)
        w[i] = std::rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (size_t i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const uint32_t t = std::rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = std::rotl(b, 30);
        b = a;
        a = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

}  // namespace

CSha1::Digest CSha1::Of(const uint8_t* bytes, size_t size) {
    std::array<uint32_t, 5> state = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    size_t at = 0;
    for (; size - at >= 64; at += 64) Compress(state, bytes + at);
    // The rest, a 1 bit, zeros and the length in bits: one block or two.
    std::array<uint8_t, 128> tail = {};
    // The loop above stops with fewer than 64 bytes left, so rest is 0 to 63.
    const size_t rest = size - at;
    for (size_t i = 0; i < rest; ++i) tail[i] = bytes[at + i];
    tail[rest] = 0x80;
    // The marker and the length take 9 bytes: a rest of 55 fills one block exactly, a rest of 56
    // needs a second.
    const size_t blocks = rest < 56 ? 1 : 2;
    const uint64_t bits = static_cast<uint64_t>(size) * 8;
    for (size_t i = 0; i < 8; ++i)
        tail[blocks * 64 - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
    for (size_t b = 0; b < blocks; ++b) Compress(state, tail.data() + 64 * b);
    Digest digest;
    for (size_t i = 0; i < 20; ++i)
        digest[i] = static_cast<uint8_t>(state[i / 4] >> (24 - 8 * (i % 4)));
    return digest;
}
