#pragma once

// How an output file hands its lines to the system.
enum class LineDelivery {
    // Each line before the next is built, in pieces of at most 128 bytes: a
    // person watching the window sees every line on disk as it is exported.
    EachLine,
    // Whole lines gathered into blocks of about 64 KiB, each block in one
    // write; a line is never split between two blocks. For a program that is
    // promised complete lines, not each line at once: far fewer system calls.
    WholeLineBlocks,
};
