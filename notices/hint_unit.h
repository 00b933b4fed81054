#pragma once

#include <string>

#include <QFont>
#include <QPoint>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "notices/NoticeHost.h"

namespace vigilo {

class CHintManager;

// One pop-up notice: a borderless, always-on-top window that never takes the
// focus. It slides up from its slot, rests, and closes itself after 515 ticks;
// a left click activates it (ActivateNotice), any click closes it. Whenever
// it closes it asks the manager to remove and destroy it.
class THintWnd : public QWidget {
    Q_OBJECT

public:
    static constexpr int kClientWidth = 260;
    static constexpr int kClientHeight = 148;
    static constexpr int kTextMargin = 15;
    static constexpr int kTickMs = 20;

    THintWnd(CHintManager& manager, NoticeHost& host);
    ~THintWnd() override;

    // Places the window at home, keeps the data, shows it and starts the slide.
    void ShowNotice(QPoint home, std::string url, QString text, PostRef post, bool clickable,
                    int kind);
    // Cut (true): the window is shaped to the picture's rounded panel, for a
    // desktop without a compositor. Otherwise the picture's margin and shadow
    // are translucent. ShowNotice chooses; call before the window is shown.
    void ShapeToPanel(bool cut);
    // One tick of Timer1; public so that the slide can be driven step by step.
    void Timer1Timer();

    // Written only by ShowNotice and the handlers.
    QTimer Timer1;
    int clock = 0;
    std::string url;  // Windows-1251
    bool clickable = false;
    QString text;
    QFont font;
    int lift = 0;
    PostRef post;
    QPoint home;
    int kind = 0;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void FormPaint();
    void Memo1MouseUp(Qt::MouseButton button);

    CHintManager& manager_;
    NoticeHost& host_;
};

}  // namespace vigilo
