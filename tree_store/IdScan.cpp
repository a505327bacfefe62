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

size_t FirstEqualIdPlain(const int32_t* ids, size_t count, int32_t id)
{
    for (size_t i = 0; i < count; ++i)
        if (ids[i] == id)
            return i;
    return count;
}

#ifdef QUORELLY_X86_64_SCANS

namespace {

// Four vectors a step: the loads overlap, and one branch tests them all.
size_t FirstEqualIdSse2(const int32_t* ids, size_t count, int32_t id)
{
    const __m128i key = _mm_set1_epi32(id);
    const auto equal = [&](size_t at) {
        return _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ids + at)), key);
    };
    const auto lanes = [](__m128i v) { return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(v))); };
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i a = equal(i), b = equal(i + 4), c = equal(i + 8), d = equal(i + 12);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) != 0) {
            const unsigned mask = lanes(a) | lanes(b) << 4 | lanes(c) << 8 | lanes(d) << 12;
            return i + static_cast<size_t>(std::countr_zero(mask));
        }
    }
    for (; i + 4 <= count; i += 4)
        if (const unsigned mask = lanes(equal(i)); mask != 0)
            return i + static_cast<size_t>(std::countr_zero(mask));
    for (; i < count; ++i)
        if (ids[i] == id)
            return i;
    return count;
}

__attribute__((target("avx2"))) size_t FirstEqualIdAvx2(const int32_t* ids, size_t count, int32_t id)
{
    const __m256i key = _mm256_set1_epi32(id);
    const auto equal = [&](size_t at) __attribute__((target("avx2"))) {
        return _mm256_cmpeq_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(ids + at)), key);
    };
    const auto lanes = [](__m256i v) __attribute__((target("avx2"))) {
        return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(v)));
    };
    size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        const __m256i a = equal(i), b = equal(i + 8), c = equal(i + 16), d = equal(i + 24);
        const __m256i any = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
        if (!_mm256_testz_si256(any, any)) {
            const uint32_t mask = lanes(a) | lanes(b) << 8 | lanes(c) << 16 | lanes(d) << 24;
            return i + static_cast<size_t>(std::countr_zero(mask));
        }
    }
    for (; i + 8 <= count; i += 8)
        if (const uint32_t mask = lanes(equal(i)); mask != 0)
            return i + static_cast<size_t>(std::countr_zero(mask));
    for (; i < count; ++i)
        if (ids[i] == id)
            return i;
    return count;
}

} // namespace

#endif

const std::vector<NamedIdScan>& AvailableIdScans()
{
    static const std::vector<NamedIdScan> scans = [] {
        std::vector<NamedIdScan> found{{"plain", FirstEqualIdPlain}};
#ifdef QUORELLY_X86_64_SCANS
        found.push_back({"sse2", FirstEqualIdSse2});
        if (__builtin_cpu_supports("avx2"))
            found.push_back({"avx2", FirstEqualIdAvx2});
#endif
        return found;
    }();
    return scans;
}

IdScan FastestIdScan() { return AvailableIdScans().back().scan; }

} // namespace quorelly
