#pragma once

// The form of the files a run writes.
enum class OutputFormat {
    // The window's: tab-separated, escaped, values as the regional settings
    // format them, the exported types only; "NAME.txt".
    TabbedText,
    // For other programs to load: comma-separated and quoted (RFC 4180),
    // every column with every value as stored; "NAME.csv".
    Csv,
};
