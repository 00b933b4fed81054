#include "notices/hint_unit.h"

#include <utility>

#include <QMouseEvent>
#include <QPainter>

#include "notices/NoticeAccessibility.h"
#include "notices/NoticeActivation.h"
#include "notices/NoticePictures.h"
#include "notices/NoticeSlide.h"
#include "notices/hint_manager_unit.h"
#include "platform/desktop/DesktopCompositor.h"

namespace vigilo {

THintWnd::THintWnd(CHintManager& manager, NoticeHost& host)
    : QWidget(nullptr,
              // A tool-tip window bypasses the window manager: it lands exactly
              // where move() puts it, step by step, has no taskbar entry and is
              // never activated (a plain tool window is, on some platforms).
              Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                  Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus),
      manager_(manager),
      host_(host) {
    // Before anything asks for this window's accessible interface.
    InstallNoticeAccessibility();
    setWindowTitle(QStringLiteral("HintWnd"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(kClientWidth, kClientHeight);

    font = QFont(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    // Where Tahoma is missing, the nearest sans face stands in.
    font.setStyleHint(QFont::SansSerif);

    Timer1.setInterval(kTickMs);
    connect(&Timer1, &QTimer::timeout, this, &THintWnd::Timer1Timer);
}

THintWnd::~THintWnd() = default;

void THintWnd::ShowNotice(QPoint slot, std::string address, QString noticeText, PostRef topic,
                          bool canClick, int eventKind) {
    kind = eventKind;
    home = slot;
    post = topic;
    move(home);
    clock = y();
    text = std::move(noticeText);
    url = std::move(address);
    clickable = canClick;
    lift = 0;
    // Decided before the window exists: translucency needs a window made for it.
    ShapeToPanel(!DesktopCompositorRunning());
    DescribeNotice(*this, kind, text);
    show();
    AnnounceNotice(*this);
    Timer1.start();
}

void THintWnd::ShapeToPanel(bool cut) {
    // A compositor blends the picture's transparent margin and its shadow with
    // the desktop. Without one, transparent pixels show black, so the window
    // is cut to the rounded panel instead.
    setAttribute(Qt::WA_TranslucentBackground, !cut);
    setAttribute(Qt::WA_OpaquePaintEvent, cut);
    if (cut)
        setMask(NoticePictures::panelRegion());
    else
        clearMask();
}

void THintWnd::Timer1Timer() {
    const NoticeSlide::Step step = NoticeSlide::Tick(clock, lift, y(), home.y(), height());
    if (step.moved) move(x(), step.top);
    if (step.close) {
        Timer1.stop();
        hide();
        manager_.RemoveHint(this);
    }
}

void THintWnd::paintEvent(QPaintEvent*) {
    FormPaint();
}

void THintWnd::FormPaint() {
    QPainter p(this);
    const QImage& background = host_.NoticeBackground(kind);
    // Under the picture: nothing where the desktop shows through, black in a
    // window cut to the panel (only the panel's soft edge blends with it).
    QColor under =
        testAttribute(Qt::WA_TranslucentBackground) ? QColor(Qt::transparent) : QColor(Qt::black);
    if (background.size() != size()) under = palette().color(QPalette::Button);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), under);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // A plain copy at the picture's own size, never scaled.
    p.drawImage(QPoint(0, 0), background);

    const QRect textRect = rect().adjusted(kTextMargin, kTextMargin, -kTextMargin, -kTextMargin);
    p.setClipRect(textRect);
    p.setFont(font);
    p.setPen(Qt::black);
    // Server texts are plain: no mnemonic flag, so "&" stays an ampersand,
    // and drawText never reads markup.
    p.drawText(textRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text);
}

void THintWnd::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    Memo1MouseUp(event->button());
}

void THintWnd::Memo1MouseUp(Qt::MouseButton button) {
    Timer1.stop();
    hide();
    // Any other button only closes it.
    if (button == Qt::LeftButton)
        ActivateNotice(host_, {url, text, post, clickable, static_cast<EventKind>(kind)});
    // Must stay the last thing the handler does: the manager schedules this
    // window's destruction.
    manager_.RemoveHint(this);
}

}  // namespace vigilo
