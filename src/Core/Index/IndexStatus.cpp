#include "Core/Index/IndexStatus.h"

#include <QMetaObject>
#include <QThread>

namespace zs {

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
    QMetaObject::invokeMethod(
        this, [this, edit = std::move(edit)] { write(edit); }, Qt::QueuedConnection);
}

void IndexStatusStore::noteChange()
{
    QMetaObject::invokeMethod(this, &IndexStatusStore::changeSeen, Qt::QueuedConnection);
}

} // namespace zs
