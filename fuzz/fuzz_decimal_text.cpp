// The rounding of exact decimals to four places: any digits, any scale, a
// text or false, never a crash.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "DecimalText.h"
#include "StoredValueForms.h"
#include "TField.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    TDecimal value;
    value.negative = input.ConsumeBool();
    value.scale = input.ConsumeIntegralInRange<int>(0, 4096);
    const std::string separator = input.ConsumeRandomLengthString(8);
    const std::string digits = input.ConsumeRemainingBytesAsString();
    value.digits.clear();
    for (char c : digits)
        value.digits += static_cast<char>('0' + static_cast<unsigned char>(c) % 10);
    if (value.digits.empty()) value.digits = "0";

    std::string out = "x";
    if (!appendDecimalText(out, value, separator) && out != "x") std::abort();

    // The same digits read back from the decoder of stored decimal text.
    TDecimal parsed;
    if (parseDecimalText(digits, parsed)) {
        out.clear();
        appendDecimalText(out, parsed, separator);
    }
    return 0;
}
