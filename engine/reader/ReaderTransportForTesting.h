#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "EngineSession.h"
#include "ReaderTransport.h"
#include "ReaderClient.h"

// For tests and fuzz targets only: a session whose table reader is a
// transport of the caller's making, so that what the program makes of the
// reader's replies can be tried with replies no real reader sends.
class ReaderTransportForTesting {
public:
    using MakeReader = std::function<std::unique_ptr<ReaderTransport>()>;

    // Every reader session starts from now on (the first, and each one after
    // a reader ended) is made by makeReader instead of where its placement
    // says. Call it before the session reads a table.
    static void substitute(EngineSession& session, MakeReader makeReader) {
        session.reader_.makeReader_ = std::move(makeReader);
    }
};
