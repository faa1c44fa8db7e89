/*
 * Builds a workspace's starting e-mail settings and the credential text handed to the mailer.
 */
#include "core/LocationData.h"

EmailSettingsData defaultEmailSettings(const QString& sendersName)
{
    EmailSettingsData settings;
    settings.SMTPPort = kDefaultSMTPPort;
    settings.SendersEmail = QString::fromLatin1(kDefaultSendersEmail);
    settings.SendersName = sendersName;
    settings.Subject = QString::fromLatin1(kDefaultEmailSubject);
    return settings;
}

QString mailerCredentials(const EmailSettingsData& settings)
{
    // Without ReqAuth the result is empty, whatever AuthUN and AuthPW hold.
    if (!settings.ReqAuth)
        return QString();
    return settings.AuthUN + QLatin1Char(':') + settings.AuthPW;
}
