#pragma once

#include "Core/Types/FileRecord.h"

#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QThreadPool>

namespace zs {

// The type icons of the result rows. A row asks for its record's icon when it is
// painted; the first ask starts a lookup of the file's MIME type in the background
// (only the icon's name is found there: QMimeDatabase may read the file's first bytes)
// and answers a null pixmap, for which the row paints its placeholder. When the name
// arrives, the icon is loaded from the theme on the GUI thread, kept per record id,
// and iconReady() tells the list to repaint that row.
//
// clear() forgets every icon and drops the lookups still running (their answers are
// ignored), for when the results are replaced. GUI thread only.
class FileIconCache : public QObject {
    Q_OBJECT
public:
    static constexpr int kIconSize = 28;

    explicit FileIconCache(QObject* parent = nullptr);
    ~FileIconCache() override;

    // The icon of `record` at kIconSize, or a null pixmap while it is not known yet.
    QPixmap icon(const FileRecord& record, qreal devicePixelRatio);
    void clear();

    // Lookups started since construction (for tests and the benchmark).
    int lookupsStarted() const { return m_lookups; }
    int lookupsPending() const { return static_cast<int>(m_pending.size()); }

signals:
    void iconReady(qint64 id);

private:
    void take(quint64 generation, qint64 id, const QString& iconName, const QString& genericName);

    QThreadPool m_pool;
    quint64 m_generation = 0;
    QSet<qint64> m_pending;
    // Per record id: the theme icon's key in m_pixmaps (empty: no icon, placeholder).
    QHash<qint64, QString> m_names;
    QHash<QString, QPixmap> m_pixmaps;
    int m_lookups = 0;
};

} // namespace zs
