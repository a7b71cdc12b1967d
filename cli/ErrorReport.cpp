#include "ErrorReport.h"

#include <cstring>

#include "ErrorText.h"
#include "Exceptions.h"
#include "RefusedFile.h"

namespace {

std::string pathLine(const std::string& path, int systemError) {
    if (path.empty()) return {};
    if (systemError == 0) return path + "\n";
    return path + ": " + std::strerror(systemError) + "\n";
}

// The path and reason an error carries, as a line of its own; empty for none.
std::string detailOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const RefusedFile& refused) {
        return pathLine(refused.Path(), refused.SystemError());
    } catch (const EInOutError& failed) {
        return pathLine(failed.Path(), failed.SystemError());
    } catch (...) {
        return {};
    }
}

}  // namespace

std::string errorReport(const std::exception_ptr& error) {
    return errorBoxText(errorMessage(error)) + "\n" + detailOf(error);
}
