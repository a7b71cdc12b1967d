#include "sqlite/CipherFormat.h"

#include <mutex>

namespace {

constexpr CipherFormat kReadableByVersion4[] = {CipherFormat::Version4, CipherFormat::Version3};
constexpr CipherFormat kReadableByVersion3[] = {CipherFormat::Version3};

}  // namespace

std::span<const CipherFormat> readableCipherFormats() noexcept {
    if constexpr (kCipherLibraryIsVersion4) return kReadableByVersion4;
    return kReadableByVersion3;
}

int applyKey(sqlite3* db, std::string_view key, CipherFormat format) {
    int rc = sqlite3_key(db, key.data(), static_cast<int>(key.size()));
    if (rc != SQLITE_OK) return rc;
    if constexpr (kCipherLibraryIsVersion4) {
        // The first key of the process points SQLCipher 4's log at standard
        // error, where each wrong key would print lines; standard error holds
        // the program's own messages only. The log belongs to the process.
        static std::once_flag logTurnedOff;
        try {
            std::call_once(logTurnedOff, [db] {
                sqlite3_exec(db, "PRAGMA cipher_log = off", nullptr, nullptr, nullptr);
            });
        } catch (...) {
        }
    }
    // The older generation's page size, key derivation and page signature,
    // for this connection only.
    if (kCipherLibraryIsVersion4 && format == CipherFormat::Version3)
        rc = sqlite3_exec(db, "PRAGMA cipher_compatibility = 3", nullptr, nullptr, nullptr);
    return rc;
}
