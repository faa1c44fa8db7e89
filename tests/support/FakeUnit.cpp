/*
 * Stands in for a monitoring unit in tests by running a small HTTP/1.1 server that answers from a
 * FakeUnitState. Each accepted socket gets a Connection record in Private. onReadyRead parses the
 * first request on it into a FakeUnitRequest, records it, and answers at once or after the set
 * delay. answer applies the first matching failure rule, or writes a page from pageBody or a
 * get.spi result from runCommand. onDisconnected settles the in-flight count and the finished
 * stamp, then carries out any pending address move. Commands change the state and later page
 * bodies read it back.
 */
#include "tests/support/FakeUnit.h"

#include <QHash>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

namespace {

// The pages built from state. Any other page, except get.spi or a page with an override, is
// answered 404.
const QStringList kPages = {QStringLiteral("logindata.htm"), QStringLiteral("vardata.htm"),
                            QStringLiteral("lbldata.htm"), QStringLiteral("setdata.htm"),
                            QStringLiteral("alarmdata.htm")};

QString num(int v)
{
    return QString::number(v);
}
QString flag(bool v)
{
    return v ? QStringLiteral("1") : QStringLiteral("0");
}

// Returns -1 for non-numeric, negative or too-large text so callers can answer ERR; e.g. "6" with
// size 6 gives -1, and "5" gives 5.
int clampIndex(const QString& text, int size)
{
    bool ok = false;
    const int i = text.toInt(&ok);
    return ok && i >= 0 && i < size ? i : -1;
}

} // namespace

FakeUnitState::FakeUnitState()
{
    labels = {QStringLiteral("Fake Unit"),  QStringLiteral("Channel 1"), QStringLiteral("Channel 2"),
              QStringLiteral("Relay 1"),    QStringLiteral("Relay 2"),   QStringLiteral("Relay 3"),
              QStringLiteral("Relay 4"),    QStringLiteral("Relay 5"),   QStringLiteral("Relay 6"),
              QStringLiteral("Silence 1"),  QStringLiteral("Silence 2"), QStringLiteral("Overload 1"),
              QStringLiteral("Overload 2"), QStringLiteral("LED 1"),     QStringLiteral("LED 2"),
              QStringLiteral("Input 1"),    QStringLiteral("Input 2")};
    settings = {10, 10, 90, 90, 5, 5, 5, 5, 2, 2, 2, 2, 1, 1, 1, 1};
    // Nine sequences and nine alarm labels, named "Alarm 1" to "Alarm 9".
    for (int k = 0; k < 9; ++k) {
        sequences[k] = QStringLiteral("@@@@@@@@@@@");
        alarmLabels[k] = QStringLiteral("Alarm %1").arg(k + 1);
    }
}

// Linear scan returning the first pair with that key, so a repeated name yields its earliest
// value. Use hasParam to tell an absent name from an empty value.
QString FakeUnitRequest::param(const QString& name) const
{
    for (const auto& [key, value] : params) {
        if (key == name)
            return value;
    }
    return QString();
}

bool FakeUnitRequest::hasParam(const QString& name) const
{
    for (const auto& p : params) {
        if (p.first == name)
            return true;
    }
    return false;
}

// Works on the raw target, so kept values stay percent-encoded. Only text after the first '?'
// counts, so a target like "/vardata.htm&timestamp=1" with no '?' gives an empty string.
QString FakeUnitRequest::queryWithoutPassword() const
{
    QByteArray query = target;
    const qsizetype q = query.indexOf('?');
    query = q >= 0 ? query.mid(q + 1) : QByteArray();
    QList<QByteArray> kept;
    for (const QByteArray& piece : query.split('&')) {
        // Filtering by prefix keeps the remaining pieces in their sent order.
        if (piece.startsWith("pw_sp=") || piece.startsWith("timestamp="))
            continue;
        kept.append(piece);
    }
    return QString::fromLatin1(kept.join('&'));
}

