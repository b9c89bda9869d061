#pragma once

#include <QTest>
#include <QtGlobal>

// Skips the running test when a tool it needs (an X server, a session bus) is missing,
// except where CI is set: there the missing tool is a fault of the machine, and a skip
// would let the tests that need it pass without running.
#define ZS_SKIP_WITHOUT_TOOL(message)                                                              \
    do {                                                                                           \
        if (qEnvironmentVariableIsSet("CI"))                                                       \
            QFAIL(message);                                                                        \
        QSKIP(message);                                                                            \
    } while (false)
