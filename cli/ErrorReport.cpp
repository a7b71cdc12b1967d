#include "ErrorReport.h"

#include <sys/stat.h>

#include <cstring>

#include "ErrorText.h"
#include "Exceptions.h"
#include "RefusedFile.h"
#include "TerminalText.h"
#include "ground/EngineErrors.h"

namespace {

std::string pathLine(const std::string& path, int systemError) {
    if (path.empty()) return {};
    if (systemError == 0) return terminalText(path) + "\n";
    return terminalText(path) + ": " + std::strerror(systemError) + "\n";
}

bool namesTheConfiguration(int engineCode) {
    switch (static_cast<EngineErrorCode>(engineCode)) {
        case EngineErrorCode::ConfigUnreadable:
        case EngineErrorCode::ConfigMalformed:
        case EngineErrorCode::UnknownAlias:
            return true;
        default:
            return false;
    }
}

std::string configurationLine(const std::string& configPath) {
    struct stat status {};
    if (::stat(configPath.c_str(), &status) != 0)
        return "No configuration file found at " + terminalText(configPath) + "\n";
    return "Configuration file: " + terminalText(configPath) + "\n";
}

// The lines that follow the message: the path and reason an error carries.
std::string detailOf(const std::exception_ptr& error, const std::string& configPath) {
    try {
        std::rethrow_exception(error);
    } catch (const RefusedFile& refused) {
        return pathLine(refused.Path(), refused.SystemError());
    } catch (const EInOutError& failed) {
        return pathLine(failed.Path(), failed.SystemError());
    } catch (const EDBEngineError& failed) {
        return namesTheConfiguration(failed.ErrorCode()) ? configurationLine(configPath) : "";
    } catch (...) {
        return {};
    }
}

bool isEngineError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const EDBEngineError&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

std::string errorReport(const std::exception_ptr& error, const std::string& configPath) {
    // Names in a message (tables, files) may hold any byte. Only the engine's
    // messages are made of lines, one per entry; an LF in a name there still
    // breaks the line, which moves nothing on the terminal but down.
    return "vorn-export: " + terminalText(errorBoxText(errorMessage(error)), isEngineError(error)) +
           "\n" + detailOf(error, configPath);
}
