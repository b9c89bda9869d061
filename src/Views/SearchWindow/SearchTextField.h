#pragma once

#include <QLineEdit>
#include <QTimer>

namespace zs {

class SearchViewModel;

// The query field: a borderless, transparent single-line edit in the 15-pixel system
// font, meant to sit on the search bar's capsule.
//
// It edits `searchVM.queryText`: every edit the user makes (typing, pasting, deleting,
// an input method's commit) assigns the field's whole text, which schedules a search.
// Texts set elsewhere (a recent search, a bookmark, the filter panel's match mode, the
// clear button) are shown at once, also while the field has focus, except while an input
// method is composing: then only clearing goes through, and anything else waits until
// the composition ends (and is dropped if the composition commits, because the commit
// is the newer edit).
//
// Line breaks never enter the field: pasted "\r\n", "\n", "\r" and the Unicode line and
// paragraph separators each become one space, so a pasted multi-line name is searched as
// one line and no character is dropped silently.
//
// The first time it is shown, it takes keyboard focus 50 ms later (once: showing the
// panel again does not move focus). `searchVM` must outlive the field. Main thread only.
class SearchTextField : public QLineEdit {
    Q_OBJECT
public:
    static constexpr int kFocusDelayMs = 50;
    static QString placeholder() { return QStringLiteral("搜索文件、文件夹..."); }

    explicit SearchTextField(SearchViewModel& searchVM, QWidget* parent = nullptr);

    // True while an input method shows uncommitted (pre-edit) text.
    bool isComposing() const { return m_composing; }
    // The one-shot focus request after the first show (tests wait on its timeout).
    const QTimer& focusTimer() const { return m_focusTimer; }

    // `text` with every line break replaced by a space.
    static QString withoutLineBreaks(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    void showModelText();

    SearchViewModel& m_vm;
    QTimer m_focusTimer;
    bool m_shownOnce = false;
    bool m_composing = false;
};

} // namespace zs
