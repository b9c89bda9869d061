/*
 * Swaps in a Qt message handler for the object's lifetime and gathers messages instead of passing
 * them on. The text is static because Qt takes a plain function pointer.
 */
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace zs::test {

// Collects the diagnostics logged while it lives, one "category: message" line each.
class MessageCapture final {
public:
    // Clears text left by an earlier capture. Overlapping captures share it, and must end in
    // reverse order to restore the right handler.
    MessageCapture() : m_previous(qInstallMessageHandler(&MessageCapture::handle)) { s_text = {}; }
    ~MessageCapture() { qInstallMessageHandler(m_previous); }
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;
    QByteArray text() const { return s_text; }

private:
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        s_text += QByteArray(context.category) + ": " + message.toUtf8() + '\n';
    }
    static inline QByteArray s_text;
    QtMessageHandler m_previous;
};

} // namespace zs::test