struct FakeUnit::Private {
    // remaining counts matching requests left: a positive count is decremented per use, 0 means
    // used up, and -1 never reaches 0, so that rule lasts until cleared.
    struct Rule {
        Failure mode;
        QString target;
        int remaining;
        QByteArray body;
    };
    // buffer collects all bytes read. requestIndex points into requests for the finished stamp.
    // counted means inFlight was raised for this socket. stalled marks connections that
    // clearFailures must close.
    struct Connection {
        QByteArray buffer;
        int requestIndex = -1;
        bool gotRequest = false;
        bool counted = false;
        bool stalled = false;
    };

    FakeUnit* q = nullptr;
    QTcpServer* server = nullptr;
    QString address;
    quint16 port = 0;
    FakeUnitState state;
    bool enforce = true;
    bool follow = true;
    int delayMs = 0;
    QHash<QString, QByteArray> overrides;
    QList<Rule> rules;
    QList<FakeUnitRequest> requests;
    QHash<QTcpSocket*, Connection> connections;
    // inFlight rises when a request is parsed and falls when its connection ends; maxInFlight
    // keeps its peak.
    int inFlight = 0;
    int maxInFlight = 0;
    int connectionCount = 0;
    QString pendingMove; // new listening address once the address command's answer went out

    void accept();
    void onReadyRead(QTcpSocket* socket);
    void onDisconnected(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const FakeUnitRequest& r);
    QByteArray runCommand(const FakeUnitRequest& request);
    Rule* matchRule(const QString& page);
    bool listen(const QString& addr, quint16 p);
};

// Creates the server once and reuses it, closing it first so the same object can move to a new
// address. On failure the server stays closed and address and port keep their old values. The port
// is read back, so port 0 resolves to the one actually bound.
bool FakeUnit::Private::listen(const QString& addr, quint16 p)
{
    if (!server) {
        server = new QTcpServer(q);
        QObject::connect(server, &QTcpServer::newConnection, q, [this] { accept(); });
    }
    server->close();
    if (!server->listen(QHostAddress(addr), p))
        return false;
    address = addr;
    port = server->serverPort();
    return true;
}

