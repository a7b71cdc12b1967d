// A whole table file of mutated bytes, opened through the engine as the export
// opens it and walked to its end, every field's value text read: each input
// ends in the engine's or data layer's error or in the last record.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "EngineSession.h"
#include "Exceptions.h"
#include "FormatSettings.h"
#include "TTable.h"
#include "ValueText.h"

namespace {

// A folder holding the alias's data folder and its configuration, made once.
std::string dataFolder() {
    char root[] = "/tmp/vorn-fuzz-table-XXXXXX";
    if (mkdtemp(root) == nullptr) std::abort();
    const std::string folder = std::string(root) + "/userdata";
    const std::string config = std::string(root) + "/aliases.ini";
    FILE* file = std::fopen(config.c_str(), "w");
    if (file == nullptr || mkdir(folder.c_str(), 0700) != 0) std::abort();
    std::fprintf(file, "[UserData]\nPATH=%s\n", folder.c_str());
    if (std::fclose(file) != 0) std::abort();
    setenv("VORNDB_CONFIG", config.c_str(), 1);
    return folder;
}

void writeTableFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    // A fresh file each time: SQLite must not see a journal of an earlier input.
    unlink((path + "-journal").c_str());
    unlink((path + "-wal").c_str());
    unlink((path + "-shm").c_str());
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0)
        std::abort();
}

void walk(TSession& session) {
    std::vector<std::string> names;
    session.GetTableNames("UserData", "*.db", true, false, names);
    const ValueFormat format{FormatSettings{}};
    std::string scratch;
    for (const std::string& name : names) {
        std::unique_ptr<TTable> table = session.CreateTable();
        table->SetDatabaseName("UserData");
        table->SetTableName(name);
        table->SetActive(true);
        table->RecordCount();
        for (; !table->Eof(); table->Next()) {
            for (int i = 0; i < table->FieldCount(); ++i) {
                const TField& field = table->Fields(i);
                try {
                    valueText(field, format, scratch);
                } catch (const Exception&) {
                    // A value not in its field's form ends the export; the
                    // walk goes on to reach the rest of the file.
                }
            }
        }
        table->SetActive(false);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string folder = dataFolder();
    writeTableFile(folder + "/t.db", data, size);
    // The reader runs here, where the fuzzer sees into SQLite's work.
    EngineSession session(std::nullopt, TableReaderLink::Placement::ThisProcess);
    try {
        walk(session);
    } catch (const Exception&) {
    }
    return 0;
}
