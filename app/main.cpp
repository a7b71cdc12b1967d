#include <csignal>
#include <iostream>

#include "InformationRequest.h"
#include "SessionDialogs.h"
#include "Shell.h"
#include "TfrmVornToTabbedText.h"
#include "datalayer/EngineSession.h"
#include "reader/ReaderEntry.h"

int main(int argc, char** argv) {
    // Started as the table reader, this process serves as the reader and ends here.
    serveIfStartedAsTableReader(argc, argv);
    if (const auto information = informationRequested(argc, argv)) {
        std::cout << *information << std::flush;
        return std::cout ? 0 : 1;
    }
    // A reader that goes away makes a write fail with EPIPE, and a file-size
    // limit makes it fail with EFBIG, reported like any other file error,
    // instead of ending the program in the middle of a line.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    Shell shell(argc, argv);
    EngineSession session;
    TfrmVornToTabbedText frmVornToTabbedText(shell, session);
    SessionDialogs dialogs(&frmVornToTabbedText, frmVornToTabbedText.lblTableName);
    session.SetPrompts(&dialogs);
    frmVornToTabbedText.show();
    Shell::exec();
    session.SetPrompts(nullptr);
    return 0;
}
