#pragma once

#include <chrono>

#include <QObject>
#include <QTimer>

namespace vigilo {

// Which of the tray icon's two image lists is shown and which image of it:
// the quiet list (one image) while every topic has been seen, the attention
// list (frames stepping every 100 ms, back to the first after the last)
// while some topic has unseen changes. Only the switch between the lists
// resets the frame, so telling the same state again never restarts a
// running animation.
class TrayAnimation : public QObject {
    Q_OBJECT

public:
    enum class Images { Quiet, Attention };
    static constexpr std::chrono::milliseconds kStep{100};

    TrayAnimation(int quietImages, int attentionImages, QObject* parent = nullptr);

    // The state to show: every topic seen, or some topic unseen.
    void Follow(bool allSeen);

    Images images() const { return images_; }
    int imageIndex() const { return index_; }
    bool stepping() const { return timer_.isActive(); }
    // One step of the animation; the timer calls it.
    void Step();

signals:
    void frameChanged(vigilo::TrayAnimation::Images images, int index);

private:
    void Show(Images images);
    int count(Images images) const;

    int quietImages_;
    int attentionImages_;
    Images images_ = Images::Quiet;
    int index_ = 0;
    QTimer timer_;
};

}  // namespace vigilo
