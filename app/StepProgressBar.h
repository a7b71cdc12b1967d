#pragma once

#include <QProgressBar>
#include <climits>

// A horizontal progress bar with a minimum of 0 and a step of 1 that takes
// any maximum from 0 upwards (Qt's own bar turns into a busy indicator at 0)
// and any position (shown clamped into its range). No text is drawn.
//
// A step costs a comparison: the widget (its value, its repaint, what
// assistive technology reads) is told of a step only when the step changes
// what the bar draws (its filled length in pixels, or its first step off 0),
// so it lags the position by less than one pixel's worth of steps until
// showPosition(). Every change is painted at the next handling of events,
// never at once.
class StepProgressBar : public QProgressBar {
    Q_OBJECT
public:
    explicit StepProgressBar(QWidget* parent = nullptr);

    // The maximum as set (negative values count as 0), not Qt's range.
    int Max() const noexcept { return max_; }
    // Sets the maximum and tells the widget the position at once.
    void setMax(int max);
    // The position as set or stepped, which may lie outside the range.
    int Position() const noexcept { return position_; }
    // Sets the position and tells the widget at once.
    void setPosition(int position);
    // Adds the step (1) to the position.
    void stepIt() {
        ++position_;
        if (position_ >= nextVisibleStep_) showPosition();
    }
    // Tells the widget the exact position now (clamped into its range).
    void showPosition();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The length in pixels the style draws for value.
    int drawnLength(int value, int pixels) const;
    int lengthInPixels() const;

    int max_ = 100;
    int position_ = 0;
    // lengthInPixels(), asked of the style again only when the bar's size,
    // style or font change, not at every step that moves it.
    int pixels_ = 1;
    // The first position whose drawn length differs from the one shown;
    // INT_MAX when none does.
    int nextVisibleStep_ = INT_MAX;
};
