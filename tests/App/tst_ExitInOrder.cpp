#include "App/ExitInOrder.h"

#include <cstdlib>
#include <QtTest>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int g_marks = -1; // the write end of the pipe the child reports through

} // namespace

// The leak checker's own hook: a forked child ends with the parent's test threads
// unjoined, which it would take for leaks.
extern "C" int __lsan_is_turned_off()
{
    return g_marks >= 0;
}

namespace {

void markStaticEnd()
{
    [[maybe_unused]] const ssize_t n = ::write(g_marks, "d", 1);
}

} // namespace

class TestExitInOrder : public QObject {
    Q_OBJECT
private slots:
    // An exit() runs the stop and keeps the status, and the destructors of what was
    // built before the guard do not run; once the guard is gone, exit() is as always.
    void exitRunsTheStopFirst_data()
    {
        QTest::addColumn<bool>("guardAlive");
        QTest::addColumn<QByteArray>("marks");
        QTest::newRow("guard alive") << true << QByteArray("s");
        QTest::newRow("guard gone") << false << QByteArray("d");
    }
    void exitRunsTheStopFirst()
    {
        QFETCH(bool, guardAlive);
        QFETCH(QByteArray, marks);
        int fds[2];
        QCOMPARE(::pipe(fds), 0);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            ::close(fds[0]);
            g_marks = fds[1];
            std::atexit(markStaticEnd);
            auto* guard = new zs::ExitInOrder(
                [] { [[maybe_unused]] const ssize_t n = ::write(g_marks, "s", 1); });
            if (!guardAlive)
                delete guard;
            std::exit(3);
        }
        ::close(fds[1]);
        QByteArray got;
        char buffer[16];
        ssize_t n;
        while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
            got.append(buffer, n);
        ::close(fds[0]);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 3);
        QCOMPARE(got, marks);
    }
};

QTEST_GUILESS_MAIN(TestExitInOrder)
#include "tst_ExitInOrder.moc"
