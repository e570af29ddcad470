// Little-endian values of the saved-game format, its gzip wrapper and its pictures: built from
// bytes with shifts, never by casting memory, so byte order and alignment never matter. Every
// reader of such values in the libraries uses these.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace mzq::le {

// The first n bytes (at most 4) of p as the low-order end of a value; the rest count as zero.
inline uint32_t u32Prefix(const uint8_t* p, int n)
{
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v |= uint32_t(p[i]) << (8 * i);
    return v;
}
inline uint16_t u16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}
inline uint32_t u32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
// Compilers turn this into one load where the processor is little-endian.
inline uint64_t u64(const uint8_t* p)
{
    return uint64_t(u32(p)) | uint64_t(u32(p + 4)) << 32;
}
inline int32_t i32(const uint8_t* p)
{
    return static_cast<int32_t>(u32(p));
}
inline float f32(const uint8_t* p)
{
    return std::bit_cast<float>(u32(p));
}

inline void putU16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void putU32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

}  // namespace mzq::le
