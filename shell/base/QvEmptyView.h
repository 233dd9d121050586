#pragma once
// The empty and error state of the list screens: a spinner while the first page loads,
// a message with a retry button when there is nothing to show or the network failed,
// and nothing once the list has data. Loaded from the nib "QvEmptyView".

#include <memory>
#include <string>

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

enum QvEmptyViewStatus {
    QvEmptyViewStatusLoading = 1,
    QvEmptyViewStatusNoData = 2,
    QvEmptyViewStatusNetworkError = 3,
    QvEmptyViewStatusCheckNetwork = 4,
    QvEmptyViewStatusHidden = 5,
};

class QvEmptyViewDelegate {
public:
    virtual ~QvEmptyViewDelegate() = default;
    // The retry button was tapped.
    virtual void clickEmptyView() = 0;
};

class QvEmptyView : public kit::View {
public:
    std::string className() const override { return "QvEmptyView"; }
    // The view of the nib "QvEmptyView".
    static std::shared_ptr<QvEmptyView> loadFromXib();

    std::weak_ptr<kit::ActivityIndicatorView> loadingView;
    std::weak_ptr<kit::Label> noticeUl;
    std::weak_ptr<kit::Button> refreshBt;
    std::weak_ptr<QvEmptyViewDelegate> delegate;

    // The retry button: a 1-point border of RGB 255, 128, 195 and corners of 4 points.
    void awakeFromNib() override;
    // One of QvEmptyViewStatus; any other value changes nothing.
    void setCurrentStatus(int status);
    // A list that has nothing yet, with nothing failed: the "no data" state saying `text`
    // instead, with no retry.
    void showNothingYet(const std::string& text);
    // Tells the delegate, when there is one.
    void clickRefreshBt(kit::Button* sender);

    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
    void setDelegate(const std::weak_ptr<QvEmptyViewDelegate>& d) { delegate = d; }
};

using QvEmptyViewPtr = std::shared_ptr<QvEmptyView>;
