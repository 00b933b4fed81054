/*
 * Builds the forum's opening topics and works out who wrote a reply and what it says.
 * DemoOpeningState stores just a serial and a time for each reply; ReplyAuthor and ReplyText later
 * hash that serial with Mix to index the fixed tables. Changing the order or length of kAuthors or
 * kPhrases therefore changes what replies already stored appear to say.
 */
#include "tools/demo_forum/DemoContent.h"

#include <array>

namespace vigilo {

namespace {

struct OpeningTopic {
    uint32_t id;
    uint32_t forum;
    const char* title;
    int replies;
};

// Some titles carry <, > , & and quotes on purpose: they must show as typed.
constexpr std::array<OpeningTopic, 12> kOpeningTopics{{
    {101, 4, "Правила форума — читать всем!", 3},
    {345, 3, "Знакомство: расскажите о себе", 45},
    {512, 16, "Какой ноутбук взять до 60 тысяч?", 31},
    {777, 14, "Что быстрее: std::vector<int> или std::list<int>?", 61},
    {1024, 14, "Qt & CMake: не находит \"Qt6Config.cmake\"", 12},
    {1313, 15, "Медленный интернет по вечерам", 7},
    {2048, 17, "Во что играете этой зимой?", 29},
    {2718, 9, "Ремонт на кухне: с чего начать", 5},
    {3141, 11, "Фильмы «на вечер»: советуем друг другу", 88},
    {4096, 6, "Продам велосипед, почти новый", 0},
    {5000, 5, "Анекдоты 'из жизни' <без цензуры>", 120},
    {6174, 19, "Куда поехать летом: море или горы?", 30},
}};

constexpr std::array<const char*, 10> kAuthors{{"Алексей_К", "Марина", "dimon77", "Старый_Ворчун",
                                                "Лена Светлова", "kot_matroskin", "Игорь",
                                                "Незнайка", "Оля-ля", "Sergey_P"}};

constexpr std::array<const char*, 16> kPhrases{{
    "Согласен, у меня было то же самое.",
    "А можно подробнее? Не совсем понял.",
    "Попробуйте <code>перезагрузить</code> — обычно помогает.",
    "Плюсую предыдущему оратору.",
    "Было уже, поищите поиском :)",
    "У меня работает, проверял вчера вечером.",
    "Спасибо, помогло!",
    "Не соглашусь: всё зависит от задачи.",
    "Кто-нибудь пробовал \"второй способ\"? Как впечатления?",
    "Фото приложить не могу, но поверьте на слово.",
    "Тема огонь, подписался.",
    "Модераторы, почистите флуд, пожалуйста.",
    "Вопрос & ответ: а если сделать наоборот?",
    "Вчера видел то же самое в соседнем разделе.",
    "Ждём продолжения!",
    "Цена вопроса — 2 500 руб. & доставка.",
}};

// splitmix64: spreads consecutive serials over the lists.
uint64_t Mix(uint64_t x) {
    // The sums and products rely on unsigned wrap-around modulo 2^64, so the type must stay
    // uint64_t.
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

}  // namespace

DemoState DemoOpeningState(int64_t now) {
    constexpr int64_t kReplyGap = 37 * 60;  // seconds between two opening replies of a topic
    DemoState state;
    for (const auto& opening : kOpeningTopics) {
        DemoTopic topic;
        topic.id = opening.id;
        topic.forum = opening.forum;
        topic.title = opening.title;
        // Replies go in oldest first. With 3 replies the times are now - 6660, now - 4440 and now
        // - 2220 seconds. Serials run on from one topic to the next, so no two replies share one.
        for (int k = 0; k < opening.replies; ++k)
            topic.replies.push_back({state.nextSerial++, now - (opening.replies - k) * kReplyGap});
        state.topics.push_back(std::move(topic));
    }
    return state;
}

std::string ReplyAuthor(uint64_t serial) {
    return kAuthors[Mix(serial) % kAuthors.size()];
}

std::string ReplyText(uint64_t serial) {
    // The xor gives the text a hash of its own. With the author's hash, % 10 and % 16 would agree
    // in parity, and an even author index would only ever meet even phrases.
    const uint64_t bits = Mix(serial ^ 0x5a5a5a5aULL);
    std::string text = kPhrases[bits % kPhrases.size()];
    // About one reply in three says a second thing.
    if ((bits >> 32) % 3 == 0) {
        text += ' ';
        // Skipping the low 8 bits makes this pick separate from the first, which used the lowest
        // 4. Both can still land on the same phrase.
        text += kPhrases[(bits >> 8) % kPhrases.size()];
    }
    return text;
}

}  // namespace vigilo
