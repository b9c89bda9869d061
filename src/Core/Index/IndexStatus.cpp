/*
 * Routes each edit of the shared status through write(), which emits the new value; post() queues
 * its edits into it, and saving the last rebuild date hangs on the same signal.
 */
#include "Core/Index/IndexStatus.h"

#include "Core/Support/UserDefaults.h"

#include <memory>
#include <QMetaObject>
#include <QThread>

namespace zs {

QString watchLimitWarning(const IndexStatus& status)
{
    if (status.unwatchedFolders <= 0)
        return {};
    QString text = QStringLiteral("部分文件夹未实时跟踪：系统的 inotify 监视数量已达上限");
    if (status.watchLimit > 0)
        text += QStringLiteral("（%1）").arg(status.watchLimit);
    return text;
}

IndexStatusStore::IndexStatusStore(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<IndexStatus>();
}

void IndexStatusStore::write(const std::function<void(IndexStatus&)>& edit)
{
    Q_ASSERT(QThread::currentThread() == thread());
    edit(m_value);
    emit changed(m_value);
}

void IndexStatusStore::post(std::function<void(IndexStatus&)> edit)
{
    // Queued even when called on the store's own thread, so an edit never runs inside the caller.
    QMetaObject::invokeMethod(
        this, [this, edit = std::move(edit)] { write(edit); }, Qt::QueuedConnection);
}

void IndexStatusStore::keepLastIndexDate(UserDefaults& defaults)
{
    const QString key = lastIndexDateKey();
    if (const auto stored = defaults.string(key)) {
        const QDateTime date = QDateTime::fromString(*stored, Qt::ISODateWithMs);
        if (date.isValid()) {
            // A date already set wins over the stored one.
            write([&](IndexStatus& s) {
                if (!s.lastIndexDate)
                    s.lastIndexDate = date;
            });
        } else {
            defaults.reportUnreadable(key);
        }
    }
    // Seeded after the load, so the date just read is not written straight back.
    auto saved = std::make_shared<std::optional<QDateTime>>(m_value.lastIndexDate);
    connect(this, &IndexStatusStore::changed, this, [&defaults, key, saved](const IndexStatus& s) {
        if (!s.lastIndexDate || s.lastIndexDate == *saved)
            return;
        *saved = s.lastIndexDate;
        // UTC keeps the text independent of the time zone: 10:00 at +02:00 is saved as
        // 08:00:00.000Z.
        defaults.setString(key, s.lastIndexDate->toUTC().toString(Qt::ISODateWithMs));
    });
}

void IndexStatusStore::noteChange()
{
    // Uses the same event queue as post(), which keeps it behind earlier edits.
    QMetaObject::invokeMethod(this, &IndexStatusStore::changeSeen, Qt::QueuedConnection);
}

} // namespace zs
