#pragma once
// The signed-in user's black list "黑名单", made with its nib and pushed by the general
// settings: one user per row with "解除", which takes the user off the list (the row goes
// when the server agrees). Pages and rows as the other user lists (social/UserLists.h);
// a row tap only deselects it. With nobody on it, it says so plainly.

#include <memory>
#include <string>

#include "social/UserLists.h"

class BlackListViewController : public QvUserListScreen<HotUserBean> {
public:
    std::string className() const override { return "BlackListViewController"; }

    // Sends the page for nextCursor.
    void loadBlackList() { sendReq(); }
    // The "解除" button of a row.
    void OperationButton(kit::Button* sender) { followOperationButton(sender); }

    std::shared_ptr<QvRequestReply> startAction(const std::shared_ptr<HotUserBean>& user) override;
    void finishAction(const std::shared_ptr<HotUserBean>& user, RequestBase& request, const nlohmann::json* data,
                      const RequestError* error) override;

protected:
    std::string listTitle() const override { return "黑名单"; }
    void sendPage() override;
    void styleButton(kit::Button& button, const HotUserBean& user) const override;
    bool opensUserPage() const override { return false; }
    const char* nobodyText() const override { return kNobodyText; }

public:
    // What the list says with nobody on it.
    static constexpr const char* kNobodyText = "暂时没有黑名单用户";
};
