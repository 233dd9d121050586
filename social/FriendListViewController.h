#pragma once
// The contact list "通讯录": the people the signed-in user may message (one request of up
// to 200), in sections by the first letter of their name's sort key (its capitalised
// form for a name of Latin letters, else the pinyin initials of its characters; "#" for
// the rest and for an empty name), with an A–Z index down the right edge. Contacts are
// sorted as objects, so two contacts with one nickname stay two.
//
// Chat mode (type 0, from the friends' conversation list): a row opens the chat. Pick
// mode (type 1, from the publish screen): a row hands the contact to the delegate once
// and the list closes. In both modes a row's avatar opens the contact's page.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/models/ContactUserBean.h"
#include "core/request/RequestBase.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "shell/base/ExpiredSignIn.h"
#include "shell/base/BaseViewController.h"
#include "shell/base/Openers.h"
#include "shell/base/ServerDataDelegate.h"

class ContactListReq;

class FriendListCell : public kit::TableViewCell {
public:
    std::string className() const override { return "FriendListCell"; }
    std::shared_ptr<kit::ImageView> userAvatar;
    std::shared_ptr<kit::Label> nickname;
    std::shared_ptr<kit::Button> friendAvatarButton;
    // The row whose contact the avatar button opens.
    kit::IndexPath indexPath;

    // The avatar rounded 17.5 and clipped.
    void awakeFromNib() override;
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
};

class FriendListViewController : public BaseViewController,
                                 public kit::TableViewDataSource,
                                 public kit::TableViewDelegate,
                                 public ServerDataDelegate,
                                 public AsksAgainWhenSignedIn {
public:
    static constexpr int32_t kPickMode = 1;

    std::string className() const override { return "FriendListViewController"; }
    void init() override { initWithNibName("FriendListViewController"); }

    void setType(int32_t value) { type = value; }
    void setDelegate(const std::weak_ptr<ContactInfoDelegate>& d) { delegate = d; }

    // Top bar, the index, and the one request.
    void viewDidLoad() override;
    // Hides the tab bar of the signed-in home.
    void viewWillAppear(bool animated) override;
    // Asks the server for the signed-in user's contacts.
    void loadContacts();
    // Signed in again after the contacts were refused: asked again.
    void askAgainWhenSignedIn() override { loadContacts(); }
    // Keeps room under the last section for the index to bring any section to the top.
    void viewDidLayoutSubviews() override;
    // The avatar button of a row: the contact's page.
    void redirectUserVC(kit::Button* sender);

    // The contacts into sections (see above); the table reloaded.
    void setContacts(std::vector<std::shared_ptr<ContactUserBean>> contacts);
    // The contact of a row; null when there is none.
    std::shared_ptr<ContactUserBean> contactAt(const kit::IndexPath& indexPath) const;

    // ---- table ----
    int numberOfSectionsInTableView(kit::TableView& tableView) override { return int(indexArray.size()); }
    int numberOfRowsInSection(kit::TableView& tableView, int section) override;
    kit::TableViewCellPtr cellForRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;
    std::optional<std::string> titleForHeaderInSection(kit::TableView& tableView, int section) override;
    std::vector<std::string> sectionIndexTitlesForTableView(kit::TableView& tableView) override { return indexList; }
    // The section of that letter; for a letter without contacts the next section that
    // has some (the last one past the end).
    int sectionForSectionIndexTitle(kit::TableView& tableView, const std::string& title, int index) override;
    std::optional<double> heightForHeaderInSection(kit::TableView& tableView, int section) override { return 22; }
    kit::ViewPtr viewForHeaderInSection(kit::TableView& tableView, int section) override;
    void didSelectRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;

    // ---- the request ----
    void onReceiveException(const RequestError& error, const std::string& type) override;
    void dealWithServerData(const nlohmann::json& data, const std::string& type) override;

    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;

    int32_t type = 0;
    std::weak_ptr<ContactInfoDelegate> delegate;
    std::vector<std::shared_ptr<ContactUserBean>> contactList;  // server order
    std::vector<std::string> indexArray;                        // section letters
    std::vector<std::vector<std::shared_ptr<ContactUserBean>>> sections;
    std::vector<std::string> indexList;  // "#", "A" … "Z"
    std::shared_ptr<ContactListReq> contactListReq;
    std::shared_ptr<kit::TableView> tableView;

private:
    void fitLastSection();
    std::shared_ptr<FriendListViewController> me();
    bool picked_ = false;
};
