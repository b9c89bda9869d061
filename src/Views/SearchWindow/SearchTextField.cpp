#include "Views/SearchWindow/SearchTextField.h"

#include "ViewModels/SearchViewModel.h"
#include "Views/Common/Palette.h"
#include "Views/Common/WidgetStyle.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QValidator>

namespace zs {

namespace {

// Rewrites line breaks as the text enters the field. A validator sees every change the
// line edit makes (typing, paste, drop, input-method commit, setText), so no path can
// slip a line break past it.
class OneLineValidator final : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& position) const override
    {
        if (!input.contains(QLatin1Char('\n')) && !input.contains(QLatin1Char('\r')) &&
            !input.contains(QChar(QChar::LineSeparator)) &&
            !input.contains(QChar(QChar::ParagraphSeparator)))
            return Acceptable;
        // The caret stays behind the same character: count what is removed before it.
        const QString before = SearchTextField::withoutLineBreaks(input.left(position));
        input = SearchTextField::withoutLineBreaks(input);
        position = int(before.size());
        return Acceptable;
    }
};

} // namespace

QString SearchTextField::withoutLineBreaks(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r')) {
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            result += QLatin1Char(' ');
        } else if (c == QLatin1Char('\n') || c == QChar(QChar::LineSeparator) ||
                   c == QChar(QChar::ParagraphSeparator)) {
            result += QLatin1Char(' ');
        } else {
            result += c;
        }
    }
    return result;
}

SearchTextField::SearchTextField(SearchViewModel& searchVM, QWidget* parent)
    : QLineEdit(parent), m_vm(searchVM)
{
    setObjectName(QStringLiteral("searchField"));
    setAccessibleName(QStringLiteral("搜索"));
    setPlaceholderText(placeholder());
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setFont(pixelFont(15));
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Window, Qt::transparent);
    pal.setColor(QPalette::Text, ZT::zt().textPrimary);
    QColor placeholderColour = ZT::zt().textTertiary;
    pal.setColor(QPalette::PlaceholderText, placeholderColour);
    setPalette(pal);
    setAutoFillBackground(false);
    setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0px; }"));
    setValidator(new OneLineValidator(this));

    setText(withoutLineBreaks(m_vm.queryText()));
    connect(this, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_vm.setQueryText(text); });
    connect(&m_vm, &SearchViewModel::queryTextChanged, this, &SearchTextField::showModelText);

    m_focusTimer.setSingleShot(true);
    m_focusTimer.setInterval(kFocusDelayMs);
    connect(&m_focusTimer, &QTimer::timeout, this, [this] {
        if (window() && window()->isVisible())
            setFocus(Qt::OtherFocusReason);
    });
}

void SearchTextField::showModelText()
{
    const QString wanted = withoutLineBreaks(m_vm.queryText());
    if (wanted == text())
        return;
    // Pushing text into a running composition would tear the input method's state;
    // clearing is the exception, because the user asked for it (the clear button).
    if (m_composing) {
        if (!wanted.isEmpty())
            return;
        QGuiApplication::inputMethod()->reset();
        m_composing = false;
    }
    setText(wanted);
}

void SearchTextField::showEvent(QShowEvent* event)
{
    QLineEdit::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        m_focusTimer.start();
    }
}

void SearchTextField::inputMethodEvent(QInputMethodEvent* event)
{
    const bool wasComposing = m_composing;
    m_composing = !event->preeditString().isEmpty();
    QLineEdit::inputMethodEvent(event);
    // A commit arrives as an edit and becomes the model's text; a composition that was
    // abandoned leaves the field behind the model, so catch up now.
    if (wasComposing && !m_composing)
        showModelText();
}

} // namespace zs
