/*
 * Resolves icons in two stages: pool threads find icon names, and the calling thread turns a name
 * into a pixmap. icon() starts at most one lookup per record between clears; take() stores the
 * answer and announces it, so the next icon() call for that record can load or reuse the pixmap.
 */
#include "Views/SearchWindow/FileIconCache.h"

#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QMetaObject>
#include <QMimeDatabase>

namespace zs {

FileIconCache::FileIconCache(QObject* parent) : QObject(parent)
{
    // A couple of threads: the lookups are short, and a fast scroll should not take
    // the whole global pool.
    m_pool.setMaxThreadCount(2);
}

FileIconCache::~FileIconCache()
{
    // Drops tasks not yet started, so the wait covers only those already running.
    m_pool.clear();
    m_pool.waitForDone();
}

QPixmap FileIconCache::icon(const FileRecord& record, qreal devicePixelRatio)
{
    const auto name = m_names.constFind(record.id);
    if (name != m_names.constEnd()) {
        if (name->isEmpty())
            return {};
        // Records of one type share a pixmap, while each screen scale gets its own.
        const QString key = *name + QLatin1Char('@') + QString::number(devicePixelRatio);
        auto pixmap = m_pixmaps.constFind(key);
        if (pixmap == m_pixmaps.constEnd()) {
            const QStringList parts = name->split(QLatin1Char('\n'));
            QIcon themed = QIcon::fromTheme(parts.value(0));
            if (themed.isNull())
                themed = QIcon::fromTheme(parts.value(1));
            // A null pixmap is stored too, so a type without a theme icon is searched for once per
            // ratio.
            pixmap =
                m_pixmaps.insert(key, themed.isNull() ? QPixmap()
                                                      : themed.pixmap(QSize(kIconSize, kIconSize),
                                                                      devicePixelRatio));
        }
        return *pixmap;
    }
    if (m_pending.contains(record.id))
        return {};
    m_pending.insert(record.id);
    ++m_lookups;
    // The task works on copies, as `record` may be gone by the time it runs.
    const quint64 generation = m_generation;
    const qint64 id = record.id;
    const QByteArray path = record.path;
    const bool isFolder = record.kind == FileKind::directory;
    // The pool is ours and waited for on destruction, so `this` outlives every task;
    // an answer queued to a cache deleted meanwhile is dropped with its events.
    m_pool.start([this, generation, id, path, isFolder] {
        QString iconName = QStringLiteral("folder");
        QString generic = QStringLiteral("folder");
        if (!isFolder) {
            const QMimeDatabase db;
            const QMimeType type = db.mimeTypeForFile(QFileInfo(QFile::decodeName(path)));
            iconName = type.iconName();
            generic = type.genericIconName();
        }
        // Queued to this object's thread, so the hashes need no lock.
        QMetaObject::invokeMethod(
            this,
            [this, generation, id, iconName, generic] { take(generation, id, iconName, generic); },
            Qt::QueuedConnection);
    });
    return {};
}

void FileIconCache::take(quint64 generation, qint64 id, const QString& iconName,
                         const QString& genericName)
{
    // clear() moves the number on, say from 0 to 1, so an answer stamped 0 cannot settle a newer
    // request for the same id.
    if (generation != m_generation)
        return;
    m_pending.remove(id);
    m_names.insert(id, iconName + QLatin1Char('\n') + genericName);
    emit iconReady(id);
}

// m_pixmaps is kept, as its keys name icon types and not records.
void FileIconCache::clear()
{
    ++m_generation;
    m_pool.clear();
    m_pending.clear();
    m_names.clear();
}

} // namespace zs
