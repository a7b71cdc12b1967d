#pragma once

#include <QProgressBar>

// A horizontal progress bar with a minimum of 0 and a step of 1 that takes
// any maximum from 0 upwards (Qt's own bar turns into a busy indicator at 0)
// and any position (shown clamped into its range). No text is drawn.
class StepProgressBar : public QProgressBar {
    Q_OBJECT
public:
    explicit StepProgressBar(QWidget* parent = nullptr);

    // The maximum as set (negative values count as 0), not Qt's range.
    int Max() const noexcept { return max_; }
    void setMax(int max);
    // The position as set, which may lie outside the range.
    int Position() const noexcept { return position_; }
    void setPosition(int position);
    // Adds the step (1) to the position.
    void stepIt() { setPosition(position_ + 1); }

private:
    int max_ = 100;
    int position_ = 0;
};
