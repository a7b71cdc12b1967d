#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

// Calls check on 900,000 doubles, the same ones every run: short decimals
// (up to 11 digits, up to 9 of them after the point), the double next to
// each, and doubles of any bits, NaN and infinities among them; stops at
// the first for which check gives false.
template <class Check>
void forManyDoubles(const Check& check) {
    std::mt19937_64 random(20270104);
    std::uniform_int_distribution<std::int64_t> mantissa(-99999999999, 99999999999);
    std::uniform_int_distribution<int> places(0, 9);
    for (int i = 0; i < 300000; ++i) {
        const double decimal =
            static_cast<double>(mantissa(random)) / std::pow(10.0, places(random));
        const double neighbour = std::nextafter(decimal, i % 2 ? 1e300 : -1e300);
        const double anyBits = std::bit_cast<double>(random());
        for (const double value : {decimal, neighbour, anyBits})
            if (!check(value)) return;
    }
}
