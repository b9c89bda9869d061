/*
 * Checks the shared widgets and the look of the application, partly by reading properties and
 * partly by grabbing widgets and looking at their pixels. The icon fallback is installed once,
 * before the first test. Palette, icon theme and default locale belong to the whole process, so
 * what one test sets can reach those after it. The sheet test is driven by rows that pair a key
 * press with the expected dialog result.
 */
#include "Views/Common/AlertPresenter.h"
#include "Views/Common/ApplicationLook.h"
#include "Views/Common/ElidedLabel.h"
#include "Views/Common/Icons.h"
#include "Views/Common/Palette.h"
#include "Views/Common/PermissionGuideView.h"
#include "Views/Common/Sheet.h"
#include "Views/Common/WidgetStyle.h"

#include <cmath>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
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
        // Compares addresses: both calls must hand out the same palette object.
        QCOMPARE(&zt, &ZT::zt());
        QCOMPARE(zt.accent.redF(), 0.0f);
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
        QStringList missing;
        for (const QString& symbol : knownSymbols()) {
            // Collects the failures instead of stopping at the first, so one run names each
            // missing symbol together with the theme icon it maps to, as "symbol=icon".
            if (tintedSymbol(symbol, 16, Qt::red, 1.0).isNull()) {
                missing << symbol + QLatin1Char('=') + freedesktopIconName(symbol);
            }
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char(' '))));
        // Shows that a missing icon does come back null; without that the loop above could not
        // notice a gap.
        QVERIFY(symbolIcon(QStringLiteral("no.such.symbol")).isNull());
    }

    // Whatever the desktop's theme set before, every window draws in the light palette,
    // and Qt's own buttons speak the user's language.
    void applicationLookIsLightWhateverTheTheme()
    {
        QPalette dark;
        for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
            dark.setColor(role, QColor(0x24, 0x24, 0x24));
        for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            dark.setColor(role, Qt::white);
        // The dark palette and the Chinese locale must be in place before installApplicationLook,
        // since the test is about what that call makes of them.
        QApplication::setPalette(dark);
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
        installApplicationLook(*qApp);

        const ZT& zt = ZT::zt();
        QMessageBox box(QMessageBox::Warning, QStringLiteral("t"), QStringLiteral("x"),
                        QMessageBox::Ok);
        QCOMPARE(box.palette().color(QPalette::Window), zt.background);
        QCOMPARE(box.palette().color(QPalette::WindowText), zt.textPrimary);
        QCOMPARE(box.palette().color(QPalette::Base), QColor(Qt::white));
        QCOMPARE(box.palette().color(QPalette::Text), zt.textPrimary);
        QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
        // The default locale is shared by the process, so it is put back for the tests that
        // follow.
        QLocale::setDefault(QLocale::c());
    }

    // The heading says what failed, the text under it why, and OK is filled in the
    // accent colour.
    void alertHeadingTextAndProminentButton()
    {
        QWidget window;
        window.show();
        MessageBoxAlertPresenter alerts;
        alerts.showWarning(&window, QStringLiteral("无法重命名"), QStringLiteral("权限不足"));
        // showWarning returns while the box is still open and hands nothing back, so the box is
        // looked up among the children of the window.
        auto* box = window.findChild<QMessageBox*>();
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("无法重命名"));
        QCOMPARE(box->informativeText(), QStringLiteral("权限不足"));
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        QVERIFY(QTest::qWaitForWindowExposed(box));
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        const QImage drawn = ok->grab().toImage();
        // Samples an eighth of the way in, at half height, to hit the fill left of the centred
        // label: in an 80×24 button that is pixel (10, 12). Both sides go through rgb(), which
        // compares 8-bit channels; QColor keeps finer values, and a grabbed pixel cannot match
        // those exactly.
        QCOMPARE(drawn.pixelColor(drawn.width() / 8, drawn.height() / 2).rgb(),
                 ZT::zt().accent.rgb());
        box->close();
    }

    void accessGuideIsItsFullWidth()
    {
        QWidget window;
        window.show();
        PermissionGuideView guide(&window, [] {});
        guide.show();
        QVERIFY(QTest::qWaitForWindowExposed(&guide));
        QCOMPARE(guide.width(), 520);
    }

    // A one-line label is as tall as its Chinese fallback font: the underscores of a
    // path stay inside it.
    void elidedLabelKeepsUnderscores()
    {
        ElidedLabel label(Qt::ElideMiddle);
        label.setFont(pixelFont(12));
        label.setFullText(QStringLiteral("a_b_c_批量_é.txt"));
        // The height comes from the label's own size hint, as a layout would give it. If the hint
        // were too small, the underscores would be cut off and the count below would stay low.
        label.resize(300, label.sizeHint().height());
        QVERIFY(label.height() >= lineMetrics(label.font()).height());
        const QImage image = label.grab().toImage();
        const QFontMetricsF metrics(label.font());
        // left and right bound the columns of the first underscore, one pixel in from each end to
        // keep clear of its neighbours. With "a" 6.7 wide and "a_" 13.2, left is 7 + 1 = 8 and
        // right is 13 - 1 = 12, so columns 8 to 11 are looked at.
        const int left = int(std::ceil(metrics.horizontalAdvance(QStringLiteral("a")))) + 1;
        const int right = int(metrics.horizontalAdvance(QStringLiteral("a_"))) - 1;
        int inked = 0;
        for (int x = left; x < right; ++x) {
            for (int y = 0; y < image.height(); ++y) {
                // One dark pixel is enough for a column, and the break keeps it from being counted
                // twice.
                if (qGray(image.pixel(x, y)) < 160) {
                    ++inked;
                    break;
                }
            }
        }
        // Half of the columns must hold ink, 2 out of 4 in the example above, which leaves room
        // for soft edges.
        QVERIFY2(inked * 2 >= right - left, qPrintable(QString::number(inked)));
    }

    void sheetConfirmsOnlyWithControl_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("result"); // -1: still open
        // A plain QDialog accepts through its default button on Return and rejects on Escape.
        // These rows demand that the sheet does neither without Control.
        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier) << -1;
        // The keypad's Enter arrives with a modifier of its own, so a check for just any modifier
        // would wrongly confirm here.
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
        // Attached before the sheet opens, so no finished signal can be missed.
        QSignalSpy finished(&sheet, &QDialog::finished);
        sheet.open();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        field->setFocus();
        // The key goes to the line edit, not the sheet: shortcuts have to work while the user is
        // typing in a field.
        QTest::keyClick(field, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // -1 is free as a marker because QDialog::Rejected is 0 and QDialog::Accepted is 1.
        if (result < 0) {
            QVERIFY(sheet.isVisible());
            QCOMPARE(finished.count(), 0);
        } else {
            // Exactly one signal: the key must not finish the dialog a second time by way of the
            // button.
            QCOMPARE(finished.count(), 1);
            QCOMPARE(finished.first().first().toInt(), result);
        }
    }
};

QTEST_MAIN(tst_CommonViews)
#include "tst_CommonViews.moc"
