/*
 * Adapts the search window controller to the delegate's narrow interface by forwarding the show
 * request.
 */
#pragma once

#include "App/AppDelegate.h"
#include "Views/SearchWindow/SearchWindowController.h"

namespace zs {

// The search panel's controller as the delegate sees it.
class SearchPanelPresenter : public PanelPresenter {
public:
    SearchPanelPresenter(UserDefaults& defaults,
                         const SearchWindowController::ContentFactory& content, WindowHints* hints)
        : m_controller(defaults, content, hints)
    {
    }
    void showWindow() override { m_controller.showWindow(); }
    SearchWindowController& controller() { return m_controller; }

private:
    // Held by value, so a reference from controller() is valid just as long as this presenter.
    SearchWindowController m_controller;
};

} // namespace zs
