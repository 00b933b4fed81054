/*
 * Holds the fixed table of forum sections and finds a title by its section number.
 */
#include "watch/ForumSections.h"

namespace vigilo {

const std::array<ForumSection, 15> forumSections{{
    {3, "Общий форум"},
    {4, "Новости и объявления"},
    {16, "Компьютеры и техника"},
    {14, "Программирование"},
    {15, "Интернет и сети"},
    {17, "Игры"},
    {11, "Кино и музыка"},
    {13, "Книги и литература"},
    {18, "Спорт"},
    {19, "Путешествия"},
    {10, "Авто и мото"},
    {9, "Дом и семья"},
    {7, "Работа и учёба"},
    {6, "Барахолка"},
    {5, "Флейм и юмор"},
}};

QString ForumTitle(uint32_t number) {
    // The table is in display order, not sorted by number, so the search goes through it entry by
    // entry.
    for (const auto& section : forumSections)
        if (section.number == number) return QString::fromUtf8(section.title);
    return {};
}

}  // namespace vigilo