void FakeUnit::Private::accept()
{
    // Loops because one newConnection signal can cover several queued connections.
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        ++connectionCount;
        connections.insert(socket, Connection{});
        QObject::connect(socket, &QTcpSocket::readyRead, q, [this, socket] { onReadyRead(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, q, [this, socket] { onDisconnected(socket); });
        // Data may already be buffered before readyRead was connected, so it is handled now rather
        // than waiting for a signal that may not come.
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

void FakeUnit::Private::onReadyRead(QTcpSocket* socket)
{
    auto it = connections.find(socket);
    if (it == connections.end())
        return;
    Connection& c = it.value();
    c.buffer += socket->readAll();
    // Bytes keep being appended after the first request but are never parsed.
    if (c.gotRequest)
        return; // one request per connection; anything more is ignored
    // Both CRLF CRLF and bare LF LF end the headers; any request body is never read.
    qsizetype end = c.buffer.indexOf("\r\n\r\n");
    if (end < 0)
        end = c.buffer.indexOf("\n\n");
    if (end < 0)
        return;

    FakeUnitRequest r;
    qsizetype eol = c.buffer.indexOf('\n');
    r.rawLine = c.buffer.left(eol);
    if (r.rawLine.endsWith('\r'))
        r.rawLine.chop(1);
    const QList<QByteArray> parts = r.rawLine.split(' ');
    // The target is the second space-separated token. A malformed line gives an empty target and
    // page, which leads to a 404.
    r.target = parts.size() >= 2 ? parts.at(1) : QByteArray();
    QByteArray path = r.target.startsWith('/') ? r.target.mid(1) : r.target;
    qsizetype cut = path.size();
    // The path ends at whichever of '?' or '&' comes first, e.g. "vardata.htm&timestamp=1" gives
    // page "vardata.htm" and query "timestamp=1".
    for (char sep : {'?', '&'}) {
        const qsizetype at = path.indexOf(sep);
        if (at >= 0 && at < cut)
            cut = at;
    }
    r.page = QString::fromUtf8(QByteArray::fromPercentEncoding(path.left(cut)));
    const QByteArray query = cut < path.size() ? path.mid(cut + 1) : QByteArray();
    if (!query.isEmpty()) {
        // A piece without '=' gets an empty value, and "a&&b" yields an entry with an empty key.
        for (const QByteArray& piece : query.split('&')) {
            const qsizetype eq = piece.indexOf('=');
            const QByteArray key = eq >= 0 ? piece.left(eq) : piece;
            const QByteArray value = eq >= 0 ? piece.mid(eq + 1) : QByteArray();
            r.params.append({QString::fromUtf8(QByteArray::fromPercentEncoding(key)),
                             QString::fromUtf8(QByteArray::fromPercentEncoding(value))});
        }
    }
    if (r.hasParam(QStringLiteral("pw_sp"))) {
        const QString pw = r.param(QStringLiteral("pw_sp"));
        // Tried from Admin down, so when two levels share a password the higher level wins; the
        // isEmpty check stops an empty pw_sp from matching an unset password.
        for (int level = Admin; level >= Reader; --level) {
            if (!state.passwords[level].isEmpty() && state.passwords[level] == pw) {
                r.accessLevel = level;
                break;
            }
        }
    }
    r.arrived = QDateTime::currentDateTime();
    // Taken before the append, so it equals the new request's position.
    c.requestIndex = int(requests.size());
    c.gotRequest = true;
    c.counted = true;
    requests.append(r);
    ++inFlight;
    maxInFlight = std::max(maxInFlight, inFlight);
    // Emitted before the answer, so a connected slot sees the request before any command it
    // carries changes the state.
    emit q->requestReceived(r);

    if (delayMs > 0) {
        // The guard plus the contains check skip the late answer if the socket was deleted or
        // dropped, by stop or a disconnect, during the delay.
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(delayMs, q, [this, guard, r] {
            if (guard && connections.contains(guard.data()))
                answer(guard.data(), r);
        });
    } else {
        answer(socket, r);
    }
}

void FakeUnit::Private::onDisconnected(QTcpSocket* socket)
{
    auto it = connections.find(socket);
    if (it == connections.end())
        return;
    if (it->counted) {
        --inFlight;
        // requestIndex is -1 after clearRequests, so no stamp is written then.
        if (it->requestIndex >= 0 && it->requestIndex < requests.size())
            requests[it->requestIndex].finished = QDateTime::currentDateTime();
    }
    connections.erase(it);
    // Deferred because this runs from the socket's own signal.
    socket->deleteLater();
    // The move waits until a connection closes, so the command's answer has gone out on the old
    // address; the current port is reused.
    if (!pendingMove.isEmpty()) {
        const QString to = pendingMove;
        pendingMove.clear();
        if (listen(to, port))
            emit q->listenerMoved(to);
    }
}

// Returns the first rule with requests left whose target is empty or equals the page, using up one
// of its count; e.g. times 2 applies to two matching requests, then it is skipped.
FakeUnit::Private::Rule* FakeUnit::Private::matchRule(const QString& page)
{
    for (Rule& rule : rules) {
        if (rule.remaining == 0)
            continue;
        if (!rule.target.isEmpty() && rule.target != page)
            continue;
        if (rule.remaining > 0)
            --rule.remaining;
        return &rule;
    }
    return nullptr;
}

// announced lets the header claim more bytes than the body holds. Connection: close matches the
// one-request-per-connection handling.
static QByteArray response(int status, const QByteArray& body, qsizetype announced = -1)
{
    const QByteArray reason = status == 200 ? "OK" : status == 404 ? "Not Found" : "Error";
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
           + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
           + QByteArray::number(announced >= 0 ? announced : body.size())
           + "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n" + body;
}

void FakeUnit::Private::answer(QTcpSocket* socket, const FakeUnitRequest& r)
{
    const bool isCommand = r.page == QLatin1String("get.spi");
    // Called once per request, so a counted rule is consumed even by modes that send nothing.
    const Rule* rule = matchRule(r.page);
    const Failure mode = rule ? rule->mode : Failure::None;

    // Evaluated lazily so a command runs only when its answer is used. An override wins even for
    // get.spi, in which case the command is not executed.
    auto normalBody = [&]() -> std::pair<int, QByteArray> {
        if (overrides.contains(r.page))
            return {200, overrides.value(r.page)};
        if (isCommand)
            return {200, runCommand(r)};
        if (kPages.contains(r.page))
            return {200, q->pageBody(r.page)};
        return {404, QByteArrayLiteral("<html><body>Not Found</body></html>")};
    };

    switch (mode) {
    case Failure::Stall:
        // No write and no close: the request stays in flight until the client closes or
        // clearFailures runs.
        connections[socket].stalled = true;
        return;
    case Failure::Reset: {
        // Linger on with a zero timeout makes the close send RST instead of FIN. onDisconnected is
        // called directly so the bookkeeping happens now; a later call finds no entry and returns.
        const struct linger lg {
            1, 0
        };
        ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        socket->abort();
        onDisconnected(socket);
        return;
    }
    case Failure::Close:
        // The disconnected signal does the bookkeeping later.
        socket->disconnectFromHost();
        return;
    case Failure::EmptyBody:
        socket->write(response(200, QByteArray()));
        break;
    case Failure::NotFound:
        socket->write(response(404, rule->body.isEmpty() ? QByteArrayLiteral("Not Found") : rule->body));
        break;
    case Failure::CustomBody:
        socket->write(response(200, rule->body));
        break;
    case Failure::PartialThenStall: {
        // For get.spi this runs the command, so the state changes even though the answer is cut
        // short.
        const QByteArray full = normalBody().second;
        const QByteArray part = rule->body.isEmpty() ? full.left(full.size() / 2) : rule->body;
        // The announced length is at least one byte more than sent, so the client always waits for
        // more; e.g. full 40 and half 20 announce 40, while a custom 50-byte part announces 51.
        socket->write(response(200, part, std::max(full.size(), part.size() + 1)));
        socket->flush();
        connections[socket].stalled = true;
        return;
    }
    case Failure::None: {
        const auto [status, body] = normalBody();
        socket->write(response(status, body));
        break;
    }
    }
    socket->disconnectFromHost();
}

// Checks pwstat_sp, cmd_sp, cmd2_sp and cmd3_sp in that order, and the first present decides; the
// answer is an "OK" or "ERR" line.
QByteArray FakeUnit::Private::runCommand(const FakeUnitRequest& r)
{
    const QByteArray ok = QByteArrayLiteral("OK\r\n");
    const QByteArray err = QByteArrayLiteral("ERR\r\n");
    const int level = r.accessLevel;
    const QString param = r.param(QStringLiteral("param_sp"));
    const QString param2 = r.param(QStringLiteral("param2_sp"));
    const QString data = r.param(QStringLiteral("newdata_sp"));

    // Needs no level: a wrong or missing password sets sessionLevel to 0.
    if (r.hasParam(QStringLiteral("pwstat_sp"))) {
        state.sessionLevel = level;
        return ok;
    }
    if (r.hasParam(QStringLiteral("cmd_sp"))) {
        const QString cmd = r.param(QStringLiteral("cmd_sp"));
        const bool relayCommand = cmd == "c" || cmd == "o" || cmd == "m" || cmd == "v";
        // Relay commands need Controller and the rest Admin; with enforcement off every level
        // passes. The level is checked before the command letter, so an unknown letter is also
        // refused when the level is too low.
        if (enforce && level < (relayCommand ? Controller : Admin))
            return err;
        if (relayCommand) {
            const int i = clampIndex(param, 6);
            if (i < 0)
                return err;
            if (cmd == "c")
                state.relayState[i] = 1;
            else if (cmd == "o")
                state.relayState[i] = 0;
            else if (cmd == "m")
                ++state.momentaryCount[i];
            else
                state.relayLocked[i] = param2.toInt() != 0 ? 1 : 0;
            return ok;
        }
        if (cmd == "a") {
            const int i = clampIndex(param, 6);
            if (i < 0)
                return err;
            state.alarmMonEnabled[i] = param2.toInt() != 0;
            return ok;
        }
        if (cmd == "e") {
            const int i = clampIndex(param, 2);
            if (i < 0)
                return err;
            state.channelEnabled[i] = param2.toInt() != 0;
            return ok;
        }
        return err;
    }
    if (r.hasParam(QStringLiteral("cmd2_sp"))) {
        if (enforce && level < Admin)
            return err;
        const QString cmd = r.param(QStringLiteral("cmd2_sp"));
        if (cmd.size() != 1)
            return err;
        const QChar c = cmd.at(0);
        // Letters a-h select a pair of settings: index (c - 'a') * 2 + i, e.g. 'c' with param_sp 1
        // writes settings[5].
        if (c >= 'a' && c <= 'h') {
            const int i = clampIndex(param, 2);
            if (i < 0)
                return err;
            // Non-numeric data stores 0.
            state.settings[(c.unicode() - 'a') * 2 + i] = data.toInt();
            return ok;
        }
        // Digits 1-9 map to labels 0-8, and letters k-r to labels 9-16.
        if (c >= '1' && c <= '9') {
            state.labels[c.unicode() - '1'] = data;
            return ok;
        }
        if (c >= 'k' && c <= 'r') {
            state.labels[9 + c.unicode() - 'k'] = data;
            return ok;
        }
        if (c == 'u' || c == 'v' || c == 'w') {
            state.passwords[c == 'u' ? Admin : c == 'v' ? Controller : Reader] = data;
            return ok;
        }
        if (c == 's') {
            if (data.size() != 13)
                return err;
            if (data.at(12) == '1') {
                state.staticIP = false;
                return ok;
            }
            std::array<int, 4> octets{};
            for (int k = 0; k < 4; ++k) {
                // Non-digit text parses as 0 and is accepted; only values above 255 are refused.
                octets[k] = data.mid(k * 3, 3).toInt();
                if (octets[k] > 255)
                    return err;
            }
            state.staticIP = true;
            state.ipAddress = octets;
            // Deferred through pendingMove so the OK reaches the client before the listener moves.
            if (follow) {
                pendingMove = QStringLiteral("%1.%2.%3.%4").arg(octets[0]).arg(octets[1]).arg(octets[2]).arg(octets[3]);
            }
            return ok;
        }
        return err;
    }
    if (r.hasParam(QStringLiteral("cmd3_sp"))) {
        if (enforce && level < Admin)
            return err;
        // cmd3_sp picks entry 0-8; param_sp 0 writes its sequence and 1 its alarm label.
        const int k = clampIndex(r.param(QStringLiteral("cmd3_sp")), 9);
        if (k < 0)
            return err;
        if (param == "0")
            state.sequences[k] = data;
        else if (param == "1")
            state.alarmLabels[k] = data;
        else
            return err;
        return ok;
    }
    return err;
}

FakeUnit::FakeUnit(QObject* parent) : QObject(parent), d(std::make_unique<Private>())
{
    // Back pointer used by Private for parenting, signal connections and emits.
    d->q = this;
}

FakeUnit::~FakeUnit()
{
    stop();
}

// ipAddress is filled only for a four-part dotted address; non-numeric parts become 0.
bool FakeUnit::start(const QString& address, quint16 port)
{
    if (!d->listen(address, port))
        return false;
    const QStringList octets = address.split('.');
    if (octets.size() == 4) {
        for (int k = 0; k < 4; ++k)
            d->state.ipAddress[k] = octets.at(k).toInt();
    }
    return true;
}

void FakeUnit::stopListening()
{
    if (d->server)
        d->server->close();
}

// Clearing connections first and disconnecting the socket signals keeps onDisconnected from
// running, so inFlight is reset here. Open requests get no finished stamp, and recorded requests
// are kept.
void FakeUnit::stop()
{
    stopListening();
    const auto sockets = d->connections.keys();
    d->connections.clear();
    for (QTcpSocket* socket : sockets) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    d->inFlight = 0;
}

bool FakeUnit::isListening() const
{
    return d->server && d->server->isListening();
}
QString FakeUnit::address() const
{
    return d->address;
}
quint16 FakeUnit::port() const
{
    return d->port;
}
QString FakeUnit::key() const
{
    return d->address + ':' + QString::number(d->port);
}
FakeUnitState& FakeUnit::state()
{
    return d->state;
}
const FakeUnitState& FakeUnit::state() const
{
    return d->state;
}

void FakeUnit::setPassword(int level, const QString& password)
{
    // Levels outside 1-3 are ignored.
    if (level >= Reader && level <= Admin)
        d->state.passwords[level] = password;
}

void FakeUnit::setFirmware(int major, int minor)
{
    d->state.firmwareMajor = major;
    d->state.firmwareMinor = minor;
}

void FakeUnit::setEnforceLevels(bool on)
{
    d->enforce = on;
}
void FakeUnit::setFollowAddressChange(bool on)
{
    d->follow = on;
}

// Overrides win. Otherwise the first line is the page name without its extension, e.g. "vardata",
// followed by the state fields in page order.
QByteArray FakeUnit::pageBody(const QString& page) const
{
    if (d->overrides.contains(page))
        return d->overrides.value(page);
    const FakeUnitState& s = d->state;
    QStringList lines{page.section('.', 0, 0)};
    if (page == QLatin1String("logindata.htm")) {
        lines << num(s.sessionLevel) << num(s.firmwareMajor) << num(s.firmwareMinor);
    } else if (page == QLatin1String("vardata.htm")) {
        for (int v : s.relayState)
            lines << num(v);
        lines << flag(s.silenceAlarm[0]) << flag(s.silenceAlarm[1]) << flag(s.overloadAlarm[0])
              << flag(s.overloadAlarm[1]) << flag(s.customLed[0]) << flag(s.customLed[1]) << flag(s.extInput[0])
              << flag(s.extInput[1]) << num(s.level[0]) << num(s.level[1]) << flag(s.channelEnabled[0])
              << flag(s.channelEnabled[1]);
        for (int v : s.relayLocked)
            lines << num(v);
        for (bool v : s.alarmMonEnabled)
            lines << flag(v);
        lines << num(s.alarmStateBits);
    } else if (page == QLatin1String("lbldata.htm")) {
        for (const QString& label : s.labels)
            lines << label;
    } else if (page == QLatin1String("setdata.htm")) {
        for (int v : s.settings)
            lines << num(v);
        // Inverted on purpose: "0" means static.
        lines << (s.staticIP ? QStringLiteral("0") : QStringLiteral("1"));
        for (int v : s.ipAddress)
            lines << num(v);
    } else if (page == QLatin1String("alarmdata.htm")) {
        for (const QString& seq : s.sequences)
            lines << seq;
        for (const QString& label : s.alarmLabels)
            lines << label;
    } else if (page == QLatin1String("get.spi")) {
        // A fixed OK, without running any command.
        return QByteArrayLiteral("OK\r\n");
    } else {
        return QByteArray();
    }
    return joinLines(lines);
}

void FakeUnit::setPageBody(const QString& page, const QByteArray& body)
{
    d->overrides.insert(page, body);
}
void FakeUnit::clearPageBody(const QString& page)
{
    d->overrides.remove(page);
}

// Appended, so earlier rules take priority over later ones for the same page.
void FakeUnit::addFailure(Failure mode, const QString& target, int times, const QByteArray& body)
{
    d->rules.append({mode, target, times, body});
}

void FakeUnit::clearFailures()
{
    d->rules.clear();
    // Stalled connections are released by closing them.
    for (auto it = d->connections.begin(); it != d->connections.end(); ++it) {
        if (it->stalled)
            it.key()->disconnectFromHost();
    }
}

void FakeUnit::setResponseDelay(int ms)
{
    d->delayMs = ms;
}
QList<FakeUnitRequest> FakeUnit::requests() const
{
    return d->requests;
}

QList<QByteArray> FakeUnit::requestLines() const
{
    QList<QByteArray> lines;
    for (const FakeUnitRequest& r : d->requests)
        lines << r.rawLine;
    return lines;
}

void FakeUnit::clearRequests()
{
    d->requests.clear();
    for (auto& c : d->connections)
        c.requestIndex = -1; // finished times of older requests are dropped
}

int FakeUnit::inFlight() const
{
    return d->inFlight;
}
int FakeUnit::maxInFlight() const
{
    return d->maxInFlight;
}
void FakeUnit::resetMaxInFlight()
{
    // Starts from the current count rather than 0, so connections still open keep counting.
    d->maxInFlight = d->inFlight;
}
int FakeUnit::connectionCount() const
{
    return d->connectionCount;
}

// E.g. {"a", "b"} gives "a\r\nb\r\n"; an empty list gives an empty body.
QByteArray FakeUnit::joinLines(const QStringList& lines)
{
    QByteArray out;
    for (const QString& line : lines)
        out += line.toUtf8() + "\r\n";
    return out;
}
