#pragma once

#include <deque>
#include <exception>

// When the shell shows a caught error and when it acts on the quit request,
// decided in one place from what is in progress.
//
// The state: how deeply event deliveries and handlers are nested, the errors
// caught and not yet shown (oldest first), whether the error box is open and
// whether a quit request stands. The shell reports each change and, at every
// settle point (an event delivered, a handler called from outside any event,
// a quit request), asks next() and carries the step out until it is Wait:
//
//   at the settle point                         next()
//   the error box is open                       Wait: the settle point that
//                                               opened it goes on once it closes
//   an error is waiting                         ShowError, the oldest first
//   quit requested and no handler executing     Quit
//   anything else                               Wait
//
// So errors caught while the box is open are shown one after another as soon
// as it closes, and a quit request waits until every caught error is shown.
class ShellState {
public:
    enum class Step { Wait, ShowError, Quit };

    void eventBegins() noexcept { ++eventDepth_; }
    void eventEnds() noexcept { --eventDepth_; }
    // True while an event is being delivered; its end is a settle point.
    bool insideEvent() const noexcept { return eventDepth_ > 0; }

    void handlerBegins() noexcept { ++handlerDepth_; }
    void handlerEnds() noexcept { --handlerDepth_; }
    // True while a handler (an export run) is executing.
    bool handlerActive() const noexcept { return handlerDepth_ > 0; }

    // Puts error at the end of the line of errors to show. Raises
    // std::bad_alloc only.
    void errorCaught(std::exception_ptr error);
    void quitRequested() noexcept { quitRequested_ = true; }
    bool quitRequestStands() const noexcept { return quitRequested_; }

    // What the shell does next at a settle point (see the table above). Asked
    // after every event, so kept inline.
    Step next() const noexcept {
        if (boxOpen_) return Step::Wait;
        if (!errors_.empty()) return Step::ShowError;
        if (quitRequested_ && handlerDepth_ == 0) return Step::Quit;
        return Step::Wait;
    }
    // After ShowError: takes the oldest waiting error; the box counts as open
    // until boxClosed().
    std::exception_ptr boxOpens() noexcept;
    void boxClosed() noexcept { boxOpen_ = false; }
    // After Quit: the request is acted on once.
    void quitActedOn() noexcept { quitRequested_ = false; }

private:
    std::deque<std::exception_ptr> errors_;
    int eventDepth_ = 0;
    int handlerDepth_ = 0;
    bool boxOpen_ = false;
    bool quitRequested_ = false;
};
