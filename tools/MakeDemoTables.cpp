// Makes a demo alias: a folder of sample table files and an engine
// configuration naming it "UserData", so that the program can be tried
// before any alias of one's own is configured.
//
// Usage: make_demo_tables FOLDER
// Writes FOLDER/userdata/*.db and FOLDER/aliases.ini; existing sample files
// are replaced, nothing else in FOLDER is touched.

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

struct SampleTable {
    const char* fileName;
    const char* sql;
};

// Each file holds one table named after the file. Values are in the storage
// forms the engine reads: dates as YYYY-MM-DD text, booleans as integers.
const SampleTable sampleTables[] = {
    {"customers.db",
     "CREATE TABLE customers (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name VARCHAR(40),"
     " City VARCHAR(30), Since DATE, Active BOOLEAN, Balance MONEY, Photo BLOB);"
     "INSERT INTO customers (Name, City, Since, Active, Balance) VALUES"
     " ('Ann Baker', 'Leeds', '2019-03-14', 1, 1250.5),"
     " ('Carl \"Chip\" Dunn', 'York', '2021-11-02', 0, -30.25),"
     " ('Eve Fox', NULL, '2024-01-31', 1, 0);"},
    {"orders.db",
     "CREATE TABLE orders (OrderNo INTEGER, Customer INTEGER, Placed DATETIME,"
     " Amount DECIMAL(10,2), Weight FLOAT, Notes MEMO);"
     "INSERT INTO orders VALUES"
     " (1001, 1, '2026-05-04 09:30:00', '199.90', 2.5, 'Leave at the door'),"
     " (1002, 2, '2026-05-04 00:00:00', '15.00', 0.125, 'Two lines:' || char(10) || 'second line'),"
     " (1003, 1, '2026-06-12 17:45:10', '1234.5678', 12, 'Tab' || char(9) || 'inside');"},
    {"products.db",
     "CREATE TABLE products (Code CHAR(8), Title VARCHAR(60), Stock SMALLINT,"
     " Reorder WORD, Price CURRENCY, Added TIMESTAMP, Checked TIME);"
     "INSERT INTO products VALUES"
     " ('P-100', 'Garden hose, 20 m', 42, 10, 24.99, '2025-02-01 08:00:00', '13:05:00'),"
     " ('P-200', 'Watering can', 0, 5, 9.5, '2025-03-15 12:00:00', '07:45:30');"},
    // Never exported: the name is on the list of excluded tables.
    {"address.db",
     "CREATE TABLE address (Line VARCHAR(80));"
     "INSERT INTO address VALUES ('1 High Street');"},
    // Skipped: it has no column of an exported type, so no file is made.
    {"pictures.db",
     "CREATE TABLE pictures (Picture BLOB);"
     "INSERT INTO pictures VALUES (x'89504E47');"},
};

bool makeFolder(const std::string& path) {
    return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

bool writeTable(const std::string& path, const char* sql) {
    std::remove(path.c_str());
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK;
    char* error = nullptr;
    if (ok && sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "make_demo_tables: %s: %s\n", path.c_str(), error ? error : "failed");
        ok = false;
    }
    sqlite3_free(error);
    sqlite3_close(db);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo_tables FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    const std::string dataFolder = folder + "/userdata";
    if (!makeFolder(folder) || !makeFolder(dataFolder)) {
        std::fprintf(stderr, "make_demo_tables: cannot create %s: %s\n", dataFolder.c_str(),
                     std::strerror(errno));
        return 1;
    }
    for (const SampleTable& table : sampleTables) {
        if (!writeTable(dataFolder + "/" + table.fileName, table.sql)) return 1;
    }
    // Absolute, since the engine takes a relative PATH from the
    // configuration file's own folder.
    std::ofstream config(folder + "/aliases.ini");
    config << "[UserData]\nPATH=" << std::filesystem::absolute(dataFolder).string() << "\n";
    if (!config.flush()) {
        std::fprintf(stderr, "make_demo_tables: cannot write %s/aliases.ini\n", folder.c_str());
        return 1;
    }
    return 0;
}
