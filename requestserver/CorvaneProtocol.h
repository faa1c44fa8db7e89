#pragma once
// The framed protocol between Tessaro and its Corvane child: one compact JSON object per line on
// Corvane's standard input (Tessaro to Corvane) and standard output (Corvane to Tessaro). Standard
// output carries nothing else.
//
// Corvane to Tessaro:
//   {"t":"hello","proto":1}                                     once, when ready
//   {"t":"result","obj":N,"seq":S,"accepted":true|false}        answer to a call
//   {"t":"event","obj":N,"ev":E,"kind":"download"|"get","host":..,"port":..,"file":..,
//    "request":..,"data":..}                                    the request's completion
// Tessaro to Corvane:
//   {"t":"create","obj":N}                                      a new request object
//   {"t":"release","obj":N}                                     the object is gone (no event follows)
//   {"t":"call","obj":N,"seq":S,"kind":..,"host":..,"port":..,"file":..,"request":..,"timeout":..,
//    "quiet":true|false}                                      quiet: answer only a refusal
//   {"t":"done","obj":N,"ev":E}                                 the event's handler has returned
//
// A call is answered by its result before Corvane reads the next line, so Tessaro can wait for it.
// Tessaro marks a call "quiet" when it knows the object to be idle (the call is then certainly
// taken): only a refusal would be answered, which saves a wake-up of Tessaro per request.
// Every complete line in Corvane's input buffer is handled before Corvane returns to its event
// loop. The object stays busy from the start of its request until "done" arrives for its event.
// Corvane ends when its standard input closes.
#include <QLatin1StringView>

namespace corvane::protocol {

inline constexpr int Version = 1;

inline constexpr QLatin1StringView Type{"t"};
inline constexpr QLatin1StringView Proto{"proto"};
inline constexpr QLatin1StringView Object{"obj"};
inline constexpr QLatin1StringView Sequence{"seq"};
inline constexpr QLatin1StringView Accepted{"accepted"};
inline constexpr QLatin1StringView EventNumber{"ev"};
inline constexpr QLatin1StringView Kind{"kind"};
inline constexpr QLatin1StringView Host{"host"};
inline constexpr QLatin1StringView Port{"port"};
inline constexpr QLatin1StringView File{"file"};
inline constexpr QLatin1StringView Request{"request"};
inline constexpr QLatin1StringView Timeout{"timeout"};
inline constexpr QLatin1StringView Data{"data"};
inline constexpr QLatin1StringView Quiet{"quiet"};

// Message types.
inline constexpr QLatin1StringView Hello{"hello"};
inline constexpr QLatin1StringView Result{"result"};
inline constexpr QLatin1StringView Event{"event"};
inline constexpr QLatin1StringView Create{"create"};
inline constexpr QLatin1StringView Release{"release"};
inline constexpr QLatin1StringView Call{"call"};
inline constexpr QLatin1StringView Done{"done"};

// Request kinds.
inline constexpr QLatin1StringView KindDownload{"download"};
inline constexpr QLatin1StringView KindGet{"get"};

} // namespace corvane::protocol
