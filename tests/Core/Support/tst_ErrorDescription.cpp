/*
 * Checks the text that users see for an error, passed as an exception or as an exception_ptr: a
 * store error gives its own description, another standard exception its what() read as UTF-8.
 */
#include "Core/Database/DatabaseError.h"
#include "Core/Support/ErrorDescription.h"

#include <QtTest>
#include <stdexcept>

using namespace zs;

class TestErrorDescription : public QObject {
    Q_OBJECT
private slots:
    void storeErrorsShowTheirDescription();
    void otherErrors();
};

void TestErrorDescription::storeErrorsShowTheirDescription()
{
    const DatabaseError error = DatabaseError::stepFailed(19);
    // Users see the Chinese description, not the diagnostic text of logs.
    QCOMPARE(localizedDescription(error), error.description());
    QVERIFY(localizedDescription(error) != QString::fromUtf8(error.what()));
    QCOMPARE(localizedDescription(std::make_exception_ptr(error)), error.description());
}

void TestErrorDescription::otherErrors()
{
    QCOMPARE(localizedDescription(std::runtime_error("磁盘已满")), QStringLiteral("磁盘已满"));
    // An int is not a std::exception and carries no text, so a fixed phrase is used.
    QCOMPARE(localizedDescription(std::make_exception_ptr(42)), QStringLiteral("未知错误"));
    // A null pointer means that there was no error.
    QCOMPARE(localizedDescription(std::exception_ptr()), QString());
}

QTEST_GUILESS_MAIN(TestErrorDescription)
#include "tst_ErrorDescription.moc"
