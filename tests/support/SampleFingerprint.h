// The fingerprint the sound fixtures hold: 64-bit FNV-1a of the samples'
// bytes, frames in order, channels interleaved, as a 32-bit float WAV's data
// chunk holds them; 16 hex digits.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

class SampleFingerprint
{
public:
    void add (float sample) noexcept
    {
        unsigned char bytes[sizeof sample];
        std::memcpy (bytes, &sample, sizeof sample);
        for (const auto b : bytes)
            h = (h ^ b) * 0x100000001b3ull;
    }

    std::string hex() const
    {
        char text[17];
        std::snprintf (text, sizeof text, "%016llx", (unsigned long long) h);
        return text;
    }

private:
    std::uint64_t h = 0xcbf29ce484222325ull;
};
