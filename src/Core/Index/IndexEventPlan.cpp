/*
 * Turns a batch of change events into index edits in two steps. planEventBatch() folds the events
 * into one decision per path, in order of first appearance; resolveEventPlan() then looks up the
 * paths that may still exist and yields a record or a deletion.
 */
#include "Core/Index/IndexEventPlan.h"

#include <QHash>
#include <QSet>

namespace zs {

namespace {

constexpr quint32 kReplacingBits =
    FileEventFlag::itemCreated | FileEventFlag::itemRemoved | FileEventFlag::itemRenamed;

struct PathEvents {
    FSEventItem::EventType lastType = FSEventItem::EventType::modified;
    bool replaced = false;
};

} // namespace

EventPlan planEventBatch(const QList<FSEventItem>& items, const IndexRules& rules)
{
    EventPlan plan;
    QByteArrayList order;
    QHash<QByteArray, PathEvents> byPath;
    byPath.reserve(items.size());
    for (const FSEventItem& item : items) {
        if (rules.isOwn(item.path))
            continue;
        // Set before the root test, so a batch that touches a root alone still counts.
        plan.counted = true;
        const QByteArray path = withoutTrailingSlashes(item.path);
        // The walk never records a root, and a root that changes is walked again.
        if (rules.isRootOrAbove(path))
            continue;
        auto it = byPath.find(path);
        if (it == byPath.end()) {
            it = byPath.insert(path, PathEvents{});
            order.append(path);
        }
        // The last type wins but the replaced mark sticks: removed, created, modified on one path
        // ends as modified and replaced, so it is both deleted and looked up.
        it->lastType = item.type;
        it->replaced = it->replaced || (item.flags & kReplacingBits) ||
                       item.type != FSEventItem::EventType::modified;
    }
    for (const QByteArray& path : std::as_const(order)) {
        const PathEvents& events = byPath.value(path);
        // A path outside the rules is deleted, not skipped, so rows it may have left go too.
        if (events.lastType == FSEventItem::EventType::removed || !rules.coversPath(path)) {
            plan.deleteTrees.append(path);
            continue;
        }
        // A folder put in place of another, in this batch or across a gap, must not
        // keep the old one's rows below it.
        if (events.replaced)
            plan.deleteTrees.append(path);
        plan.statPaths.append(path);
    }
    return plan;
}

IndexChanges resolveEventPlan(const EventPlan& plan, const IndexRules& rules)
{
    IndexChanges changes;
    changes.deleteTrees = plan.deleteTrees;
    // Keeps a path from being listed twice: a replaced one without a record is already in
    // deleteTrees, a merely modified one is added below.
    const QSet<QByteArray> deleted(plan.deleteTrees.cbegin(), plan.deleteTrees.cend());
    for (const QByteArray& path : plan.statPaths) {
        if (std::optional<FileRecord> record = rules.recordAt(path))
            changes.records.append(std::move(*record));
        else if (!deleted.contains(path))
            changes.deleteTrees.append(path);
    }
    return changes;
}

} // namespace zs
