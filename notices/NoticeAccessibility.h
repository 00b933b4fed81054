#pragma once

#include <QAccessibleWidget>
#include <QString>

class QWidget;

namespace vigilo {

// What assistive technology (a screen reader through AT-SPI) is told of a
// notice. A notice never takes the focus, so the reader learns of it only
// from its "showing" event: the notice is a notification whose name is a
// short title and whose description is its whole text.

// The title a reader speaks first: "Vigilo: новый ответ" and so on per kind.
QString NoticeTitle(int kind);

// The accessible interface of a notice window: role Notification, name and
// description as DescribeNotice set them, never focusable.
class NoticeAccessible : public QAccessibleWidget {
public:
    explicit NoticeAccessible(QWidget* notice);

    QAccessible::State state() const override;
    QString text(QAccessible::Text t) const override;
};

// Makes every notice window get a NoticeAccessible; call before a notice's
// first accessible interface is asked for (its constructor). Once is enough.
void InstallNoticeAccessibility();

// Names the notice and describes it with its text; before it is shown.
void DescribeNotice(QWidget& notice, int kind, const QString& text);

// Tells assistive technology that the notice has appeared. Qt says nothing
// itself for a tool-tip window, and a notice is one (so that it lands where
// it is put and takes no focus).
void AnnounceNotice(QWidget& notice);

}  // namespace vigilo
