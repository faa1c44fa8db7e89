#pragma once
// A simulated monitoring unit: an HTTP server on a loopback address that serves the five unit
// pages from a state it keeps, answers get.spi commands, records every request it gets and can be
// told to misbehave (stall, answer empty, send part of a body, answer 404, reset, stop listening).
//
// It runs on the event loop of the thread that creates it (in a test: the test's own thread).
// Link `tessaro_fakeunit` and include "tests/support/FakeUnit.h".
//
//   FakeUnit unit;
//   QVERIFY(unit.start("127.0.0.2", 0));          // port 0: any free port, see port()
//   unit.setPassword(FakeUnit::Admin, "secret");
//   unit.state().relayState[2] = 1;
//   ... drive Tessaro against unit.key() ...
//   QTRY_COMPARE(unit.requests().size(), 2);
//   QCOMPARE(unit.requests().last().page, "get.spi");
//   QCOMPARE(unit.requests().last().param("cmd_sp"), "c");
//   QCOMPARE(unit.maxInFlight(), 1);
#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <utility>

class QTcpServer;
class QTcpSocket;

// Everything a unit reports on its pages. Tests read and write the fields directly.
struct FakeUnitState {
    // Access: passwords per level (index 1 Reader, 2 Controller, 3 Admin; index 0 unused; an empty
    // password never matches). The login command sets sessionLevel, which logindata.htm reports.
    std::array<QString, 4> passwords;
    int sessionLevel = 0;
    int firmwareMajor = 2;
    int firmwareMinor = 0;

    // vardata.htm
    std::array<int, 6> relayState{};                                         // lines 1-6, 0/1
    std::array<bool, 2> silenceAlarm{};                                      // lines 7-8
    std::array<bool, 2> overloadAlarm{};                                     // lines 9-10
    std::array<bool, 2> customLed{};                                         // lines 11-12
    std::array<bool, 2> extInput{};                                          // lines 13-14
    std::array<int, 2> level{};                                              // lines 15-16, 0-255
    std::array<bool, 2> channelEnabled{true, true};                          // lines 17-18
    std::array<int, 6> relayLocked{};                                        // lines 19-24, 0/1
    std::array<bool, 6> alarmMonEnabled{true, true, true, true, true, true}; // lines 25-30
    int alarmStateBits = 0;                                                  // line 31, bits 0-8

    // lbldata.htm lines 1-17: 0 unit name, 1-2 channels, 3-8 relays, 9-10 silence alarms,
    // 11-12 overload alarms, 13-14 custom LEDs, 15-16 external inputs.
    std::array<QString, 17> labels;

    // setdata.htm lines 1-16, as numbers: settings[line - 1]. Lines 1-2 silence limits, 3-4
    // overload limits, 5-6 silence ON delays, 7-8 silence OFF, 9-10 overload ON, 11-12 overload
    // OFF, 13-14 external ON, 15-16 external OFF.
    std::array<int, 16> settings{};
    bool staticIP = true;           // line 17: "0" when static, "1" when dynamic
    std::array<int, 4> ipAddress{}; // lines 18-21; start() fills it from the listening address

    // alarmdata.htm: lines 1-9 sequences, 10-18 alarm labels.
    std::array<QString, 9> sequences;
    std::array<QString, 9> alarmLabels;

    // Momentary relay pulses received (param_sp=i&cmd_sp=m); the state itself does not change.
    std::array<int, 6> momentaryCount{};

    FakeUnitState();
};

// One request as the unit received it.
struct FakeUnitRequest {
    QByteArray rawLine; // the request line without CR LF, e.g. "GET /vardata.htm&timestamp=20261214153000 HTTP/1.1"
    QByteArray target;  // the request target exactly as sent, e.g. "/vardata.htm&timestamp=20261214153000"
    QString page;       // the file: text of the path before "?" or "&" without the leading "/", e.g. "vardata.htm"
    // The parameters in order, split on "&" and the first "=", values percent-decoded (%XX only, "+"
    // stays). A page download yields {"timestamp", "2026..."}; a command yields pw_sp first.
    QList<std::pair<QString, QString>> params;
    int accessLevel = 0; // level that pw_sp matched (commands), 0 when none
    QDateTime arrived;   // when the request line had arrived
    QDateTime finished;  // when the connection ended (invalid while open)

