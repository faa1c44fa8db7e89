#pragma once
// Reading the framed protocol (see CorvaneProtocol.h), shared by both ends: complete lines taken
// off a receive buffer, and one line read into its fields. A line that is not a JSON object reads
// as a message of no type, which both ends ignore.
#include "requestserver/CorvaneProtocol.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

namespace corvane::protocol {

struct Message {
    QString type;
    qint64 object = 0;
    QJsonValue sequence;   // echoed as received
    bool accepted = false;
    qint64 eventNumber = 0;
    QString kind;
    QString host;
    qint32 port = 0;
    QString file;
    QString request;
    qint32 timeout = 0;
    QString data;
    bool quiet = false;
};

// Removes every complete line (ended by LF) from the front of `buffer` and returns them without
// their LF; an incomplete last line stays in the buffer.
inline QList<QByteArray> takeLines(QByteArray& buffer)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (;;) {
        const qsizetype eol = buffer.indexOf('\n', start);
        if (eol < 0)
            break;
        lines.append(buffer.mid(start, eol - start));
        start = eol + 1;
    }
    buffer.remove(0, start);
    return lines;
}

inline Message readMessage(const QByteArray& line)
{
    const QJsonObject m = QJsonDocument::fromJson(line).object();
    Message msg;
    msg.type = m.value(Type).toString();
    msg.object = m.value(Object).toInteger();
    msg.sequence = m.value(Sequence);
    msg.accepted = m.value(Accepted).toBool();
    msg.eventNumber = m.value(EventNumber).toInteger();
    msg.kind = m.value(Kind).toString();
    msg.host = m.value(Host).toString();
    msg.port = qint32(m.value(Port).toInteger());
    msg.file = m.value(File).toString();
    msg.request = m.value(Request).toString();
    msg.timeout = qint32(m.value(Timeout).toInteger());
    msg.data = m.value(Data).toString();
    msg.quiet = m.value(Quiet).toBool();
    return msg;
}

} // namespace corvane::protocol
