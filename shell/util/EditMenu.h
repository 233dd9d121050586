#pragma once
// The shared edit menu (a row of commands in a dark bubble above a target rectangle)
// and the general pasteboard. A command is sent to the first responder, which takes
// it when it is an EditActions and agrees to perform it.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"

namespace qv {

// Commands of the edit menu: "copy:", "paste:", "cut:", "select:", "selectAll:".
class EditActions {
public:
    virtual ~EditActions() = default;
    virtual bool canPerformAction(std::string_view action) const = 0;
    virtual void performAction(std::string_view action) = 0;
};

struct MenuItem {
    std::string title;
    std::string action;
};

class EditMenu {
public:
    static EditMenu& shared();

    void setMenuItems(std::vector<MenuItem> items) { items_ = std::move(items); }
    const std::vector<MenuItem>& menuItems() const { return items_; }
    // The rectangle (in `view`'s coordinates) the menu points at.
    void setTargetRect(const kit::Rect& rect, const kit::ViewPtr& view);
    // Shows the menu over the target view's window (above everything else) or hides it.
    void setMenuVisible(bool visible, bool animated);
    bool isMenuVisible() const;
    // The bubble while shown, null otherwise.
    kit::ViewPtr menuView() const { return bubble_; }
    // Sends item `index`'s command to the first responder and hides the menu; false
    // when no responder took it.
    bool performItem(size_t index);
    // Hides the menu and forgets its items and target.
    void reset();

private:
    EditMenu() = default;
    std::vector<MenuItem> items_;
    kit::Rect target_;
    std::weak_ptr<kit::View> targetView_;
    kit::ViewPtr bubble_;
};

class Pasteboard {
public:
    static Pasteboard& general();
    const std::string& string() const { return string_; }
    void setString(std::string text) {
        string_ = std::move(text);
        ++changes_;
    }
    int changeCount() const { return changes_; }

private:
    Pasteboard() = default;
    std::string string_;
    int changes_ = 0;
};

}  // namespace qv
