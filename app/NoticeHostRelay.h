#pragma once

#include <string>

#include <QImage>

#include "notices/NoticeHost.h"
#include "platform/FileOperations.h"

namespace vigilo {

// The notice manager is made before the main window, which serves its
// notices: this stands in for the window until it exists and after it has
// gone. Without a window every call does nothing.
class NoticeHostRelay : public NoticeHost {
public:
    void setTarget(NoticeHost* target) { target_ = target; }
    NoticeHost* target() const { return target_; }

    void MarkSeen(PostRef post) override {
        if (target_) target_->MarkSeen(post);
    }
    void UpdateTrayIcon() override {
        if (target_) target_->UpdateTrayIcon();
    }
    int SavePosts() override { return target_ ? target_->SavePosts() : kFileFailed; }
    void OpenPage(const std::string& url) override {
        if (target_) target_->OpenPage(url);
    }
    const QImage& NoticeBackground(int kind) override {
        static const QImage none;
        return target_ ? target_->NoticeBackground(kind) : none;
    }

private:
    NoticeHost* target_ = nullptr;
};

}  // namespace vigilo
