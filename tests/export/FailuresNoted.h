/*
 * Gathers the failures of a run into one string, in the order they are reported, and ignores
 * tables written or skipped.
 */
#pragma once

#include <exception>
#include <string>

#include "Exceptions.h"
#include "TableOutcomes.h"

// Keeps going past every table's own failure, noting its message.
class FailuresNoted : public TableOutcomes {
public:
    void written(const std::string&, const std::string&) override {}
    void skipped(const std::string&) override {}
    bool failed(const std::string& table, const std::exception_ptr& error) override {
        try {
            // The exception behind the pointer can only be examined by throwing it again, so error
            // must not be null.
            std::rethrow_exception(error);
        } catch (const Exception& failure) {
            messages += table + ": " + failure.Message() + "\n";
        } catch (...) {
            messages += table + ": ?\n";
        }
        return true;
    }
    std::string messages;
};
