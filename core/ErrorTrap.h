#pragma once
// "Trap, log and go on": a procedure runs its numbered statements through a StepTrap; a statement
// that throws is written to the error log as
//   "Error N (description) in procedure P of Kind Object on line L"
// and the procedure goes on with the next statement. A VbError reports its own number; a
// std::out_of_range counts as 9 "Subscript out of range", std::bad_alloc as 7 "Out of memory",
// anything else as 5 "Invalid procedure call or argument". No exception leaves step() or test().

#include <QString>
#include <functional>

class StepTrap {
public:
    // kind is "Module", "Form" or "User Control"; object the module, window or control name.
    StepTrap(QString procedure, QString kind, QString object);

    // Runs one statement. Returns true when it completed, false when it failed and was logged.
    bool step(int line, const std::function<void()>& statement);

    // A condition statement: a failing test counts as true (the program enters the body).
    bool test(int line, const std::function<bool()>& condition);

    // The exact error-log text for a failure of this procedure at this line.
    QString message(int number, const QString& description, int line) const;
    // Writes that text to the error log (for failures found without an exception).
    void log(int number, const QString& description, int line) const;
    // How many statements of this trap have failed so far.
    int failures() const { return m_failures; }

private:
    int m_failures = 0;
    QString m_procedure;
    QString m_kind;
    QString m_object;
};
