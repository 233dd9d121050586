#pragma once
// The mood (intro) editor, made with its nib: setType: and setMoodText: are read when its
// view loads. Type 1 is the signed-in user's own intro; other types hand the text back to
// the delegate.
// For now a plain page with its title.

#include <memory>
#include <string>

#include "shell/base/BaseViewController.h"

class EditMoodViewControllerDelegate {
public:
    virtual ~EditMoodViewControllerDelegate() = default;
    virtual void saveMood(const std::string& mood) {}
};

class EditMoodViewController : public BaseViewController {
public:
    std::string className() const override { return "EditMoodViewController"; }
    void init() override { initWithNibName("EditMoodViewController"); }
    void viewDidLoad() override;

    void setType(int type) { this->type = type; }
    void setMoodText(const std::string& text) { moodText = text; }
    int type = 0;
    std::string moodText;
    std::weak_ptr<EditMoodViewControllerDelegate> delegate;
};
