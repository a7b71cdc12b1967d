#include "StepProgressBar.h"

#include <algorithm>

StepProgressBar::StepProgressBar(QWidget* parent) : QProgressBar(parent) {
    setTextVisible(false);
    setRange(0, max_);
    setValue(position_);
}

void StepProgressBar::setMax(int max) {
    max_ = std::max(0, max);
    setRange(0, std::max(1, max_));
    setValue(std::clamp(position_, 0, max_));
}

void StepProgressBar::setPosition(int position) {
    position_ = position;
    setValue(std::clamp(position_, 0, max_));
}
