/*
 * Builds one fixed palette from the ZT colours and installs it on the application along with the
 * style and Qt's translations. The palette is filled in layers, equal colours for all three groups
 * first and the disabled exceptions after them, so the order of the calls matters.
 */
#include "Views/Common/ApplicationLook.h"

#include "Views/Common/Palette.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QStyleFactory>
#include <QTranslator>

namespace zs {

namespace {

// Blends each channel linearly: amount 0 gives a, 1 gives b, and 0.5 turns 0.2 and 0.6 into 0.4.
// Alpha is not carried over; the result is opaque.
QColor mixed(const QColor& a, const QColor& b, float amount)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * amount,
                            a.greenF() + (b.greenF() - a.greenF()) * amount,
                            a.blueF() + (b.blueF() - a.blueF()) * amount);
}

} // namespace

QPalette lightPalette()
{
    const ZT& zt = ZT::zt();
    const QColor white(Qt::white);
    QPalette palette;
    // Sets all three groups, because a group left out would fall back to Qt's default colours,
    // which may follow the desktop's theme.
    auto both = [&palette](QPalette::ColorRole role, const QColor& color) {
        palette.setColor(QPalette::Active, role, color);
        palette.setColor(QPalette::Inactive, role, color);
        palette.setColor(QPalette::Disabled, role, color);
    };
    both(QPalette::Window, zt.background);
    both(QPalette::Base, white);
    both(QPalette::AlternateBase, zt.secondaryBackground);
    both(QPalette::Button, zt.secondaryBackground);
    both(QPalette::Light, white);
    both(QPalette::Midlight, mixed(zt.secondaryBackground, white, 0.5f));
    both(QPalette::Mid, zt.radioBorder);
    both(QPalette::Dark, mixed(zt.radioBorder, zt.textSecondary, 0.5f));
    both(QPalette::Shadow, mixed(zt.textSecondary, zt.textPrimary, 0.5f));
    both(QPalette::ToolTipBase, white);
    both(QPalette::ToolTipText, zt.textPrimary);
    both(QPalette::Highlight, zt.accent);
    both(QPalette::HighlightedText, white);
    both(QPalette::Link, zt.accent);
    both(QPalette::LinkVisited, zt.purple);
    both(QPalette::PlaceholderText, zt.textTertiary);
    both(QPalette::BrightText, white);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Active, role, zt.textPrimary);
        palette.setColor(QPalette::Inactive, role, zt.textPrimary);
        palette.setColor(QPalette::Disabled, role, zt.textDisabled);
    }
    // Has to follow the both() call for Highlight, which gave the disabled group the accent colour
    // too.
    palette.setColor(QPalette::Disabled, QPalette::Highlight, zt.radioBorder);
    return palette;
}

void installApplicationLook(QApplication& app)
{
    // create() returns null when the style is not available; the current style then stays and the
    // palette is still applied.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    // Set after the style, so that this palette replaces the style's standard one.
    QApplication::setPalette(lightPalette());

    // installTranslator() does not take ownership; the parent keeps the translator alive as long
    // as the application.
    auto* translator = new QTranslator(&app);
    // For a German locale this finds a file such as qtbase_de. Without a match, Qt's texts stay in
    // their built-in English.
    if (translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

} // namespace zs
