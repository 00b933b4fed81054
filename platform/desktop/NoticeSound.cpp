#include "platform/desktop/NoticeSound.h"

#include <canberra.h>

namespace vigilo {

NoticeSound::~NoticeSound() {
    if (context_) ca_context_destroy(context_);
}

int NoticeSound::Play() {
    // Made at the first sound: a user who never wants one never talks to
    // the sound server.
    if (!context_) {
        if (const int made = ca_context_create(&context_); made != CA_SUCCESS) {
            context_ = nullptr;
            return made;
        }
        ca_context_change_props(context_, CA_PROP_APPLICATION_NAME, "Vigilo",
                                CA_PROP_APPLICATION_ID, "vigilo", CA_PROP_APPLICATION_ICON_NAME,
                                "vigilo", nullptr);
    }
    return ca_context_play(context_, 0, CA_PROP_EVENT_ID, "message-new-instant",
                           CA_PROP_EVENT_DESCRIPTION, "Новое в форуме", nullptr);
}

}  // namespace vigilo
