#pragma once
// The shared edit menu (a row of commands in a dark bubble above a target rectangle)
// and the general pasteboard. A command is sent to the first responder, which takes
// it when it is an EditActions and agrees to perform it. Text fields and text views
// show it on a long press; labels whose text can be copied use it too.
//
// The pasteboard is the system clipboard while the window host runs (it installs the
// clipboard as the pasteboard's store), and a value of the process otherwise.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"

namespace kit {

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

struct ContextAccess;

class EditMenu {
public:
    static EditMenu& shared();

    void setMenuItems(std::vector<MenuItem> items) { items_ = std::move(items); }
    const std::vector<MenuItem>& menuItems() const { return items_; }
    // The rectangle (in `view`'s coordinates) the menu points at.
    void setTargetRect(const Rect& rect, const ViewPtr& view);
    // Shows the menu over the target view's window (above everything else) or hides it.
    void setMenuVisible(bool visible, bool animated);
    bool isMenuVisible() const;
    // The bubble while shown, null otherwise.
    ViewPtr menuView() const { return bubble_; }
    // Sends item `index`'s command to the first responder and hides the menu; false
    // when no responder took it.
    bool performItem(size_t index);
    // Hides the menu and forgets its items and target.
    void reset();

private:
    friend struct ContextAccess;
    EditMenu() = default;
    std::vector<MenuItem> items_;
    Rect target_;
    std::weak_ptr<View> targetView_;
    ViewPtr bubble_;
};

// The items the text inputs offer, by what they can do now.
std::vector<MenuItem> textEditMenuItems(const EditActions& target);

class Pasteboard {
public:
    static Pasteboard& general();
    std::string string() const;
    void setString(std::string text);
    bool hasStrings() const { return !string().empty(); }
    // Counts setString calls.
    int changeCount() const { return changes_; }

    // Where the text is kept: `read` and `write` of the system clipboard (the window
    // host), or nulls for a value of the process.
    void setStore(std::function<std::string()> read, std::function<void(const std::string&)> write);

private:
    friend struct ContextAccess;
    Pasteboard() = default;
    std::string string_;
    int changes_ = 0;
    std::function<std::string()> read_;
    std::function<void(const std::string&)> write_;
};

}  // namespace kit
