// The general number format over every double and any separator.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "GeneralNumberFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const double value = input.ConsumeFloatingPoint<double>();
    const std::string separator = input.ConsumeRemainingBytesAsString();
    std::string out = "x";
    appendGeneralNumber(out, value, separator);
    // At most 15 digits, a sign, a separator and an exponent such as E-308.
    if (out.size() <= 1 || out.size() > 1 + 15 + 1 + separator.size() + 5) std::abort();
    return 0;
}
