// The engine configuration read from a file of the fuzzed bytes: it gives
// aliases or the engine's start-up error, nothing else.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "Exceptions.h"
#include "datalayer/EngineConfig.h"

namespace {

std::string configPath() {
    char path[] = "/tmp/vorn-fuzz-config-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) std::abort();
    close(fd);
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = configPath();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0)
        std::abort();
    try {
        const EngineConfig config = EngineConfig::load(path);
        if (const AliasConfig* alias = config.find("UserData")) {
            // A relative PATH is taken from the configuration's own folder;
            // an alias without one is refused when it is used.
            if (!alias->path.empty() && alias->path.front() != '/') std::abort();
        }
    } catch (const EDBEngineError&) {
    }
    return 0;
}
