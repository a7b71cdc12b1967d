/*
 * Keeps the order in which concurrent tables make their files and remembers which file belongs to
 * which table. A table waits in awaitTurn, and passTurn then lets later ones go on; firstWaiting_
 * is the count of leading turns that have passed. Files are known by identity, not by name, which
 * is how two tables ending up in one file are detected. One mutex guards the maps and the passed
 * turns, while the turn count can be read without it.
 */
#include "OutputFiles.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "DestinationFolder.h"
#include "Exceptions.h"
#include "FolderFiles.h"
#include "MadeFilesSync.h"

namespace {

// How often a table awaiting its turn looks whether the run was stopped.
constexpr auto kTurnLook = std::chrono::milliseconds(50);
// How long the table next in line looks for its turn without sleeping: about
// what the turn before it takes to make its file.
constexpr auto kNextInLineLook = std::chrono::microseconds(200);

}  // namespace

OutputFiles::OutputFiles(const DestinationFolder& folder, std::size_t tables)
    : folder_(folder), passed_(tables, false) {}

void OutputFiles::awaitTurn(std::size_t turn, const std::function<void()>& whileWaiting) {
    if (firstWaiting_.load() >= turn) {
        late_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    early_.fetch_add(1, std::memory_order_relaxed);
    // True also once the turn has come: turn 7 is next in line when firstWaiting_ is 6 and may go
    // on at 7.
    const auto nextInLine = [&] { return firstWaiting_.load() + 1 >= turn; };
    bool looked = false;
    for (;;) {
        // The look without sleeping is done at most once per wait; a table whose turn takes longer
        // goes back to sleeping.
        if (!looked && nextInLine()) {
            looked = true;
            const auto until = std::chrono::steady_clock::now() + kNextInLineLook;
            do {
                if (firstWaiting_.load() >= turn) return;
                std::this_thread::yield();
            } while (std::chrono::steady_clock::now() < until);
        }
        if (firstWaiting_.load() >= turn) return;
        // Run without the mutex held, so it may take its time or raise without holding up the
        // other tables.
        whileWaiting();
        std::unique_lock lock(mutex_);
        // Wakes for the turn itself or, if the short look is still to come, for being next in
        // line. The time limit brings the loop back to whileWaiting even if no turn passes.
        turnPassed_[turn % kTurnSlots].wait_for(lock, kTurnLook, [&] {
            return firstWaiting_.load() >= turn || (!looked && nextInLine());
        });
    }
}

void OutputFiles::passTurn(std::size_t turn) noexcept {
    std::size_t from = 0;
    std::size_t to = 0;
    {
        const std::lock_guard lock(mutex_);
        // Passing a turn twice, or one beyond the run's tables, changes nothing.
        if (turn >= passed_.size() || passed_[turn]) return;
        passed_[turn] = true;
        from = firstWaiting_.load();
        // Turns may pass out of order. If 1 and 2 pass before 0, the count stays at 0; once 0
        // passes it moves to 3 at once.
        to = from;
        while (to < passed_.size() && passed_[to]) ++to;
        // Stored under the mutex, so a table between testing its condition and falling asleep
        // cannot miss the wake-up.
        firstWaiting_.store(to);
    }
    // Wakes the tables that may go on now, and the one next in line after
    // them.
    const std::size_t last = std::min(to + 1, from + kTurnSlots - 1);
    for (std::size_t woken = from; woken <= last; ++woken)
        turnPassed_[woken % kTurnSlots].notify_all();
}

void OutputFiles::refuseShared(const std::string& tableName, const std::string& fileName,
                               const std::string& lookedAt) const {
    const std::optional<FileIdentity> identity =
        fileIdentityAt(folder_.descriptor(), lookedAt.empty() ? fileName : lookedAt);
    // No file under that name yet, so there is none to share.
    if (!identity) return;
    const std::lock_guard lock(mutex_);
    const auto entry = tableOf_.find(*identity);
    if (entry != tableOf_.end())
        throw Exception("Tables " + entry->second + " and " + tableName +
                        " would both be written to " + fileName +
                        " - rename one of the table files");
}

void OutputFiles::made(const MadeFile& file, const std::string& tableName) {
    const std::lock_guard lock(mutex_);
    // An identity already noted keeps its first table and name, as emplace does not replace.
    tableOf_.emplace(file.identity, tableName);
    nameOf_.emplace(file.identity, file.name);
}

void OutputFiles::syncAll(const std::string& folderPath) const {
    const std::lock_guard lock(mutex_);
    std::vector<MadeFileToSync> files;
    files.reserve(nameOf_.size());
    for (const auto& [identity, name] : nameOf_)
        files.push_back({.name = name, .made = identity, .path = folderPath + name});
    syncMadeFiles(folder_.descriptor(), files);
    // The folder follows its files, and only if any are known; a failed file sync raises before
    // it.
    if (!nameOf_.empty()) syncFolder(folder_.descriptor(), folderPath);
}

void OutputFiles::remove(const MadeFile& file) noexcept {
    const std::lock_guard lock(mutex_);
    tableOf_.erase(file.identity);
    nameOf_.erase(file.identity);
    // The name is unlinked only while it still leads to the file made here.
    if (fileIdentityAt(folder_.descriptor(), file.name) == file.identity)
        ::unlinkat(folder_.descriptor(), file.name.c_str(), 0);
}
