#include "app/postid_unit.h"

#include <QComboBox>
#include <QFontInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <tuple>
#include <utility>

#include "app/FormGrowth.h"
#include "app/PostIdInput.h"
#include "watch/ForumSections.h"

namespace vigilo {

TPostIdWnd::TPostIdWnd(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
    setWindowTitle(QStringLiteral("Введите ид поста"));
    setModal(true);

    Label2 = new QLabel(QStringLiteral("Введите номер поста (содержимое get-переменной)"), this);
    Edit1 = new QLineEdit(this);
    Button1 = new QPushButton(QStringLiteral("Ok"), this);
    Button1->setDefault(true);
    Button1->setMinimumWidth(75);
    Label3 = new QLabel(QStringLiteral("Выберите форум:"), this);
    ComboBox1 = new QComboBox(this);
    ComboBox1->setEditable(true);
    // Typing a title picks that section; it never adds one.
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox1->setMaxVisibleItems(static_cast<int>(forumSections.size()));
    for (const ForumSection& section : forumSections)
        ComboBox1->addItem(QLatin1Char(' ') + QString::fromUtf8(section.title));
    Label1 = new QLabel(QStringLiteral("Введите, если необходимо, номер сессии:"), this);
    Edit2 = new QLineEdit(this);

    const std::pair<QObject*, const char*> names[] = {
        {Label2, "Label2"},       {Edit1, "Edit1"},   {Button1, "Button1"}, {Label3, "Label3"},
        {ComboBox1, "ComboBox1"}, {Label1, "Label1"}, {Edit2, "Edit2"}};
    for (const auto& [object, name] : names) object->setObjectName(QLatin1String(name));

    Label2->setBuddy(Edit1);
    Label3->setBuddy(ComboBox1);
    Label1->setBuddy(Edit2);
    // Short names for a screen reader; the labels' instructions describe them.
    for (const auto& [field, name, label] :
         {std::tuple<QWidget*, const char*, QLabel*>{Edit1, "Номер поста", Label2},
          {ComboBox1, "Форум", Label3},
          {Edit2, "Номер сессии", Label1}}) {
        field->setAccessibleName(QString::fromUtf8(name));
        field->setAccessibleDescription(label->text());
    }

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(8, 4, 8, 8);
    layout->setHorizontalSpacing(7);
    layout->setVerticalSpacing(3);
    layout->addWidget(Label2, 0, 0, 1, 2);
    layout->addWidget(Edit1, 1, 0);
    layout->addWidget(Button1, 1, 1);
    layout->addWidget(Label3, 2, 0, 1, 2);
    layout->addWidget(ComboBox1, 3, 0, 1, 2);
    layout->addWidget(Label1, 4, 0, 1, 2);
    layout->addWidget(Edit2, 5, 0, 1, 2);
    layout->setRowStretch(6, 1);
    layout->setColumnStretch(0, 1);

    QWidget::setTabOrder(Button1, Edit1);
    QWidget::setTabOrder(Edit1, ComboBox1);
    QWidget::setTabOrder(ComboBox1, Edit2);

    // The designed size grown with the font, or what the texts need when
    // that is more. The longest label gets a character's room beyond its
    // measured width: a desktop's hinting may draw a line a pixel or two
    // wider than measured, and the line's last character would be cut.
    QSize needed = layout->sizeHint();
    needed.rwidth() += Label2->fontMetrics().averageCharWidth();
    const QScreen* screen = QGuiApplication::primaryScreen();
    resize(GrownSize(QSize(360, 165), FontGrowth(QFontInfo(font()).pixelSize()), needed,
                     screen ? screen->availableSize() : QSize()));
    connect(Button1, &QPushButton::clicked, this, &TPostIdWnd::Button1Click);
}

bool TPostIdWnd::Execute() {
    id = 0;
    forum = 0;
    Edit1->clear();
    Edit2->clear();
    ComboBox1->setCurrentIndex(-1);
    ComboBox1->clearEditText();
    // The number is what the user types first.
    Edit1->setFocus();
    return exec() == QDialog::Accepted;
}

void TPostIdWnd::Button1Click() {
    // The box's text decides, not its last chosen entry: typing over a chosen
    // section must not keep it.
    const std::optional<PostIdChoice> choice = AcceptPostIdInput(
        Edit1->text(), SectionIndexFromText(ComboBox1->currentText()), Edit2->text());
    if (!choice) return;
    id = choice->id;
    forum = choice->forum;
    accept();
    session = choice->session;
}

}  // namespace vigilo
