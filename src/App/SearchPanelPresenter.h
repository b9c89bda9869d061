/*
 * Adapts the search window controller to the presenter interface and has its show hook start a new
 * query in the search view.
 */
#pragma once

#include "App/AppDelegate.h"
#include "Views/SearchWindow/SearchView.h"
#include "Views/SearchWindow/SearchWindowController.h"

namespace zs {

// The search panel's controller as the delegate sees it.
class SearchPanelPresenter : public PanelPresenter {
public:
    SearchPanelPresenter(UserDefaults& defaults,
                         const SearchWindowController::ContentFactory& content, WindowHints* hints)
        : m_controller(defaults, content, hints)
    {
        // Content of another type casts to null; the hook then stays unset and no query is
        // started.
        if (auto* view = qobject_cast<SearchView*>(m_controller.content())) {
            m_controller.onShow = [view] { view->startNewQuery(); };
        }
    }
    void showWindow() override { m_controller.showWindow(); }
    SearchWindowController& controller() { return m_controller; }

private:
    SearchWindowController m_controller;
};

} // namespace zs
