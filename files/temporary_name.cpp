/*
 * Makes names for temporary files by stepping a generator that is seeded once per process, at the
 * first call, and turning its output into six characters.
 */
#include "files/temporary_name.h"

#include <chrono>
#include <cstdint>
#include <random>

namespace corvane {

namespace {

std::uint64_t Seed() {
    std::uint64_t seed =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    seed ^= static_cast<std::uint64_t>(
        std::chrono::system_clock::now().time_since_epoch().count()) << 17;
    seed ^= static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&seed));
    try {
        std::random_device device;
        // The cast comes before the shift, so the two draws fill separate halves of the 64 bits.
        seed ^= static_cast<std::uint64_t>(device()) << 32 | device();
    } catch (...) {
        // The clocks and the address will do.
    }
    return seed;
}

}  // namespace

std::string TemporaryFileName() {
    static std::uint64_t state = Seed();
    // splitmix64
    state += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = ".corvane-xxxxxx";
    for (std::size_t i = name.size() - 6; i < name.size(); ++i) {
        // Base-36 digits, lowest first: a z of 37 gives 'b', 'b', then 'a' four times.
        name[i] = kChars[z % 36];
        z /= 36;
    }
    return name;
}

}  // namespace corvane
