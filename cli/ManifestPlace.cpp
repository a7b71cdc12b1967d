/*
 * Compares the two folders by their resolved paths, so that a link or ".." cannot hide that the
 * manifest lies among the tables. The manifest's path is cut back until a folder exists, while the
 * alias's folder must resolve as given. If either stays unresolved, nothing is refused.
 */
#include "ManifestPlace.h"

#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>

#include "RefusedFile.h"

namespace {

// realpath allocates its result with malloc, so it is released with free.
struct FreeDeleter {
    void operator()(char* text) const noexcept { std::free(text); }
};

std::optional<std::string> resolved(const std::string& path) {
    const std::unique_ptr<char, FreeDeleter> real(::realpath(path.c_str(), nullptr));
    if (!real) return std::nullopt;
    return std::string(real.get());
}

std::string folderOf(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The manifest's folder resolved, or, while it is missing (a destination the
// run is about to make), its nearest folder that exists: what is missing
// below it cannot lead elsewhere.
std::optional<std::string> resolvedFolderOf(const std::string& path) {
    std::string folder = folderOf(path);
    for (;;) {
        if (std::optional<std::string> real = resolved(folder)) return real;
        // folderOf gives these two back unchanged, so the loop would not end without this stop.
        if (folder == "/" || folder == ".") return std::nullopt;
        folder = folderOf(folder);
    }
}

}  // namespace

void refuseManifestInAliasFolder(const std::string& manifestPath, const std::string& aliasFolder) {
    if (aliasFolder.empty()) return;
    const std::optional<std::string> alias = resolved(aliasFolder);
    const std::optional<std::string> folder = resolvedFolderOf(manifestPath);
    if (!alias || !folder) return;
    // The '/' test keeps /data/ab from counting as inside /data/a. The root is tested apart
    // because its path already ends in '/'.
    const bool inside = *folder == *alias || *alias == "/" ||
                        (folder->size() > alias->size() && folder->starts_with(*alias) &&
                         (*folder)[alias->size()] == '/');
    if (inside)
        throw RefusedFile("The manifest may not be written into the folder of the alias's tables",
                          manifestPath);
}
