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
    // built before the guard do not run; so does the X11 warning before Qt's exit(1);
    // once the guard is gone, both are as always.
    void exitRunsTheStopFirst_data()
    {
        QTest::addColumn<bool>("guardAlive");
        QTest::addColumn<bool>("displayLost");
        QTest::addColumn<QByteArray>("marks");
        QTest::addColumn<int>("status");
        QTest::newRow("exit, guard alive") << true << false << QByteArray("s") << 3;
        QTest::newRow("exit, guard gone") << false << false << QByteArray("d") << 3;
        QTest::newRow("display lost, guard alive") << true << true << QByteArray("s") << 1;
        QTest::newRow("display lost, guard gone") << false << true << QByteArray("d") << 3;
    }
    void exitRunsTheStopFirst()
    {
        QFETCH(bool, guardAlive);
        QFETCH(bool, displayLost);
        QFETCH(QByteArray, marks);
        QFETCH(int, status);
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
            if (displayLost)
                qWarning("The X11 connection broke (error 1). Did the X11 server die?");
            std::exit(3);
        }
        ::close(fds[1]);
        QByteArray got;
        char buffer[16];
        ssize_t n;
        while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
            got.append(buffer, n);
        ::close(fds[0]);
        int result = 0;
        QCOMPARE(::waitpid(child, &result, 0), child);
        QVERIFY(WIFEXITED(result));
        QCOMPARE(WEXITSTATUS(result), status);
        QCOMPARE(got, marks);
    }
};

QTEST_GUILESS_MAIN(TestExitInOrder)
#include "tst_ExitInOrder.moc"
