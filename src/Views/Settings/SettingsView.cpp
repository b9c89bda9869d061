/*
 * Builds the three pages once, at construction, as children of the view, so Qt deletes them with
 * it.
 */
#include "Views/Settings/SettingsView.h"

#include "Views/Common/Icons.h"
#include "Views/Settings/GeneralSettingsView.h"
#include "Views/Settings/IndexSettingsView.h"

namespace zs {

SettingsView::SettingsView(const Inputs& inputs, QWidget* parent) : QTabWidget(parent)
{
    setMinimumSize(520, 400);
    setDocumentMode(false);

    m_general =
        new GeneralSettingsView(*inputs.launchService, *inputs.hotkeyStatus, *inputs.defaults,
                                *inputs.notifications, inputs.dataFolder, this);
    addTab(m_general, symbolIcon(QStringLiteral("gear")), QStringLiteral("通用"));

    m_index = new IndexSettingsView(*inputs.indexViewModel, *inputs.indexStatus, this);
    addTab(m_index, symbolIcon(QStringLiteral("magnifyingglass")), QStringLiteral("索引"));

    // The factory is optional: without one, a blank widget still gives the third tab its place.
    QWidget* bookmarks = inputs.bookmarkTab ? inputs.bookmarkTab(this) : new QWidget(this);
    addTab(bookmarks, symbolIcon(QStringLiteral("bookmark")), QStringLiteral("书签"));

    // Indices follow the addTab calls above, so 0 is the general page.
    setCurrentIndex(0);
}

} // namespace zs
