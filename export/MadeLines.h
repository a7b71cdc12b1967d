#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Lines made ahead of their writing, one after another in one text: each
// ends where its end says, without its line end.
struct MadeLines {
    std::string text;
    std::vector<std::size_t> ends;

    // Lines with room for about bytes of text in lines of their own, so
    // that they are not copied again as they grow.
    static MadeLines withRoom(std::size_t bytes, std::size_t lines) {
        MadeLines made;
        made.text.reserve(bytes);
        made.ends.reserve(lines);
        return made;
    }

    void add(std::string_view line) {
        text += line;
        ends.push_back(text.size());
    }

    // Hands every line to written, in order; gives how many there were.
    template <class Written>
    std::size_t writeTo(const Written& written) const {
        std::size_t start = 0;
        for (const std::size_t end : ends) {
            written(std::string_view(text).substr(start, end - start));
            start = end;
        }
        return ends.size();
    }
};
