#pragma once

#include "ViewModels/BookmarkStore.h"

#include <QString>

namespace zs {

// The bookmark files "bookmarks.json" and "categories.json" side by side in the data
// folder (the index's folder unless another is given). Each file is replaced whole
// through a temporary file, readable by the user only; the folder is made 0700.
//
// A file that exists but cannot be read or decoded is not overwritten by the next
// save: that save first renames it to "<name>.bad-<UTC time>" and says so in one line
// on stderr, so a single bad record never costs every saved search. QtCore only; main
// thread only.
class BookmarkPersistenceService final : public BookmarkStore {
public:
    // "$XDG_DATA_HOME/Zentrova Search", the folder of the index database.
    static QString defaultFolder();

    // Creates `folder` if needed (a failure is ignored: the writes then fail too).
    explicit BookmarkPersistenceService(const QString& folder = defaultFolder());

    QString folder() const { return m_folder; }
    // The bookmarks file; the categories file lies beside it.
    QString storagePath() const;
    QString categoriesPath() const;

    StoredBookmarks load() override;
    void save(const QList<SearchBookmark>& bookmarks,
              const QList<BookmarkCategory>& categories) override;
    // Writes the categories file alone.
    void saveCategories(const QList<BookmarkCategory>& categories);

    // Whether both files were written by the last save.
    bool lastSaveSucceeded() const { return m_lastSaveSucceeded; }

private:
    struct FileState {
        QString name;
        // The file on disk was not understood at load and is still in its place.
        bool needsSetAside = false;
        QString loadError;
    };

    std::optional<QByteArray> readExisting(FileState& file);
    bool write(FileState& file, const QByteArray& contents);
    bool setAside(FileState& file);
    QString pathOf(const FileState& file) const;

    QString m_folder;
    FileState m_bookmarks{QStringLiteral("bookmarks.json"), false, {}};
    FileState m_categories{QStringLiteral("categories.json"), false, {}};
    bool m_lastSaveSucceeded = true;
};

} // namespace zs
