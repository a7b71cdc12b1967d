#include "StepProgressBar.h"

#include <QEvent>
#include <QStyle>
#include <QStyleOptionProgressBar>
#include <algorithm>
#include <cstdint>

StepProgressBar::StepProgressBar(QWidget* parent) : QProgressBar(parent) {
    setTextVisible(false);
    setRange(0, max_);
    pixels_ = lengthInPixels();
    showPosition();
}

void StepProgressBar::setMax(int max) {
    max_ = std::max(0, max);
    setRange(0, std::max(1, max_));
    showPosition();
}

void StepProgressBar::setPosition(int position) {
    position_ = position;
    showPosition();
}

void StepProgressBar::showPosition() {
    const int shown = std::clamp(position_, 0, max_);
    if (shown != value()) {
        // QProgressBar repaints at once when it judges a change visible, and
        // then not always: with updates off it only takes the value, and
        // turning them on again schedules the repaint for the next pump.
        setUpdatesEnabled(false);
        setValue(shown);
        setUpdatesEnabled(true);
    }
    const int drawn = drawnLength(shown, pixels_);
    if (max_ == 0 || drawn >= pixels_ || shown >= max_) {
        nextVisibleStep_ = INT_MAX;
        return;
    }
    // The styles draw a started bar apart from an empty one, even while its
    // filled part is still shorter than a pixel.
    if (shown == 0) {
        nextVisibleStep_ = 1;
        return;
    }
    // The least position whose drawn length reaches drawn + 1 pixels.
    const std::int64_t next = ((std::int64_t{drawn} + 1) * max_ + pixels_ - 1) / pixels_;
    nextVisibleStep_ = static_cast<int>(next);
}

void StepProgressBar::resizeEvent(QResizeEvent* event) {
    QProgressBar::resizeEvent(event);
    pixels_ = lengthInPixels();
    showPosition();
}

void StepProgressBar::changeEvent(QEvent* event) {
    QProgressBar::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) {
        pixels_ = lengthInPixels();
        showPosition();
    }
}

int StepProgressBar::drawnLength(int value, int pixels) const {
    // As the styles compute the filled part: whole pixels, rounded down.
    return max_ == 0 ? 0 : static_cast<int>(std::int64_t{value} * pixels / max_);
}

int StepProgressBar::lengthInPixels() const {
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_ProgressBarContents, &option, this);
    return std::max(1, orientation() == Qt::Horizontal ? contents.width() : contents.height());
}
