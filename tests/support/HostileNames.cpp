/*
 * Builds two repeatable sets of file records for tests of indexing and search. `hostileRecords`
 * puts a fixed list of awkward names into each of four folders. `mixedRecords` generates ordinary
 * names from a seeded number sequence and weaves the hostile records in at fixed places. Nothing
 * depends on the clock or on outside state, so a failing case can be built again.
 */
#include "support/HostileNames.h"

#include <QByteArrayList>

namespace zs::test {

namespace {

// Everything numeric follows from `n`. A file with n = 13 gets 102947 % 100003 = 2944, so size
// 3944. The multipliers share no factor with their moduli, so file sizes stay distinct below n =
// 100003. Directories all have size 0 and differ by time and inode.
FileRecord make(const QByteArray& folder, const QByteArray& name, FileKind kind, qint64 n)
{
    FileRecord record;
    record.name = name;
    record.path = folder + '/' + name;
    record.kind = kind;
    record.size = kind == FileKind::directory ? 0 : 1000 + n * 7919 % 100003;
    record.mtime = 1700000000 + n * 86413 % 31536000;
    record.inode = 5000 + n;
    return record;
}

// clang-format off
const QByteArrayList kHostileFileNames = {
    "caf\xe9.txt",                // Latin-1, not UTF-8
    "\xff\xfe\xfd",               // no valid byte at all
    "r\xc3\xa9sum\xc3\xa9.pdf",   // résumé, valid UTF-8
    "half\xe4\xb8.txt",           // a cut-off sequence
    "100%_done.txt",
    "%",
    "_",
    "%%",
    "a_b.txt",
    "axb.txt",
    "he said \"hi\".txt",
    "\"",
    "it's.md",
    "''",
    "[abc].txt",
    "*star*.txt",
    "?.txt",
    "back\\slash.txt",
    "NEAR(a b).txt",
    "AND OR NOT.txt",
    "name:col.txt",
    "\xe4\xbc\x9a\xe8\xae\xae\xe8\xae\xb0\xe5\xbd\x95.docx", // 会议记录.docx
    "\xe7\x85\xa7\xe7\x89\x87",                             // 照片
    "\xe6\x97\x85\xe8\xa1\x8c\xe7\x85\xa7\xe7\x89\x87.jpg", // 旅行照片.jpg
    "\xe8\xae\xa1\xe5\x88\x92\xe4\xb9\xa6.pdf",             // 计划书.pdf
    "README.MD",
    "ReadMe.md",
    "readme.md",
    "Report Q3.pdf",
    "report.final.pdf",
    "pdf",
    "a b.txt",
    "e\xcc\x81x.txt",                                       // e + combining acute + x
    "\xf0\x9f\x93\x81 folder.txt",                          // an emoji
    "IMG_0042.JPG",
    "DSC1234.heic",
    ".hidden",
    "trailing.",
    "...",
    "  spaces  ",
};
// clang-format on

} // namespace

QList<FileRecord> hostileRecords()
{
    QList<FileRecord> records;
    qint64 n = 0;
    // An empty folder gives the path "/h", the root of the tree. The one counter `n` runs through
    // all records, so no two share an inode or time.
    records.append(make("", "h", FileKind::directory, n++));
    records.append(make("/h", "Tool.app", FileKind::directory, n++));
    records.append(make("/h", "\xe7\x85\xa7\xe7\x89\x87 2024", FileKind::directory, n++));
    // The literal is split because "d" is a hexadecimal digit and would otherwise be read as part
    // of the escape before it.
    records.append(make("/h",
                        "odd\xe9"
                        "dir",
                        FileKind::directory, n++));
    // These must repeat the paths of the directory records above, or the files would lie in
    // folders that have no record.
    const QByteArrayList folders = {"/h", "/h/Tool.app", "/h/\xe7\x85\xa7\xe7\x89\x87 2024",
                                    "/h/odd\xe9"
                                    "dir"};
    for (const QByteArray& folder : folders) {
        for (const QByteArray& name : kHostileFileNames)
            records.append(make(folder, name, FileKind::file, n++));
    }
    records.append(make("/h", "link-to-readme", FileKind::symlink, n++));
    records.append(make("/h", "%link_", FileKind::symlink, n++));
    return records;
}

QList<FileRecord> mixedRecords(int count, quint32 seed)
{
    static const QByteArrayList words = {"report",
                                         "Report",
                                         "photo",
                                         "IMG",
                                         "budget",
                                         "notes",
                                         "thesis",
                                         "draft",
                                         "final",
                                         "meeting",
                                         "invoice",
                                         "backup",
                                         "config",
                                         "readme",
                                         "data",
                                         "log",
                                         "plan",
                                         "re",
                                         "\xe4\xbc\x9a\xe8\xae\xae",
                                         "\xe7\x85\xa7\xe7\x89\x87",
                                         "\xe8\xae\xa1\xe5\x88\x92\xe4\xb9\xa6"};
    static const QByteArrayList extensions = {".pdf",    ".docx", ".jpg", ".png", ".txt", ".mp4",
                                              ".tar.gz", ".app",  "",     ".JPG", ".md",  ".heic"};
    const QList<FileRecord> hostile = hostileRecords();
    QList<FileRecord> records;
    records.reserve(count);
    // The added 1 gives seed 0 a state of 1; a zero state would yield zeros for ever. Unsigned
    // arithmetic wraps the same way everywhere.
    quint64 state = seed * 0x9E3779B97F4A7C15ull + 1;
    // Each call advances the state, so adding, removing or reordering a call changes every record
    // after it for the same seed.
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int i = 0; i < count; ++i) {
        FileRecord record;
        // Positions 5, 22, 39 and so on take hostile records 0, 1, 2, starting over when the list
        // runs out.
        if (i % 17 == 5) {
            record = hostile.at(i / 17 % hostile.size());
            // The position keeps repeated records apart: record 0 at position 5 becomes "/m/5/h".
            // The name stays the last part of the path.
            record.path = "/m/" + QByteArray::number(i) + record.path;
        } else {
            // One draw decides the whole name, with separate bits for the first word, number,
            // second word, extension and kind. The number lies between 0 and 4095.
            const quint64 r = next();
            QByteArray name = words.at(r % words.size());
            if (r >> 8 & 1)
                name += '_' + QByteArray::number(r >> 16 & 0xfff);
            if (r >> 9 & 1)
                name += ' ' + words.at((r >> 28) % words.size());
            name += extensions.at((r >> 36) % extensions.size());
            record.name = name;
            // Spreads the files over at most 97 top folders, with the position as a folder of its
            // own: position 100 lies below "/m/3/100/". The folders themselves get no records.
            record.path =
                "/m/" + QByteArray::number(i % 97) + '/' + QByteArray::number(i) + '/' + name;
            record.kind = (r >> 44) % 10 == 0 ? FileKind::directory : FileKind::file;
        }
        // Hostile records get a new size, time and inode here as well. Sizes and times may repeat,
        // but inodes do not.
        record.size = static_cast<qint64>(next() % 5000000);
        record.mtime = 1600000000 + static_cast<qint64>(next() % 200000000);
        record.inode = 100000 + i;
        records.append(record);
    }
    return records;
}

} // namespace zs::test
