#pragma once
// The mood editor: the signed-in user's self-introduction, shown as the user's mood
// ("设置心情"), made with its nib; setType: and setMoodText: are read when its view loads.
// Type 1 saves the text itself (the side menu and the square open it so); any other
// type hands the text to its delegate (the profile editor), which saves it later with
// the rest of the profile. Texts are held to 120 UTF-16 units.

#include <memory>
#include <string>

#include "core/request/RequestBase.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "shell/base/BaseViewController.h"
#include "shell/base/ServerDataDelegate.h"

class UpdateProfileReq;

// The receiver of the edited text.
class MoodDelegate {
public:
    virtual ~MoodDelegate() = default;
    virtual void saveMood(const std::string& mood) {}
};
using EditMoodViewControllerDelegate = MoodDelegate;

class EditMoodViewController : public BaseViewController,
                               public ServerDataDelegate,
                               public kit::TextViewDelegate,
                               public kit::TextFieldDelegate {
public:
    static constexpr size_t kMaxLength = 120;
    // Refused instead of saving an empty mood.
    static constexpr const char* kEmptyText = "心情不能为空";

    std::string className() const override { return "EditMoodViewController"; }
    void init() override { initWithNibName("EditMoodViewController"); }
    void viewDidLoad() override;
    // Hides the tab bar of the signed-in home.
    void viewWillAppear(bool animated) override;

    void setType(int type) { this->type = type; }
    void setMoodText(const std::string& text) { moodText = text; }
    void setDelegate(const std::weak_ptr<MoodDelegate>& d) { delegate = d; }
    int type = 0;
    std::string moodText;
    std::weak_ptr<MoodDelegate> delegate;
    std::weak_ptr<kit::TextView> moodTextView;
    std::shared_ptr<UpdateProfileReq> updateProfileReq;

    // "完成": type 1 sends the intro, other types hand it to the delegate and close.
    void clickPageBt();
    // Closes the screen after "完成": popped when pushed, dismissed with the navigation
    // presented for it.
    void close();
    static void closeScreen(kit::ViewController& screen);
    // The text view's delegate and border.
    void setTextViewStyle();
    // A text cut to kMaxLength UTF-16 units (never inside a character).
    static std::string limited(const std::string& text);

    bool shouldChangeTextInRange(kit::TextView& view, kit::TextRange range, const std::string& replacement) override;
    void textViewDidChange(kit::TextView& view) override;
    void textFieldDidEndEditing(kit::TextField& field) override;

    void dealWithServerData(const nlohmann::json& data, const std::string& type) override;
    void onReceiveException(const RequestError& error, const std::string& type) override;

    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;

private:
    std::shared_ptr<EditMoodViewController> me();
    void toast(const std::string& text);
};
