#pragma once

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

// A temporary folder for one benchmark run: an empty table folder
// "userdata", which the alias UserData of a configuration beside it names,
// set as this process's configuration ($VORNDB_CONFIG, inherited by the
// programs it starts). Removed with everything in it when the object goes.
class BenchmarkAlias {
public:
    explicit BenchmarkAlias(const std::string& benchmark) {
        std::string pattern = "/tmp/" + benchmark + ".XXXXXX";
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        root_ = pattern;
        data_ = root_ / "userdata";
        std::filesystem::create_directory(data_);
        std::ofstream(root_ / "aliases.ini") << "[UserData]\nPATH=" << data_.string() << "\n";
        setenv("VORNDB_CONFIG", (root_ / "aliases.ini").c_str(), 1);
    }
    ~BenchmarkAlias() { std::filesystem::remove_all(root_); }
    BenchmarkAlias(const BenchmarkAlias&) = delete;
    BenchmarkAlias& operator=(const BenchmarkAlias&) = delete;

    const std::filesystem::path& root() const { return root_; }
    const std::filesystem::path& data() const { return data_; }

private:
    std::filesystem::path root_;
    std::filesystem::path data_;
};
