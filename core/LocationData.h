#pragma once
// The unit record and the e-mail settings record: plain values, copied field by field.
//
// Widths follow the stored forms: "byte" fields are quint8, "integer" fields qint16, "long"
// fields qint32; flags are bool. A default-constructed record holds empty texts, zeros and
// false everywhere, which is what a unit slot holds right after the registry grows.

#include <QString>

#include <array>

struct ChannelData {
    QString Name;         // channel name, caption of its level meter
    quint8 Level = 0;     // current audio level 0..255 as the unit reports it
    bool Enabled = false; // monitoring of the channel switched on
};

struct LevelAlarmData {
    QString Name;       // alarm name
    quint8 Limit = 0;   // threshold in percent 0..100
    bool State = false; // alarm present
};

struct InputData {
    QString Name;       // LED or input caption
    bool State = false; // on
};

struct RelayData {
    QString Name;      // relay caption
    quint8 State = 0;  // 1 = on (latched)
    quint8 Locked = 0; // 1 = locked
};

// Delivery schedules of the log print and log e-mail (LogAutoPrint, LogAutoEmail).
enum DeliverySchedule : quint8 {
    dsDisabled = 0,
    dsEveryHour = 1,
    dsEvery3Hours = 2,
    dsEvery12Hours = 3,
    dsEveryDay = 4,
    dsEveryWeek = 5,
    dsEveryMonth = 6,
    dsOnSizeLimit = 7,
};

struct LogSettingsData {
    QString LogFile;                             // full path of the current log file
    qint16 LogInt = 0;                           // minutes between entries; 0 = logging off
    std::array<QString, 2> LogFormat;            // 0 = header template, 1 = entry template
    qint16 LogDelInt = 0;                        // delete archives older than N days; 0 = keep
    qint16 LogSizeLimit = 0;                     // archive at this size in kilobytes
    quint8 LogAutoPrint = 0;                     // DeliverySchedule
    std::array<quint8, 2> LogAutoPrintDetails{}; // 0 = hour 0..23; 1 = weekday 0..6 or day index 0..27
    QString LogEmailAddr;                        // recipient of the log e-mail
    QString LogEmailSubj;                        // subject of the log e-mail
    quint8 LogAutoEmail = 0;                     // DeliverySchedule
    std::array<quint8, 2> LogAutoEmailDetails{}; // as LogAutoPrintDetails
    std::array<QString, 2> LogAlarmSym;          // marks for 0 = silence alarm, 1 = overload alarm
    bool LogAppendMarkers = false;               // append those marks to logged levels
};

// Defaults a newly added unit receives (not applied when a workspace is loaded).
inline constexpr qint16 kDefaultLogInt = 180;
inline constexpr qint16 kDefaultLogSizeLimit = 10240;
inline constexpr const char* kDefaultLogAlarmSymSilence = "*";
inline constexpr const char* kDefaultLogAlarmSymOverload = "#";
inline constexpr const char* kLogFileSuffix = " Software Log.html";
inline constexpr const char* kLogEmailSubjPrefix = "Software Log delivery for ";

struct LocationData {
    QString UnitName;
    // Alarm monitoring on: 0 silence CH1, 1 silence CH2, 2 overload CH1, 3 overload CH2,
    // 4 external input 1, 5 external input 2.
    std::array<bool, 6> AlarmMonEnabled{};
    std::array<ChannelData, 2> Channels;
    std::array<LevelAlarmData, 2> SilenceAlarms;
    std::array<LevelAlarmData, 2> OverloadAlarms;
    std::array<InputData, 2> CustomLEDs;
    std::array<InputData, 2> ExtInputs;
    // Relays 1..6: 0..2 belong to channel 1, 3..5 to channel 2.
    std::array<RelayData, 6> UnitRelays;
    std::array<quint8, 2> SilOnDelay{};
    std::array<quint8, 2> SilOffDelay{};
    std::array<quint8, 2> OverOnDelay{};
    std::array<quint8, 2> OverOffDelay{};
    std::array<quint8, 2> ExtOnDelay{};
    std::array<quint8, 2> ExtOffDelay{};
    std::array<quint8, 4> IPAddress{}; // static address, first octet first
    bool StaticIP = false;
    std::array<QString, 9> Sequence;   // 11-character alarm sequence texts
    std::array<QString, 9> AlarmLabel; // names of the nine alarm sequences
    quint8 FirmwareMajor = 0;
    quint8 FirmwareMinor = 0;
    qint32 AlarmStateBits = 0; // bit k set: sequence k + 1 active (k = 0..8)
    LogSettingsData Logging;
    std::array<QString, 20> NotifyInfo; // notification entries, opaque here; empty = free
};

struct EmailSettingsData {
    // Master e-mail list: address, chr 8, name, chr 8, time window. Empty or starting with
    // chr 8 = free entry.
    std::array<QString, 20> Emails;
    QString SMTPServer;
    qint16 SMTPPort = 0;
    bool ReqAuth = false;
    QString AuthUN; // held Base64-encoded (the form AUTH LOGIN sends)
    QString AuthPW; // held Base64-encoded
    QString SendersEmail;
    QString SendersName;
    QString Subject;         // alarm e-mail subject template
    QString AdditionalMsg;   // appended to every alarm e-mail body
    bool UseOutlook = false; // hand messages to the desktop mail client instead of SMTP
};

inline constexpr qint16 kDefaultSMTPPort = 25;
inline constexpr const char* kDefaultEmailSubject = "%alarmname triggered on %sitename at %timestamp";
inline constexpr const char* kDefaultSendersEmail = "noreply@tessaro.local";

// The e-mail settings a workspace starts from: empty list, port 25, the subject template, the
// built-in no-reply sender, and `sendersName` (the title-and-version text) as sender name.
EmailSettingsData defaultEmailSettings(const QString& sendersName);

// What the mailer receives as credentials: "user:password" in their held (Base64) forms when
// authentication is required, else the empty text. Base64 holds no ":", so the split is safe.
QString mailerCredentials(const EmailSettingsData& settings);