    QString param(const QString& name) const; // first value of name, null QString when absent
    bool hasParam(const QString& name) const;
    // The query without pw_sp and timestamp, e.g. "param_sp=2&cmd_sp=c" (raw, as sent).
    QString queryWithoutPassword() const;
};

class FakeUnit : public QObject {
    Q_OBJECT
public:
    enum Level { Reader = 1, Controller = 2, Admin = 3 };

    enum class Failure {
        None,             // answer normally
        Stall,            // read the request, never answer, keep the connection open
        EmptyBody,        // 200 with an empty body
        PartialThenStall, // headers announcing the whole body, then part of it, then nothing more
        NotFound,         // 404 with a body (the rule's body, default "Not Found")
        Reset,            // reset the connection (RST) without answering
        Close,            // close the connection without answering
        CustomBody,       // 200 with the rule's body instead of the page
    };

    explicit FakeUnit(QObject* parent = nullptr);
    ~FakeUnit() override;

    // Listens on address:port (port 0 picks a free one). Returns false when it cannot listen.
    bool start(const QString& address = QStringLiteral("127.0.0.1"), quint16 port = 0);
    // Stops accepting connections (later connections are refused); open connections stay.
    void stopListening();
    // Stops listening and drops every open connection.
    void stop();
    bool isListening() const;
    QString address() const;
    quint16 port() const;
    QString key() const; // "address:port", the unit key Tessaro uses

    FakeUnitState& state();
    const FakeUnitState& state() const;
    void setPassword(int level, const QString& password);
    void setFirmware(int major, int minor);

    // When on (default), commands other than the login need a matching pw_sp: relay commands
    // level 2 or above, everything else level 3. A refused command is answered "ERR" and changes
    // nothing. Tests should assert on what was requested rather than on this.
    void setEnforceLevels(bool on);
    // When on (default), a static-address command moves the listener to the new address (same
    // port) once its answer has been sent.
    void setFollowAddressChange(bool on);

    // The page body served for a page name (one of the five, or "get.spi" for the command answer).
    QByteArray pageBody(const QString& page) const;
    // Serve these exact bytes for a page until cleared (malformed pages, odd line counts).
    void setPageBody(const QString& page, const QByteArray& body);
    void clearPageBody(const QString& page);

    // Misbehave for requests whose page is target (empty target: every request), for the next
    // `times` matching requests (-1: until cleared). Rules are tried in the order added; the first
    // that matches and has requests left applies. body: for NotFound and CustomBody the body; for
    // PartialThenStall the part sent (empty: the first half of the normal body).
    void addFailure(Failure mode, const QString& target = QString(), int times = -1,
                    const QByteArray& body = QByteArray());
    void clearFailures();
    // Delay every answer by ms (after the request has arrived).
    void setResponseDelay(int ms);

    // Recording.
    QList<FakeUnitRequest> requests() const;
    QList<QByteArray> requestLines() const; // the raw request lines, in order of arrival
    void clearRequests();
    int inFlight() const;    // requests received whose connection is still open
    int maxInFlight() const; // highest inFlight() seen since start or resetMaxInFlight()
    void resetMaxInFlight();
    int connectionCount() const; // connections accepted since start

    // Builds a page body from lines: line 0 first, each line followed by CR LF (so the final CR LF
    // makes the unread empty last line). Helper for tests that craft pages.
    static QByteArray joinLines(const QStringList& lines);

signals:
    void requestReceived(const FakeUnitRequest& request);
    void listenerMoved(const QString& newAddress);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
