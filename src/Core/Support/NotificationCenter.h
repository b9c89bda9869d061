#pragma once

#include <functional>
#include <QObject>
#include <QString>
#include <QVariant>

namespace zs {

// The program's in-process notifications. A post is delivered to every observer of its
// name in a later turn of the main thread's loop, in the order of posting; an observer
// lives as long as its context object.
class NotificationCenter : public QObject {
    Q_OBJECT
public:
    // "ZentrovaSearch.showSettingsWindow": no object.
    static QString showSettingsWindow()
    {
        return QStringLiteral("ZentrovaSearch.showSettingsWindow");
    }
    // "ZentrovaSearch.hotkeyConfigChanged": the new HotkeyConfiguration as the object.
    static QString hotkeyConfigChanged()
    {
        return QStringLiteral("ZentrovaSearch.hotkeyConfigChanged");
    }

    explicit NotificationCenter(QObject* parent = nullptr);

    // Any thread: queues `object` for every observer of `name`.
    void post(const QString& name, const QVariant& object = {});

    // Calls `handler` on `context`'s thread for every post of `name` until `context` is
    // destroyed or the returned connection is disconnected.
    QMetaObject::Connection observe(const QString& name, QObject* context,
                                    std::function<void(const QVariant& object)> handler);

signals:
    void posted(const QString& name, const QVariant& object);
};

} // namespace zs
