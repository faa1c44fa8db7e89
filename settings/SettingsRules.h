#pragma once
// The pure rules of the settings window: how values become command texts, how the 11-character
// alarm sequence text is built and read, and the settings export file. No widgets here, so the
// rules can be checked on their own.

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace SettingsRules {

// A number in its shortest decimal form ("12.5", "30", "-1").
QString shortestNumber(double value);

// The command code of name box i (0..16): "1".."9" for 0..8, "k".."r" for 9..16.
QString labelCode(int index);

// The unit keeps names and passwords as 8-bit text (Windows-1252). The position of the first
// character of the text it cannot take (both halves of a pair count as one character), or -1.
qsizetype firstCharUnitCannotTake(const QString& text);

// The message that refuses such a text in its box; a password is not repeated in it.
QString unitCannotTakeMessage(const QString& text, qsizetype at, bool secret);

// The length of the character at position `at`: 2 for both halves of a pair, else 1 (a half
// without its other half counts as a character of its own).
qsizetype charLengthAt(const QString& text, qsizetype at);

// The four octets, three digits each, first octet first ("010000000005").
QString ipDigits(const std::array<quint8, 4>& octets);

// Rounds a number read from an octet box; nullopt when it is no byte.
std::optional<quint8> octetValue(double value);

// A static address the unit can be moved to: not 0.0.0.0, not 255.255.255.255.
bool usableStaticAddress(const std::array<quint8, 4>& octets);

// Alarm sequence: event 0..24, three steps (action 0..23, pause 0..3800), repeat 0..60.
struct Sequence {
    int event = 0;
    std::array<int, 3> action{};
    std::array<int, 3> pause{};
    int repeat = 0;
};

inline constexpr int kEventCount = 25;
inline constexpr int kActionCount = 24;
inline constexpr int kMaxPause = 3800;
inline constexpr int kMaxRepeat = 60;

// The pause of a box as the sequence carries it: rounded half to even, kept within 0..3800.
int pauseFromNumber(double value);
// The repeat of a box: fraction dropped, kept within 0..60.
int repeatFromNumber(double value);
// The 11-character text; an event or action of -1 (nothing chosen) is written as 0 ("@").
QString constructSequence(const Sequence& s);
// The raw values of an 11-character text (nullopt for any other length); values are not checked.
std::optional<Sequence> parseSequence(const QString& text);
// An 11-character text whose every field is within its range.
bool isValidSequence(const QString& text);

// The settings export file, as the window's controls and the unit record give it.
struct SettingsFile {
    std::array<QString, 16> values; // a0 a1 b0 b1 ... h0 h1
    bool staticIP = false;          // s
    std::array<QString, 4> octets;  // s1..s4
    std::array<QString, 17> labels; // l1..l9, lk..lr
    std::array<QString, 9> sequences;
    std::array<QString, 9> alarmLabels;
};

inline constexpr const char* kKeySeparator = "<%%>";

// The key of value line i (0..15): "a0", "a1", "b0", ... "h1".
QString valueKey(int index);
// The key of label i (0..16): "l1".."l9", "lk".."lr".
QString labelKey(int index);

// The 58 lines, each ended by CR LF: in Windows-1252, or a line in UTF-8 where that code page cannot
// hold its text (toAnsiOrUtf8). readSettingsFile reads each line back by its own form.
QByteArray buildSettingsFile(const SettingsFile& file);

// Reads a file by position into `file`, which holds the current texts: a line without its key
// leaves its value alone. Lines end with CR LF or LF. The alarm block is taken only when all 18
// lines are present, and a stored sequence is replaced only by a valid one. `problems` receives a
// description per missing line or skipped block. Returns true when the whole file was present.
bool readSettingsFile(const QByteArray& bytes, SettingsFile& file, QStringList* problems = nullptr);

// Whether the file, read from its start, holds the beginning of what buildSettingsFile writes (as
// an export cut off before its end leaves it): nothing yet, or whole lines of the 58 in their
// order, the keyed ones with their keys and the two markers as they are, then at most the start of
// the next line. Anything else is not an export of this program.
bool isExportLeftover(QIODevice& file);

} // namespace SettingsRules
