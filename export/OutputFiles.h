#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "FileIdentity.h"

class DestinationFolder;

// A file a run made for a table, by the name it was made under.
struct MadeFile {
    std::string name;
    FileIdentity identity;
};

// The output files a run made, each with the table written to it, shared by
// the tables being written at once. Tables make their files in export order
// (each awaits its turn), so that two tables that end up with one file are
// told apart as they would be one after another: the later one is refused.
class OutputFiles {
public:
    // tables: how many tables the run writes; folder must outlive this.
    OutputFiles(const DestinationFolder& folder, std::size_t tables);

    // Returns once every table before turn has made its file or passed its
    // turn without one, running whileWaiting now and then meanwhile; what
    // whileWaiting raises leaves here.
    void awaitTurn(std::size_t turn, const std::function<void()>& whileWaiting);
    // Lets the tables after turn make their files. Raises nothing.
    void passTurn(std::size_t turn) noexcept;
    // The first turn not passed yet: every turn before it has. Any thread.
    std::size_t turnsPassed() const noexcept { return firstWaiting_.load(); }

    // How the tables came to their turns so far (awaitTurn): late, their
    // turn come already (the making of files waited for them), or early,
    // waiting for it. Any thread.
    struct Arrivals {
        std::size_t late = 0;
        std::size_t early = 0;
    };
    Arrivals arrivals() const noexcept { return {late_.load(), early_.load()}; }

    // Raises Exception naming both tables when fileName (or lookedAt, when
    // given: the name fileName's file is made under) in the folder is a file
    // this run wrote an earlier table to, under any name.
    void refuseShared(const std::string& tableName, const std::string& fileName,
                      const std::string& lookedAt = {}) const;
    // Notes that file was made for tableName.
    void made(const MadeFile& file, const std::string& tableName);
    // Syncs every file made and still known, then the folder. Raises
    // EInOutError naming the file, or Exception when another file took a
    // file's name (fileReplaced in FolderFiles.h).
    void syncAll(const std::string& folderPath) const;
    // Removes file, unless a file that took its name since is another one,
    // and forgets it: the system may give its inode to the next file made.
    // Raises nothing.
    void remove(const MadeFile& file) noexcept;

private:
    const DestinationFolder& folder_;
    mutable std::mutex mutex_;
    // A table awaiting turn sleeps on turnPassed_[turn % kTurnSlots] until
    // it is next in line, then looks without sleeping: with many small
    // tables the turns pass faster than a thread wakes, and waking every
    // waiting job at each turn cost more than the turns themselves.
    static constexpr std::size_t kTurnSlots = 64;
    std::array<std::condition_variable, kTurnSlots> turnPassed_;
    std::vector<bool> passed_;
    // Every turn before this one has passed; written under mutex_.
    std::atomic<std::size_t> firstWaiting_ = 0;
    std::atomic<std::size_t> late_ = 0;
    std::atomic<std::size_t> early_ = 0;
    std::map<FileIdentity, std::string> tableOf_;
    std::map<FileIdentity, std::string> nameOf_;
};
