/*
 * Hands the journal and PDF-printing switches lambdas that read their variables at each call, so a
 * test may change them as it goes; Corvane's server folder is copied once, here.
 */
#include "tests/support/TestSeams.h"

#include "platform/TestSwitches.h"
#include "requestserver/client/CorvaneLink.h"

#include <QtGlobal>

void installTestSeams()
{
    ui::setJournalSwitches({
        [] {
            const QByteArray v = qgetenv("TESSARO_TEST_JOURNAL");
            // Any non-empty value but "0", even "no", turns journal mode on.
            return !v.isEmpty() && v != "0";
        },
        [] { return qEnvironmentVariable("TESSARO_JOURNAL_FILE"); },
        [] { return qEnvironmentVariable("TESSARO_JOURNAL_ANSWERS"); },
    });
    setPrintToPdf([] { return qEnvironmentVariable("TESSARO_PRINT_TO_PDF"); });
    corvane::Link::serverFolder() = qEnvironmentVariable("TESSARO_BIN_DIR");
}
