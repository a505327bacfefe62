/*
 * Finds the first digest equal to a given one, with a plain loop or with vector compares over 8 or
 * 16 digests at once. Each vector version takes large steps, then single vectors, then hands the
 * rest to the plain loop, and stops at the earliest match so that all versions return the same
 * index. The list of usable versions is built once, and the fastest is its last entry.
 */
#include "IdScan.h"

#include <bit>

// SSE2 is part of every x86-64 processor; AVX2 is compiled for that one
// function only and chosen at run time, so the program needs no more than the
// baseline.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUORELLY_X86_64_SCANS 1
#include <immintrin.h>
#endif

namespace quorelly {

size_t FirstEqualDigestPlain(const uint16_t* digests, size_t count, uint16_t digest)
{
    for (size_t i = 0; i < count; ++i)
        if (digests[i] == digest)
            return i;
    return count;
}

#ifdef QUORELLY_X86_64_SCANS

namespace {

// A byte mask has two bits per 16-bit lane.
size_t LaneOf(uint64_t byteMask) { return static_cast<size_t>(std::countr_zero(byteMask)) / 2; }

// Four vectors a step: the loads overlap, and one branch tests them all.
size_t FirstEqualDigestSse2(const uint16_t* digests, size_t count, uint16_t digest)
{
    const __m128i key = _mm_set1_epi16(static_cast<short>(digest));
    const auto equal = [&](size_t at) {
        return _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(digests + at)), key);
    };
    const auto bytes = [](__m128i v) { return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(v))); };
    size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        // The four 16-bit masks join in array order, so the lowest set bit is the first match:
        // lane 3 of c sets bit 32 + 6 = 38, and 38 / 2 = 19 = 16 + 3.
        const __m128i a = equal(i), b = equal(i + 8), c = equal(i + 16), d = equal(i + 24);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) != 0)
            return i + LaneOf(bytes(a) | bytes(b) << 16 | bytes(c) << 32 | bytes(d) << 48);
    }
    for (; i + 8 <= count; i += 8)
        if (const uint64_t mask = bytes(equal(i)); mask != 0)
            return i + LaneOf(mask);
    // With no match the plain loop returns count - i, which makes the sum count, the result for
    // none.
    return i + FirstEqualDigestPlain(digests + i, count - i, digest);
}

__attribute__((target("avx2"))) size_t FirstEqualDigestAvx2(const uint16_t* digests, size_t count, uint16_t digest)
{
    const __m256i key = _mm256_set1_epi16(static_cast<short>(digest));
    const auto equal = [&](size_t at) __attribute__((target("avx2"))) {
        return _mm256_cmpeq_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(digests + at)), key);
    };
    // A match in the last lane sets bit 31 and makes the int negative. The cast to uint32_t stops
    // the sign from filling the upper 32 bits, where the next vector's mask goes.
    const auto bytes = [](__m256i v) __attribute__((target("avx2"))) {
        return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(v)));
    };
    size_t i = 0;
    for (; i + 64 <= count; i += 64) {
        const __m256i a = equal(i), b = equal(i + 16), c = equal(i + 32), d = equal(i + 48);
        const __m256i any = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
        if (!_mm256_testz_si256(any, any)) {
            // Four masks of 32 bits need two words. The low one is tested first to keep the
            // earliest match.
            if (const uint64_t low = bytes(a) | bytes(b) << 32; low != 0)
                return i + LaneOf(low);
            return i + 32 + LaneOf(bytes(c) | bytes(d) << 32);
        }
    }
    for (; i + 16 <= count; i += 16)
        if (const uint64_t mask = bytes(equal(i)); mask != 0)
            return i + LaneOf(mask);
    return i + FirstEqualDigestPlain(digests + i, count - i, digest);
}

} // namespace

#endif

const std::vector<NamedDigestScan>& AvailableDigestScans()
{
    static const std::vector<NamedDigestScan> scans = [] {
        std::vector<NamedDigestScan> found{{"plain", FirstEqualDigestPlain}};
#ifdef QUORELLY_X86_64_SCANS
        // Add scans from slowest to fastest: FastestDigestScan takes the last one.
        found.push_back({"sse2", FirstEqualDigestSse2});
        if (__builtin_cpu_supports("avx2"))
            found.push_back({"avx2", FirstEqualDigestAvx2});
#endif
        return found;
    }();
    return scans;
}

DigestScan FastestDigestScan() { return AvailableDigestScans().back().scan; }

} // namespace quorelly
