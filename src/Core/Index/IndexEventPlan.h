#pragma once

#include "Core/Index/FSEventsMonitor.h"
#include "Core/Index/IndexRules.h"
#include "Core/Types/FileRecord.h"

#include <QByteArrayList>
#include <QList>

namespace zs {

// What one batch of change events asks of the index, decided from the events and the
// rules alone (no file system, no database).
struct EventPlan {
    // Rows at and below these paths go first: the path was removed, renamed, created
    // or left the rules, so whatever stood there before and under it is gone.
    QByteArrayList deleteTrees;
    // Then each of these is looked at: its record is upserted when the rules keep it,
    // otherwise its rows go too.
    QByteArrayList statPaths;
    // Whether any event lay outside the program's own folders. Those inside never count
    // as changes: the program's own writes must not keep it busy.
    bool counted = false;

    friend bool operator==(const EventPlan&, const EventPlan&) = default;
};

// The plan for a batch. For each path the last event decides its type, and an event of
// any kind that created, removed or renamed the path makes it a replaced path. Paths
// in own folders are dropped; roots and the folders above them are never records.
// Paths appear in the order of their first event.
EventPlan planEventBatch(const QList<FSEventItem>& items, const IndexRules& rules);

// What the index does for a plan after looking at the file system.
struct IndexChanges {
    QByteArrayList deleteTrees;
    QList<FileRecord> records;
};

// Looks at each path to stat: its record when the rules keep it, otherwise one more
// tree to delete.
IndexChanges resolveEventPlan(const EventPlan& plan, const IndexRules& rules);

} // namespace zs
