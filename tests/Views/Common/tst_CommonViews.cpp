/*
 * Checks the pieces that the views share: the palette colours, the lookup from symbol names to
 * themed icons, and the way a modal sheet reacts to the keyboard. The icon fallback is installed
 * once, before the first test, because the symbol test resolves names through it. The sheet test
 * is table driven: its _data function lists a key, its modifiers and the expected outcome, and the
 * body then runs per row with a fresh window and sheet.
 */
#include "Views/Common/Icons.h"
#include "Views/Common/Palette.h"
#include "Views/Common/Sheet.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace zs;

class tst_CommonViews : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { installIconThemeFallback(); }

    void paletteSlotsAndIconColours()
    {
        const ZT& zt = ZT::zt();
        QCOMPARE(&zt, &ZT::zt());
        QCOMPARE(zt.accent.redF(), 0.0f);
        // QColor stores RGB components as 16-bit integers, so the expected value goes through
        // fromRgbF as well; comparing 0.48 with a component read back could fail on rounding.
        QCOMPARE(zt.accent, QColor::fromRgbF(0.0f, 0.48f, 1.0f));
        QCOMPARE(iconColor(FileTypeCategory::all), iconColor(FileTypeCategory::executable));
        QCOMPARE(iconColor(FileTypeCategory::image), zt.success);
        QCOMPARE(iconColor(FileTypeCategory::archive), zt.warning);
        QCOMPARE(iconColor(FileTypeCategory::folder), zt.lightBlue);
    }

    // Every symbol the views draw must come out of the fallback theme, or a button
    // shows up blank on a desktop without its own icon theme.
    void everySymbolResolvesUnderAdwaita()
    {
        QIcon::setThemeName(QStringLiteral("Adwaita"));
        // Failures are gathered before the assertion, so one run names all unresolved symbols
        // together with the icon name tried for them.
        QStringList missing;
        for (const QString& symbol : knownSymbols()) {
            if (tintedSymbol(symbol, 16, Qt::red, 1.0).isNull()) {
                missing << symbol + QLatin1Char('=') + freedesktopIconName(symbol);
            }
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char(' '))));
        QVERIFY(symbolIcon(QStringLiteral("no.such.symbol")).isNull());
    }

    void sheetConfirmsOnlyWithControl_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("result"); // -1: still open
        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier) << -1;
        // Keypad Enter carries KeypadModifier, which must not be mistaken for Control.
        QTest::newRow("Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << -1;
        QTest::newRow("Esc") << int(Qt::Key_Escape) << int(Qt::NoModifier) << -1;
        QTest::newRow("Ctrl+Return")
            << int(Qt::Key_Return) << int(Qt::ControlModifier) << int(QDialog::Accepted);
        QTest::newRow("Ctrl+Esc") << int(Qt::Key_Escape) << int(Qt::ControlModifier)
                                  << int(QDialog::Rejected);
    }
    void sheetConfirmsOnlyWithControl()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, result);
        QWidget window;
        window.show();
        Sheet sheet(&window);
        auto* layout = new QVBoxLayout(&sheet);
        auto* field = new QLineEdit(&sheet);
        auto* cancel = new QPushButton(QStringLiteral("取消"), &sheet);
        auto* ok = new QPushButton(QStringLiteral("保存"), &sheet);
        layout->addWidget(field);
        layout->addWidget(cancel);
        layout->addWidget(ok);
        sheet.setCancelButton(cancel);
        sheet.setConfirmButton(ok);
        QSignalSpy finished(&sheet, &QDialog::finished);
        sheet.open();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        // The key goes to the field, where a user would be typing, and reaches the sheet only by
        // propagation. A stock QDialog would reject on a plain Esc.
        field->setFocus();
        QTest::keyClick(field, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // QDialog::Rejected is 0, so "still open" needs a negative marker of its own.
        if (result < 0) {
            QVERIFY(sheet.isVisible());
            QCOMPARE(finished.count(), 0);
        } else {
            QCOMPARE(finished.count(), 1);
            QCOMPARE(finished.first().first().toInt(), result);
        }
    }
};

QTEST_MAIN(tst_CommonViews)
#include "tst_CommonViews.moc"
