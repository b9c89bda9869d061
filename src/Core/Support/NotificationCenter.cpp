/*
 * Every post goes out through the one signal posted(), and each observer's connection filters it
 * by name.
 */
#include "Core/Support/NotificationCenter.h"

#include <QMetaObject>

namespace zs {

NotificationCenter::NotificationCenter(QObject* parent) : QObject(parent) {}

void NotificationCenter::post(const QString& name, const QVariant& object)
{
    // Queued even on the centre's own thread, so observers never run inside the poster.
    QMetaObject::invokeMethod(
        this, [this, name, object] { emit posted(name, object); }, Qt::QueuedConnection);
}

QMetaObject::Connection NotificationCenter::observe(const QString& name, QObject* context,
                                                    std::function<void(const QVariant&)> handler)
{
    // With `context` as receiver, Qt runs the lambda on that object's thread and drops the
    // connection when it is destroyed.
    return connect(
        this, &NotificationCenter::posted, context,
        [name, handler = std::move(handler)](const QString& posted, const QVariant& object) {
            // Each observer sees posts of other names too and must skip them.
            if (posted == name) {
                handler(object);
            }
        });
}

} // namespace zs
