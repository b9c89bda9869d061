/*
 * Reads and writes the two bookmark files, tracking for each whether its present contents may be
 * replaced. load() reads and decodes the files independently, so one bad file leaves the other
 * usable, and notes a failure in that file's FileState. write() consults this note before touching
 * the disk, which is why load() has to run before the first save for an unreadable file to be
 * kept. save() and saveCategories() encode the lists and pass them to write(), leaving the result
 * in m_lastSaveSucceeded.
 */
#include "Services/BookmarkPersistenceService.h"

#include "Core/Database/DatabaseManager.h"
#include "Services/Logging.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <sys/stat.h>

namespace zs {

QString BookmarkPersistenceService::defaultFolder()
{
    return QFileInfo(DatabaseManager::defaultDatabasePath()).absolutePath();
}

BookmarkPersistenceService::BookmarkPersistenceService(const QString& folder) : m_folder(folder)
{
    if (QDir().mkpath(m_folder)) {
        // The folder also holds the index, a list of every file name: the user's alone.
        QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

QString BookmarkPersistenceService::storagePath() const
{
    return pathOf(m_bookmarks);
}

QString BookmarkPersistenceService::categoriesPath() const
{
    return pathOf(m_categories);
}

QString BookmarkPersistenceService::pathOf(const FileState& file) const
{
    return m_folder + QLatin1Char('/') + file.name;
}

// A missing file returns none with needsSetAside false, because there is nothing to preserve. A
// file that exists but cannot be opened also returns none, but is marked so that the next write
// moves it away first.
std::optional<QByteArray> BookmarkPersistenceService::readExisting(FileState& file)
{
    // Cleared first so that a repeated load() does not keep the verdict of an earlier one.
    file.needsSetAside = false;
    file.loadError.clear();
    QFile f(pathOf(file));
    if (!f.exists())
        return std::nullopt;
    if (!f.open(QIODevice::ReadOnly)) {
        file.needsSetAside = true;
        file.loadError = f.errorString();
        return std::nullopt;
    }
    return f.readAll();
}

StoredBookmarks BookmarkPersistenceService::load()
{
    StoredBookmarks stored;
    // An empty file still yields an engaged optional, so it goes to the decoder and is not treated
    // as missing.
    if (const auto bytes = readExisting(m_bookmarks)) {
        stored.bookmarks = decodeBookmarks(*bytes, &m_bookmarks.loadError);
        m_bookmarks.needsSetAside = !stored.bookmarks;
    }
    if (const auto bytes = readExisting(m_categories)) {
        stored.categories = decodeCategories(*bytes, &m_categories.loadError);
        m_categories.needsSetAside = !stored.categories;
    }
    return stored;
}

// Returns false when the rename fails; needsSetAside then stays true, so the write is abandoned
// and the next one tries again.
bool BookmarkPersistenceService::setAside(FileState& file)
{
    const QString path = pathOf(file);
    const QString stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString target = path + QStringLiteral(".bad-") + stamp;
    // The stamp has one-second resolution, so a taken name gets a counter: the second file in the
    // same second ends in "-2", the third in "-3".
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = path + QStringLiteral(".bad-") + stamp + QLatin1Char('-') + QString::number(n);
    // A file that has disappeared since load() needs no rename and does not block the write.
    if (QFileInfo::exists(path) && !QFile::rename(path, target))
        return false;
    qCWarning(lcServices, "%s could not be read (%s); kept as %s", qPrintable(file.name),
              qPrintable(file.loadError), qPrintable(QFileInfo(target).fileName()));
    file.needsSetAside = false;
    return true;
}

bool BookmarkPersistenceService::write(FileState& file, const QByteArray& contents)
{
    // Until the unreadable file is out of the way it must not be replaced.
    if (file.needsSetAside && !setAside(file))
        return false;
    QSaveFile out(pathOf(file));
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // The mode is set on the open temporary file before any contents go in, so the bookmarks are
    // not written under wider permissions.
    if (::fchmod(out.handle(), S_IRUSR | S_IWUSR) != 0) {
        out.cancelWriting();
        return false;
    }
    // A short write discards the temporary file and leaves the previous file as it was.
    if (out.write(contents) != contents.size()) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

void BookmarkPersistenceService::save(const QList<SearchBookmark>& bookmarks,
                                      const QList<BookmarkCategory>& categories)
{
    // Held in a local because saveCategories() overwrites m_lastSaveSucceeded with its own result.
    // The categories are written even when the bookmarks failed.
    const bool wroteBookmarks = write(m_bookmarks, encodeBookmarks(bookmarks));
    saveCategories(categories);
    m_lastSaveSucceeded = wroteBookmarks && m_lastSaveSucceeded;
}

void BookmarkPersistenceService::saveCategories(const QList<BookmarkCategory>& categories)
{
    m_lastSaveSucceeded = write(m_categories, encodeCategories(categories));
}

} // namespace zs
