// What assistive technology learns of a notice through its accessible
// interface. That the notice's showing is announced on the accessibility bus
// is seen end to end (app_accessibility_e2e_test): the offscreen platform has
// no accessibility bridge to tell.

#include <QAccessible>
#include <QWidget>

#include "tests/notices/NoticeFixture.h"

namespace vigilo::test {
namespace {

class NoticeAccessibility : public NoticeFixture {};

struct KindCase {
    int kind;
    const char* title;
};

TEST_F(NoticeAccessibility, EachKindIsANotificationNamedByItsTitleAndDescribedByItsText) {
    const KindCase cases[] = {
        {0, "Vigilo: ответы удалены"}, {1, "Vigilo: новый ответ"}, {2, "Vigilo: тема удалена"}};
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.kind);
        const QString text =
            QStringLiteral("В сообщении \"Тема %1\" что-то случилось.").arg(c.kind);
        THintWnd* notice = open(c.kind, c.kind != 2, {}, {}, text);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(notice);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), QAccessible::Notification);
        EXPECT_EQ(iface->text(QAccessible::Name), QString::fromUtf8(c.title));
        EXPECT_EQ(iface->text(QAccessible::Description), text);
        EXPECT_NE(iface->text(QAccessible::Name), notice->windowTitle())
            << "the window's internal title is no name for a reader";
        EXPECT_FALSE(iface->state().focusable) << "a notice never takes the focus";
        EXPECT_FALSE(iface->state().invisible);
    }
}

TEST_F(NoticeAccessibility, OtherWidgetsKeepTheirOwnInterfaces) {
    open(0, true);
    QWidget plain;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&plain);
    ASSERT_NE(iface, nullptr);
    EXPECT_NE(iface->role(), QAccessible::Notification);
}

}  // namespace
}  // namespace vigilo::test
