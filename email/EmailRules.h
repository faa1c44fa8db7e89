#pragma once
// The pure rules of the master e-mail list window: reading the carrier list, building an SMS address,
// and the normalising of its time and port boxes. No widgets here, so the rules can be checked on
// their own.

#include <QByteArray>
#include <QLatin1String>
#include <QString>

#include <optional>
#include <QStringList>

namespace EmailRules {

// The last carrier item: the SMS address is the number at the gateway typed by hand.
inline constexpr QLatin1String kNotInList("Not in the list");

// A carrier line of "CarrierList.txt" (already trimmed) is listed when it is not empty, holds
// "[phone#@" in any case and ends with "]".
bool isCarrierEntry(const QString& trimmedLine);
// The entries of a carrier list file's bytes: CR, CR LF and LF all end a line.
QStringList parseCarrierList(const QByteArray& contents);
// The SMS address for a phone number and a chosen carrier item.
QString buildSmsAddress(const QString& phone, const QString& carrierItem, const QString& customCarrier);
// Normalising an hour (limit 24) or minute (limit 59) box: a whole number as the operator's
// language writes it, sign dropped, capped, two ASCII digits; nullopt for any other text (an
// empty box included), which the box refuses.
std::optional<QString> normaliseTimeBox(const QString& text, int limit);
// The port box rule: a whole number as the operator's language writes it, kept within 0 to 32767
// and written in ASCII digits; nullopt for any other text, which the box refuses.
std::optional<QString> clampPortText(const QString& text);

} // namespace EmailRules
