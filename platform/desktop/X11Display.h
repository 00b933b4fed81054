#pragma once

namespace vigilo {

// The screen DISPLAY names (":0.1" is screen 1); 0 when it names none.
int DisplayScreenNumber();

}  // namespace vigilo
