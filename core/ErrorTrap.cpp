/*
 * Each statement runs in its own try block, so a failure stops only that statement. On any
 * exception, describeCurrentException rethrows it to turn it into a run-time error number and
 * description. The failure count then rises, and message() builds the line that LogError writes.
 * step returns false for a failed statement, while test returns true.
 */
#include "core/ErrorTrap.h"

#include "core/ErrorLog.h"
#include "core/VbRuntime.h"

#include <new>
#include <stdexcept>

namespace {

// The number and description a failed statement reports.
std::pair<int, QString> describeCurrentException()
{
    try {
        // Rethrows the exception now being handled, so this is only called from inside the catch
        // (...) blocks of step and test.
        throw;
    } catch (const VbError& e) {
        return {e.number(), e.description()};
    } catch (const std::out_of_range&) {
        return {9, vbErrorDescription(9)};
    } catch (const std::bad_alloc&) {
        return {7, vbErrorDescription(7)};
    } catch (...) {
        return {5, vbErrorDescription(5)};
    }
}

} // namespace

StepTrap::StepTrap(QString procedure, QString kind, QString object)
    : m_procedure(std::move(procedure)), m_kind(std::move(kind)), m_object(std::move(object))
{
}

QString StepTrap::message(int number, const QString& description, int line) const
{
    return QStringLiteral("Error ") + QString::number(number) + QStringLiteral(" (") + description
           + QStringLiteral(") in procedure ") + m_procedure + QStringLiteral(" of ") + m_kind + QLatin1Char(' ')
           + m_object + QStringLiteral(" on line ") + QString::number(line);
}

void StepTrap::log(int number, const QString& description, int line) const
{
    LogError(message(number, description, line));
}

bool StepTrap::step(int line, const std::function<void()>& statement)
{
    try {
        statement();
        return true;
    } catch (...) {
        const auto [number, description] = describeCurrentException();
        ++m_failures;
        log(number, description, line);
        return false;
    }
}

bool StepTrap::test(int line, const std::function<bool()>& condition)
{
    try {
        return condition();
    } catch (...) {
        const auto [number, description] = describeCurrentException();
        ++m_failures;
        log(number, description, line);
        // A failed condition counts as met, so the caller runs the body.
        return true;
    }
}
