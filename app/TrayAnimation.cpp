/*
 * Steps through two image lists and reports each change through one signal, frameChanged. Follow
 * picks the list, Show starts it at image 0, and the timer then drives Step. It starts quiet, so a
 * first Follow(true) emits nothing. Counts below 1 are raised to 1.
 */
#include "app/TrayAnimation.h"

namespace vigilo {

TrayAnimation::TrayAnimation(int quietImages, int attentionImages, QObject* parent)
    : QObject(parent),
      quietImages_(quietImages > 0 ? quietImages : 1),
      attentionImages_(attentionImages > 0 ? attentionImages : 1) {
    timer_.setInterval(kStep);
    connect(&timer_, &QTimer::timeout, this, &TrayAnimation::Step);
}

void TrayAnimation::Follow(bool allSeen) {
    if (allSeen && images_ == Images::Attention)
        Show(Images::Quiet);
    else if (!allSeen && images_ == Images::Quiet)
        Show(Images::Attention);
}

void TrayAnimation::Show(Images images) {
    index_ = 0;
    images_ = images;
    // A list of one image stands still: no need to wake up every 100 ms.
    if (count(images_) > 1)
        timer_.start();
    else
        timer_.stop();
    emit frameChanged(images_, index_);
}

void TrayAnimation::Step() {
    const int n = count(images_);
    if (n <= 1) return;
    // With 4 images the index runs 0, 1, 2, 3, 0.
    index_ = (index_ + 1) % n;
    emit frameChanged(images_, index_);
}

int TrayAnimation::count(Images images) const {
    return images == Images::Quiet ? quietImages_ : attentionImages_;
}

}  // namespace vigilo
