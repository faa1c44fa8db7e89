#pragma once
// What the program takes for a control character wherever a text must stay on one line of one of
// its files or be shown for people to read: U+0000 to U+001F, U+007F, and U+0080 to U+009F (among
// them U+0085, which some readers take for a line break). Line breaks and the tab are among them.
#include <QChar>

inline bool isControlCharacter(char32_t code)
{
    return code < 0x20 || (code >= 0x7F && code < 0xA0);
}

inline bool isControlCharacter(QChar c)
{
    return isControlCharacter(char32_t(c.unicode()));
}
