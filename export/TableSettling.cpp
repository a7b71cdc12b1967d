#include "TableSettling.h"

#include <exception>
#include <utility>

#include "FolderUpdate.h"
#include "TableOutcomes.h"

void TableSettling::unchanged(const std::string& tableName, ManifestEntry entry) {
    manifest_.push_back(std::move(entry));
    if (options_.keepGoing) options_.keepGoing->skipped(tableName);
}

void TableSettling::written(const std::string& tableName, TableOutcome& outcome) {
    if (!outcome.error && outcome.entry && options_.update) {
        try {
            options_.update->putInPlace(folder_, *outcome.entry, outcome.madeFile->identity);
            outcome.madeFile->name = outcome.entry->fileName;
        } catch (...) {
            outcome.error = std::current_exception();
        }
    }
    if (outcome.error) {
        // A failed table takes its file along when the run goes on past it,
        // and in a folder kept current, where only whole files stand (the
        // file failed before it was put in place, or its journal entry lets
        // the next run write it again).
        const bool goesOn =
            options_.keepGoing && options_.keepGoing->failed(tableName, outcome.error);
        if ((goesOn || options_.update) && outcome.madeFile) files_.remove(*outcome.madeFile);
        if (!goesOn) std::rethrow_exception(outcome.error);
        if (options_.update)
            if (std::optional<ManifestEntry> stale = options_.update->staleEntry(tableName))
                manifest_.push_back(std::move(*stale));
        return;
    }
    if (outcome.entry) manifest_.push_back(std::move(*outcome.entry));
    if (outcome.madeFile && options_.keepGoing)
        options_.keepGoing->written(tableName, outcome.madeFile->name);
}
