#pragma once
// The message centre, the root screen of the home's message tab (made by class name):
// four fixed rows with their unread counts — friends' messages, greetings, the system
// account's messages and video messages — each opening its screen. The first three
// counts come from the local message store, the video count from its badge key; all
// four are read again at every appearance and on every change of the unread counts
// (QvMessageBadgeDidChangeNotification, on which the home's message tab shows their
// total), so that the rows and the tab agree while the centre is on screen.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "shell/base/New_BaseViewController.h"

// A row of the centre: the group's icon (which carries the count badge) and name on a
// rounded card.
class MessageGroupTableViewCell : public kit::TableViewCell {
public:
    std::string className() const override { return "MessageGroupTableViewCell"; }
    std::shared_ptr<kit::ImageView> logoIv;
    std::shared_ptr<kit::Label> contentLabel;
    std::shared_ptr<kit::View> bgView;

    // The icon's number badge (none for 0).
    void setCount(int64_t count);
    // The card's corners: 8 points.
    void awakeFromNib() override;
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
};

class MessageMainViewController : public New_BaseViewController,
                                  public kit::TableViewDataSource,
                                  public kit::TableViewDelegate {
public:
    std::string className() const override { return "MessageMainViewController"; }
    void init() override { initWithNibName("MessageMainViewController"); }

    void viewDidLoad() override;
    // Shows the tab bar of the signed-in home, then counts again (on the next turn).
    void viewWillAppear(bool animated) override;
    // The four counts from the store and the video key; the table reloaded; the change
    // announced (the tab's badge follows).
    void recount();

    int numberOfRowsInSection(kit::TableView& tableView, int section) override { return 4; }
    kit::TableViewCellPtr cellForRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;

    int64_t friendMessageCount = 0;
    int64_t newsMessageCount = 0;
    int64_t sysMessageCount = 0;
    int64_t videoMessageCount = 0;
    std::shared_ptr<kit::TableView> messageTableView;

private:
    // The counts read again and shown, without announcing them.
    void readCounts();
};
