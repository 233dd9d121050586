/*
 * Switches one view between a spinner, a message with a retry button, and being hidden, by showing
 * and hiding the same three subviews. The nib builder at the end creates them and connects them by
 * outlet name; they are held here as weak references, so each use locks first and skips a part
 * that is gone. A tap on retry goes to the delegate, which has to choose the next status, as the
 * view does not change its own.
 */
#include "shell/base/QvEmptyView.h"

#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Toast.h"
#include "shell/base/ShellStyle.h"

using namespace kit;

std::shared_ptr<QvEmptyView> QvEmptyView::loadFromXib() { return kit::loadFromXib<QvEmptyView>("QvEmptyView"); }

// The chain stops at the first binding that takes the name, and a name none of the three takes
// goes on to the base class. The strings must match those the nib builder passes to connect().
bool QvEmptyView::setOutlet(std::string_view name, const ObjectPtr& object) {
    return bindOutlet(name, object, "loadingView", loadingView) || bindOutlet(name, object, "noticeUl", noticeUl) ||
           bindOutlet(name, object, "refreshBt", refreshBt) || View::setOutlet(name, object);
}

void QvEmptyView::awakeFromNib() {
    View::awakeFromNib();
    if (auto bt = refreshBt.lock()) {
        bt->layer().borderColor = Color::rgb(255, 128, 195, 1);
        bt->layer().borderWidth = 1;
        bt->layer().cornerRadius = 4;
    }
}

void QvEmptyView::setCurrentStatus(int status) {
    auto spinner = loadingView.lock();
    auto notice = noticeUl.lock();
    auto retry = refreshBt.lock();
    auto stop = [&] {
        if (spinner && spinner->isAnimating()) spinner->stopAnimating();
    };
    // Shared by the three message states. It sets the hidden flag of all three parts and of the
    // view itself, so it gives the same picture whichever status came before, Hidden included.
    auto showMessage = [&](const char* text) {
        stop();
        if (spinner) spinner->setHidden(true);
        if (notice) {
            notice->setText(text);
            notice->setHidden(false);
        }
        if (retry) retry->setHidden(false);
        setHidden(false);
        Toast::saidInView(self<View>());  // said here, once
    };
    switch (status) {
    case QvEmptyViewStatusLoading:
        if (spinner) {
            spinner->setHidden(false);
            // Loading may be set again while the spinner is already turning; the running animation
            // is then left alone.
            if (!spinner->isAnimating()) spinner->startAnimating();
        }
        if (notice) notice->setHidden(true);
        if (retry) retry->setHidden(true);
        setHidden(false);
        break;
    case QvEmptyViewStatusNoData:
        showMessage("亲,暂时没有加载到数据,请重试");
        break;
    case QvEmptyViewStatusNetworkError:
        showMessage("亲,网络异常,请重试");
        break;
    case QvEmptyViewStatusCheckNetwork:
        showMessage("亲,网络异常,请检查配置");
        break;
    case QvEmptyViewStatusHidden:
        // Hiding the view hides its parts too, so only the spinner needs stopping, or it would go
        // on animating unseen. The parts keep their own hidden flags, which the next visible
        // status sets afresh.
        stop();
        setHidden(true);
        break;
    default:
        break;
    }
}

void QvEmptyView::showNothingYet(const std::string& text) {
    // This has to come first: it writes the stock message and shows the retry button, and the
    // lines below then override both. A later message status brings the button back.
    setCurrentStatus(QvEmptyViewStatusNoData);
    if (auto notice = noticeUl.lock()) notice->setText(text);
    if (auto retry = refreshBt.lock()) retry->setHidden(true);
    Toast::saidInView(self<View>());
}

void QvEmptyView::clickRefreshBt(Button*) {
    if (auto d = delegate.lock()) d->clickEmptyView();
}

// The notice and the retry button centred a little above the middle, the spinner in
// their place while loading; everything keeps to the middle when the view is resized.
static const bool emptyViewNib = Nib::registerNib("QvEmptyView", [](NibContext& nib) {
    const double w = Screen::width();
    const double h = Screen::height() - 66;
    auto empty = View::create<QvEmptyView>({0, 0, w, h});
    empty->setBackgroundColor(shell_style::screenBackground());
    empty->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    const unsigned centred = Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleRightMargin |
                             Autoresizing::FlexibleTopMargin | Autoresizing::FlexibleBottomMargin;
    // The layout hangs on this height, 42% of the way down. With h = 500, mid is 210: the notice
    // spans 170 to 210, the retry button 222 to 256 and the spinner 192 to 228. The spinner
    // overlaps the other two, so setCurrentStatus() shows either it or them.
    const double mid = h * 0.42;

    auto spinner = ActivityIndicatorView::make(ActivityIndicatorStyle::Gray);
    spinner->setFrame({w / 2 - 18, mid - 18, 36, 36});
    spinner->setAutoresizingMask(centred);

    auto notice = Label::make("", shell_style::textFont(14));
    notice->setFrame({20, mid - 40, w - 40, 40});
    notice->setTextAlignment(TextAlignment::Center);
    notice->setNumberOfLines(2);
    notice->setTextColor(shell_style::secondaryTextColor());
    notice->setAutoresizingMask(centred | Autoresizing::FlexibleWidth);

    auto retry = Button::make(ButtonType::Custom, {w / 2 - 55, mid + 12, 110, 34});
    retry->setTitle("重新加载");
    retry->titleLabel()->setFont(shell_style::textFont(14));
    retry->setTitleColor(Color::rgb(255, 128, 195));
    retry->setTitleColor(Color::rgb(255, 128, 195, 0.5), ControlState::Highlighted);
    retry->setBackgroundColor(Color::white());
    retry->setAutoresizingMask(centred);
    retry->addTarget(empty, &QvEmptyView::clickRefreshBt, ControlEvent::TouchUpInside);

    empty->addSubview(spinner);
    empty->addSubview(notice);
    empty->addSubview(retry);
    nib.connect(empty, "loadingView", spinner);
    nib.connect(empty, "noticeUl", notice);
    nib.connect(empty, "refreshBt", retry);
    return std::vector<ObjectPtr>{empty};
});
