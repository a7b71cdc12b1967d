#pragma once

#include <utility>

// Runs body, then cleanUp, on the normal path and when body raises alike.
// When body raises, its error leaves after cleanUp has run; when cleanUp
// raises, its error leaves instead, replacing one that was on its way. A
// destructor cannot do this: throwing from one during unwinding ends the
// program, so the run's clean-up steps go through here.
template <typename Body, typename CleanUp>
void guarded(Body&& body, CleanUp&& cleanUp) {
    try {
        std::forward<Body>(body)();
    } catch (...) {
        std::forward<CleanUp>(cleanUp)();
        throw;
    }
    std::forward<CleanUp>(cleanUp)();
}

// Runs work with session active, and leaves the session as it found it: a
// session that was inactive is stopped again however work ends.
template <typename Session, typename Work>
void withActiveSession(Session& session, Work&& work) {
    const bool wasActive = session.Active();
    if (!wasActive) session.SetActive(true);
    guarded(std::forward<Work>(work), [&] {
        if (!wasActive) session.SetActive(false);
    });
}
