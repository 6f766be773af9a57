// What a form holds by name, the same on every platform: each backend builds the components into
// its side of the form, and the form's lookups (FormComponents.cpp) read them from there.
#pragma once

#include "Forms.h"
#include "Menus.h"

#include <map>
#include <memory>
#include <string>

// Every menu item of a form, by name; the menus own them.
using MenuItemIndex = std::map<std::string, TMenuItem*>;

struct FormComponents {
  MenuItemIndex items;
  std::unique_ptr<TMainMenu> mainMenu;
  std::map<std::string, std::unique_ptr<TPopupMenu>> popupMenus;
  std::map<std::string, std::unique_ptr<TListView>> listViews;
  std::map<std::string, std::unique_ptr<TStatusBar>> statusBars;
  std::map<std::string, std::unique_ptr<TPanel>> panels;
};

// The form's components, where its backend keeps them.
FormComponents& ComponentsOf(const TForm& form);

// Makes the form's list views, status bars and panels from its description, in the order stored,
// each around the native side its backend's maker gives for its description (widgets made now,
// or at the first showing).
template <typename MakeListView, typename MakeStatusBar, typename MakePanel>
void BuildControls(const FormDescription& d, FormComponents& components, MakeListView listView,
                   MakeStatusBar statusBar, MakePanel panel) {
  for (const auto& view : d.listViews)
    components.listViews[view.name] = std::make_unique<TListView>(listView(view));
  for (const auto& bar : d.statusBars)
    components.statusBars[bar.name] =
        std::make_unique<TStatusBar>(statusBar(bar), bar.panelWidths.size());
  for (const auto& each : d.panels)
    components.panels[each.name] = std::make_unique<TPanel>(panel(each));
}
