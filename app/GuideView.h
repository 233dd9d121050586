#pragma once
// The first-run introduction: three full-screen pictures to swipe through, laid over the
// application's window; a tap on the last picture fades the introduction out (1.5 s)
// and removes it. While it lies on the window, the screens below get no touches.

#include <memory>

#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"

class GuideView : public kit::View, public kit::ScrollViewDelegate {
public:
    static constexpr const char* kPictures[] = {"SPANISH1.png", "SPANISH2.png", "SPANISH3.png"};
    static constexpr double kFadeDuration = 1.5;

    std::string className() const override { return "GuideView"; }

    // Builds the pages and lays the introduction over the application delegate's window.
    void showIntroduce();
    // The start button's action: fades out, then leaves the window.
    void start();

    std::shared_ptr<kit::ScrollView> scrollView;
    // The screen width, stored when the introduction closes.
    double offset = 0;
};
