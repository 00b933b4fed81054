#pragma once

#include <cstdint>
#include <optional>

#include <QString>

namespace vigilo {

// What the topic-ID dialog hands to the add command.
struct PostIdChoice {
    int32_t id = 0;
    int32_t forum = 0;  // a section number of forumSections
    QString session;    // as typed, blanks included
};

// The topic number typed by the user: a whole decimal number in the signed
// 32-bit range, after optional leading blanks, with an optional sign. Any
// other text reads as 0.
int32_t PostNumberFromText(const QString& text);

// The section chosen by the text of the dialog's section box: its position in
// forumSections when the text is exactly a section's title, with or without
// the one blank the list puts before it; -1 for any other text.
int SectionIndexFromText(const QString& text);

// The dialog's acceptance rule, tested in this order: a number was typed, a
// section is chosen (its position in forumSections), the number is not 0.
// nullopt: the input is refused and the dialog stays open.
std::optional<PostIdChoice> AcceptPostIdInput(const QString& number, int sectionIndex,
                                              const QString& session);

}  // namespace vigilo
