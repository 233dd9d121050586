// The bill centre's overlays and grid cell: the exchange form and its confirmation, the
// sign-up conditions and the end of the agreement, each loaded once from its nib.

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/config/QvConfigService.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Text.h"
#include "shell/base/ShellStyle.h"
#include "wallet/BillCenterViewController.h"
#include "wallet/WalletUi.h"

using namespace kit;

namespace {

// A dimmed full-screen overlay with a white box of `boxHeight` in the middle, its title
// and, at the bottom, the close button (left) and the action button (right); `fill` adds
// the box's content below the title.
template <class Layer>
std::shared_ptr<Layer> billLayer(NibContext& nib, const std::string& title, double boxHeight,
                                  const std::string& actionTitle, void (Layer::*action)(),
                                  const std::function<void(const std::shared_ptr<Layer>&, const ViewPtr&, double)>& fill) {
    // Positions are computed once from the screen size at load; nothing here lays the box out
    // again if the screen changes.
    const double w = Screen::width(), h = Screen::height();
    auto layer = View::create<Layer>({0, 0, w, h});
    layer->setBackgroundColor(Color(0, 0, 0, 0.5));
    // At least 20 points stay free on each side of a narrow screen: a width of 320 gives a box of
    // 280, a width of 390 gives the full 300.
    const double bw = std::min(300.0, w - 40);
    // Centred, then raised by 40: a 300-high box on a 568-high screen starts at (568 - 300) / 2 -
    // 40 = 94.
    auto box = View::create({(w - bw) / 2, (h - boxHeight) / 2 - 40, bw, boxHeight});
    box->setBackgroundColor(Color::white());
    auto heading = Label::make(title, Font::boldSystem(17));
    heading->setFrame({0, 16, bw, 24});
    heading->setTextAlignment(TextAlignment::Center);
    heading->setTextColor(shell_style::titleColor());
    box->addSubview(heading);
    // Runs before the buttons are added, so the content lies beneath them. The bottom 48 points
    // belong to the buttons, so content has to end above boxHeight - 48. The callback is used only
    // during this call, which lets the builders capture their locals by reference.
    fill(layer, box, bw);
    auto line = View::create({0, boxHeight - 48, bw, 0.5});
    line->setBackgroundColor(shell_style::hairlineColor());
    auto close = Button::make(ButtonType::Custom, {0, boxHeight - 48, bw / 2, 48});
    close->setTitle(std::string("取消"));
    close->titleLabel()->setFont(Font::system(16));
    close->setTitleColor(shell_style::secondaryTextColor());
    // Each Layer type has to offer a closeLayer method, as the template binds it by name; the
    // action button's method is passed in instead because it differs per overlay.
    close->addTarget(layer, &Layer::closeLayer, ControlEvent::TouchUpInside);
    auto act = Button::make(ButtonType::Custom, {bw / 2, boxHeight - 48, bw / 2, 48});
    act->setTitle(actionTitle);
    act->titleLabel()->setFont(Font::boldSystem(16));
    act->setTitleColor(WalletUi::accent());
    act->addTarget(layer, action, ControlEvent::TouchUpInside);
    auto middle = View::create({bw / 2, boxHeight - 48, 0.5, 48});
    middle->setBackgroundColor(shell_style::hairlineColor());
    // The hairlines and buttons share the same strip. The vertical line is added last so that it
    // is drawn over the edge where the two buttons meet.
    for (const ViewPtr& v : std::vector<ViewPtr>{line, close, act, middle}) box->addSubview(v);
    layer->addSubview(box);
    // Connects the box under the outlet name that the overlays bind to viewWrap, which their
    // awakeFromNib then rounds.
    nib.connect(layer, "viewWrap", box);
    nib.name(close, "closeButton");
    nib.name(act, "actionButton");
    return layer;
}

LabelPtr billLayerLabel(const ViewPtr& box, const std::string& text, const Rect& frame, double size,
                        const Color& colour, TextAlignment alignment = TextAlignment::Left) {
    // Adds the label to the box before returning it, so callers keep the result only to connect it
    // as an outlet or adjust it further.
    auto label = Label::make(text, shell_style::textFont(size));
    label->setFrame(frame);
    label->setTextColor(colour);
    label->setTextAlignment(alignment);
    box->addSubview(label);
    return label;
}

// The form: the convertible amount, the beans to exchange and the money they give.
const bool exchangeGoldBeanNib = Nib::registerNib("ExchangeGoldBeanLayer", [](NibContext& nib) {
    // Registration happens while the program's static objects are initialised; the bool exists
    // only to trigger it. The registered name has to equal the string that loadFromXib passes, and
    // the names given to connect have to equal those in the class's setOutlet.
    auto layer = billLayer<ExchangeGoldBeanLayer>(
        nib, "金豆兑换", 300, "确定兑换", &ExchangeGoldBeanLayer::submitExChange,
        [&](const std::shared_ptr<ExchangeGoldBeanLayer>& l, const ViewPtr& box, double bw) {
            const Color grey = shell_style::secondaryTextColor();
            billLayerLabel(box, "可兑换金额(元)", {20, 54, 130, 22}, 14, grey);
            nib.connect(l, "convertibleCount",
                        billLayerLabel(box, "", {150, 54, bw - 170, 22}, 16, WalletUi::accent(), TextAlignment::Right));
            // Builds one captioned input and returns the text field for further settings. The
            // caption takes 18 points from y and the frame starts at y + 22 with a height of 38,
            // so a field at 86 ends at 146 and the next can start at 154.
            auto field = [&](double y, const std::string& caption, const std::string& placeholder, const char* wrapName,
                             const char* fieldName) {
                billLayerLabel(box, caption, {20, y, bw - 40, 18}, 13, grey);
                auto wrap = View::create({20, y + 22, bw - 40, 38});
                // The text is inset by 10 points on both sides of its frame: the frame is bw - 40
                // wide and the text bw - 60.
                auto text = TextField::make({10, 0, bw - 60, 38});
                text->placeholder = placeholder;
                text->font = shell_style::textFont(15);
                wrap->addSubview(text);
                box->addSubview(wrap);
                nib.connect(l, wrapName, wrap);
                nib.connect(l, fieldName, text);
                return text;
            };
            field(86, "兑换金豆数", "请输入金豆数量", "exChangeWrap", "exChangeCount");
            // Disabled because the amount is computed from the bean count in textFieldDidChange
            // and is never typed.
            field(154, "兑换金额(分)", "0", "rmnTextWrap", "rmbText")->setEnabled(false);
            // Sits between the second frame, which ends at 214, and the buttons, which start at
            // 252. It stays empty until submitExChange refuses an entry.
            nib.connect(l, "errorText", billLayerLabel(box, "", {20, 220, bw - 40, 20}, 12, WalletUi::failedColor()));
        });
    return std::vector<ObjectPtr>{layer};
});

// The confirmation: the account the money goes to and the amount.
const bool affirmExchangeNib = Nib::registerNib("AffirmExChangeLayer", [](NibContext& nib) {
    auto layer = billLayer<AffirmExChangeLayer>(
        nib, "确认兑换", 236, "确认", &AffirmExChangeLayer::affirmExChangeButton,
        [&](const std::shared_ptr<AffirmExChangeLayer>& l, const ViewPtr& box, double bw) {
            const Color grey = shell_style::secondaryTextColor(), ink = shell_style::titleColor();
            // Captions and outlets are paired by index, so a change to one array needs the same
            // change in the other, and in the loop's count. The last row is the amount and takes
            // the accent colour.
            const char* captions[] = {"收款方式", "收款账号", "收款人", "兑换金额(分)"};
            const char* outlets[] = {"typeName", "account", "userName", "rmbCount"};
            for (int i = 0; i < 4; ++i) {
                // Rows start at 54, 84, 114 and 144; the last ends at 166, above the buttons at
                // 236 - 48 = 188. A fifth row would need a taller box.
                const double y = 54 + i * 30;
                billLayerLabel(box, captions[i], {20, y, 100, 22}, 14, grey);
                nib.connect(l, outlets[i],
                            billLayerLabel(box, "", {120, y, bw - 140, 22}, 14, i == 3 ? WalletUi::accent() : ink,
                                           TextAlignment::Right));
            }
        });
    return std::vector<ObjectPtr>{layer};
});

// The conditions: one line each with what is asked and how far the user is.
const bool singConditionNib = Nib::registerNib("SingConditionLayer", [](NibContext& nib) {
    auto layer = billLayer<SingConditionLayer>(
        nib, "签约条件", 270, "立即签约", &SingConditionLayer::nowSign,
        [&](const std::shared_ptr<SingConditionLayer>& l, const ViewPtr& box, double bw) {
            const Color grey = shell_style::secondaryTextColor(), ink = shell_style::titleColor();
            struct Line {
                const char* caption;
                const char* number;
                const char* unit;
                const char* status;
            };
            // A null `number` marks a condition without a threshold: the phone is either bound or
            // not, so that line gets a caption and a status but no number or unit.
            const Line lines[] = {{"绑定手机号", nullptr, "", "conditionPhone"},
                                  {"关注人数达到", "followNumber", "人", "conditionFollow"},
                                  {"粉丝人数达到", "fansNumber", "人", "conditionFans"},
                                  {"上传视频达到", "videoNumber", "个", "conditionVideo"}};
            for (int i = 0; i < 4; ++i) {
                // Rows start at 56, 96, 136 and 176; the last ends at 200, above the buttons at
                // 270 - 48 = 222.
                const double y = 56 + i * 40;
                billLayerLabel(box, lines[i].caption, {20, y, 90, 24}, 14, ink);
                if (lines[i].number) {
                    nib.connect(l, lines[i].number,
                                billLayerLabel(box, "", {110, y, 34, 24}, 14, WalletUi::accent(), TextAlignment::Right));
                    billLayerLabel(box, lines[i].unit, {148, y, 20, 24}, 14, grey);
                }
                // Aligned to the right edge with a margin of 20. In the 280-wide box of a 320
                // screen it starts at 170, just past the unit label, which ends at 168, so neither
                // can grow without overlapping there.
                auto status = billLayerLabel(box, "", {bw - 20 - 90, y, 90, 24}, 14, grey, TextAlignment::Right);
                nib.connect(l, lines[i].status, status);
            }
        });
    return std::vector<ObjectPtr>{layer};
});

// Asks for a plain yes or no, so the builder adds a single fixed text and connects no outlet
// beyond the box that billLayer connects itself.
const bool removeSignAccountNib = Nib::registerNib("RemoveSignAccountLayer", [](NibContext& nib) {
    auto layer = billLayer<RemoveSignAccountLayer>(
        nib, "申请解除签约", 180, "确定解除", &RemoveSignAccountLayer::removeSingAction,
        [&](const std::shared_ptr<RemoveSignAccountLayer>&, const ViewPtr& box, double bw) {
            auto text = billLayerLabel(box, "解除签约后将不能兑换金豆,确定要解除签约吗?", {20, 54, bw - 40, 60}, 14,
                                       shell_style::secondaryTextColor(), TextAlignment::Center);
            // Zero lifts the limit on lines, letting the sentence wrap within its 60-point height.
            text->setNumberOfLines(0);
        });
    return std::vector<ObjectPtr>{layer};
});

// A white card with the entry's icon and title.
const bool billCenterCellNib = Nib::registerNib("BillCenterListCollectionViewCell", [](NibContext& nib) {
    // Two cells fit a row with 70 points left over for margins and the gap. The height follows the
    // ratio 483:451, computed in floating point: a 390 screen gives a width of 160 and a height of
    // about 149.4.
    const double w = (Screen::width() - 70) / 2, h = w * 451 / 483;
    auto cell = View::create<BillCenterListCollectionViewCell>({0, 0, w, h});
    cell->contentView()->setBackgroundColor(Color::white());
    cell->contentView()->layer().cornerRadius = 8;
    auto icon = ImageView::make();
    // Icon and title are placed from the vertical centre: the icon runs from 40 above it to 8
    // below, and the title starts 18 below, leaving a gap of 10 at any cell height.
    icon->setFrame({(w - 48) / 2, h / 2 - 40, 48, 48});
    icon->setContentMode(ContentMode::ScaleAspectFit);
    auto title = Label::make("", shell_style::textFont(14));
    title->setFrame({4, h / 2 + 18, w - 8, 22});
    title->setTextAlignment(TextAlignment::Center);
    title->setTextColor(WalletUi::captionGrey());
    cell->contentView()->addSubview(icon);
    cell->contentView()->addSubview(title);
    nib.connect(cell, "iconName", icon);
    nib.connect(cell, "title", title);
    return std::vector<ObjectPtr>{cell};
});

// Does nothing when the outlet was not connected or its view is gone. Clipping is needed besides
// the radius, as subviews reaching into the corners would otherwise be drawn square over them.
void roundWrap(const std::weak_ptr<View>& wrap) {
    if (auto v = wrap.lock()) {
        v->layer().cornerRadius = 10;
        v->setClipsToBounds(true);
    }
}

}  // namespace

// ---- exchange form ------------------------------------------------------------------------------

std::shared_ptr<ExchangeGoldBeanLayer> ExchangeGoldBeanLayer::loadFromXib() {
    // The string selects the builder registered above under the same name.
    return kit::loadFromXib<ExchangeGoldBeanLayer>("ExchangeGoldBeanLayer");
}

// The first name that matches ends the chain; a name this class does not know is handed to the
// base class. A new outlet needs a line here as well as its connect call in the builder.
bool ExchangeGoldBeanLayer::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "convertibleCount", convertibleCount) || bindOutlet(name, o, "viewWrap", viewWrap) ||
           bindOutlet(name, o, "exChangeCount", exChangeCount) || bindOutlet(name, o, "rmbText", rmbText) ||
           bindOutlet(name, o, "submitButton", submitButton) || bindOutlet(name, o, "errorText", errorText) ||
           bindOutlet(name, o, "exChangeWrap", exChangeWrap) || bindOutlet(name, o, "rmnTextWrap", rmnTextWrap) ||
           View::setOutlet(name, o);
}

// Finishes what the builder leaves open: corner and frame styling, the input's delegate and change
// handler, and the exchange rate. It relies on the outlets being connected already, and skips
// those that are not.
void ExchangeGoldBeanLayer::awakeFromNib() {
    View::awakeFromNib();
    roundWrap(viewWrap);
    for (const auto& weak : {rmnTextWrap, exChangeWrap}) {
        if (auto v = weak.lock()) {
            v->layer().cornerRadius = 5;
            v->layer().borderWidth = 1;
            v->layer().borderColor = WalletUi::captionGrey();
        }
    }
    if (auto field = exChangeCount.lock()) {
        field->keyboard = KeyboardType::NumberPad;
        field->delegate = std::static_pointer_cast<TextFieldDelegate>(self<ExchangeGoldBeanLayer>());
        // The field lies inside this layer and holds the handler, so a strong pointer in the
        // closure would form a cycle and keep both alive.
        std::weak_ptr<ExchangeGoldBeanLayer> weak = self<ExchangeGoldBeanLayer>();
        field->addAction(
            [weak](Control&) {
                if (auto l = weak.lock()) l->textFieldDidChange();
            },
            ControlEvent::EditingChanged);
    }
    if (auto count = convertibleCount.lock()) count->setTextColor(WalletUi::accent());
    // Read once, at load: a rate that arrives in the configuration later does not reach this form
    // by itself. Without a positive rate the amount shows 0 and submitExChange refuses.
    proportion = QvConfigService::getiosRechargeRate();
}

// Allows an edit only if the resulting text has at most 7 UTF-16 units. With 7 digits present,
// typing one more gives 8 and is refused, while replacing a selected digit gives 7 - 1 + 1 = 7 and
// passes. Only the length is checked here, not whether the characters are digits.
bool ExchangeGoldBeanLayer::shouldChangeCharactersInRange(TextField& field, TextRange range,
                                                          const std::string& replacement) {
    const size_t length = text::utf16Length(field.text());
    // Limited to the text's length because the subtraction below is unsigned and would wrap round
    // to a huge number.
    const size_t replaced = std::min(range.length, length);
    return length - replaced + text::utf16Length(replacement) < 8;
}

// Reads a number the lenient way: leading blanks are skipped, one sign is accepted and reading
// stops at the first non-digit. " 12ab" gives 12, "-5" gives -5, and an empty text or one without
// leading digits gives 0.
int64_t ExchangeGoldBeanLayer::leadingInteger(const std::string& text) {
    size_t i = text.find_first_not_of(" \t\n");
    if (i == std::string::npos) return 0;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    int64_t n = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Limiting the value at each digit, rather than once at the end, keeps n * 10 far inside
        // int64_t however long the text is.
        n = std::min<int64_t>(n * 10 + (text[i] - '0'), std::numeric_limits<int32_t>::max());
    }
    return negative ? -n : n;
}

int64_t ExchangeGoldBeanLayer::amountFor(int64_t beans, double rate) {
    // Written as !(rate > 0) so that a NaN rate is rejected too, which rate <= 0 would let
    // through.
    if (beans <= 0 || !(rate > 0)) return 0;
    const int64_t micro = std::llround(rate * 1000000);  // money per bean, in millionths
    return beans * 100 * micro / 1000000;
}

// Recomputes the amount from the whole text after each edit, so an emptied or unreadable field
// shows 0 and not the previous amount.
void ExchangeGoldBeanLayer::textFieldDidChange() {
    auto field = exChangeCount.lock();
    const int64_t amount = amountFor(field ? leadingInteger(field->text()) : 0, proportion);
    if (auto rmb = rmbText.lock()) rmb->setText(std::to_string(amount));
}

// Checks the entry and, if it passes, asks the delegate to go on to the confirmation; no exchange
// is made here. The checks run from the entry to the rate to the balance, and the first that fails
// supplies the message.
void ExchangeGoldBeanLayer::submitExChange() {
    auto field = exChangeCount.lock();
    auto error = errorText.lock();
    const int64_t count = field ? leadingInteger(field->text()) : 0;
    std::string refusal;
    if (count < 1) {
        refusal = "请输入正确兑换数量";
    } else if (!(proportion > 0)) {
        refusal = "暂时无法兑换,请稍后再试";
    } else if (!goldBeanNum || count > *goldBeanNum) {
        // A balance that has not been set is refused like one that is too small, so nothing can be
        // submitted before goldBeanNum is known. Exchanging exactly the whole balance is allowed.
        refusal = "兑换数量不能超过您的金豆数";
    }
    // Also set when there is no refusal, which clears the message of an earlier attempt.
    if (error) error->setText(refusal);
    if (!refusal.empty()) return;
    // Brings the amount up to date with the current rate before the delegate is called, in case
    // `proportion` changed after the last keystroke.
    textFieldDidChange();
    if (auto d = delegate.lock()) d->affirmExChangeButton();
}

// Gives up the keyboard focus while the field is still on screen, then detaches the form. The
// typed number and any message are not cleared here.
void ExchangeGoldBeanLayer::closeLayer() {
    if (auto field = exChangeCount.lock()) field->resignFirstResponder();
    removeFromSuperview();
}

// ---- confirmation ------------------------------------------------------------------------------

std::shared_ptr<AffirmExChangeLayer> AffirmExChangeLayer::loadFromXib() {
    return kit::loadFromXib<AffirmExChangeLayer>("AffirmExChangeLayer");
}
bool AffirmExChangeLayer::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "account", account) || bindOutlet(name, o, "typeName", typeName) ||
           bindOutlet(name, o, "userName", userName) || bindOutlet(name, o, "rmbCount", rmbCount) ||
           bindOutlet(name, o, "viewWrap", viewWrap) || View::setOutlet(name, o);
}
void AffirmExChangeLayer::awakeFromNib() {
    View::awakeFromNib();
    roundWrap(viewWrap);
}
// Passes the decision on and leaves the overlay in place; taking it down is up to the delegate or
// closeLayer.
void AffirmExChangeLayer::affirmExChangeButton() {
    if (auto d = delegate.lock()) d->affirmExChangeAction();
}
void AffirmExChangeLayer::closeLayer() { removeFromSuperview(); }

// ---- conditions and removal ------------------------------------------------------------------------

std::shared_ptr<SingConditionLayer> SingConditionLayer::loadFromXib() {
    return kit::loadFromXib<SingConditionLayer>("SingConditionLayer");
}
bool SingConditionLayer::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "viewWrap", viewWrap) || bindOutlet(name, o, "conditionPhone", conditionPhone) ||
           bindOutlet(name, o, "conditionVideo", conditionVideo) ||
           bindOutlet(name, o, "conditionFollow", conditionFollow) ||
           bindOutlet(name, o, "conditionFans", conditionFans) || bindOutlet(name, o, "videoNumber", videoNumber) ||
           bindOutlet(name, o, "followNumber", followNumber) || bindOutlet(name, o, "fansNumber", fansNumber) ||
           View::setOutlet(name, o);
}
// Fills in the three thresholds from the configuration once, at load. The status labels are not
// touched here and keep the empty text the builder gave them until other code sets them.
void SingConditionLayer::awakeFromNib() {
    View::awakeFromNib();
    roundWrap(viewWrap);
    if (auto l = fansNumber.lock()) l->setText(std::to_string(QvConfigService::getNeedFansNum()));
    if (auto l = followNumber.lock()) l->setText(std::to_string(QvConfigService::getNeedFocusNum()));
    if (auto l = videoNumber.lock()) l->setText(std::to_string(QvConfigService::getNeedUploadVideoNum()));
}
// Does not compare the user's numbers with the thresholds itself; the press goes straight to the
// delegate, and without one nothing happens.
void SingConditionLayer::nowSign() {
    if (auto d = delegate.lock()) d->nowSing();
}
void SingConditionLayer::closeLayer() { removeFromSuperview(); }

std::shared_ptr<RemoveSignAccountLayer> RemoveSignAccountLayer::loadFromXib() {
    return kit::loadFromXib<RemoveSignAccountLayer>("RemoveSignAccountLayer");
}
bool RemoveSignAccountLayer::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "viewWrap", viewWrap) || View::setOutlet(name, o);
}
void RemoveSignAccountLayer::awakeFromNib() {
    View::awakeFromNib();
    roundWrap(viewWrap);
}
// Like the other overlays, reports the press and stays visible; the box's text is the only warning
// shown before the delegate is told.
void RemoveSignAccountLayer::removeSingAction() {
    if (auto d = delegate.lock()) d->removeSignAccount();
}
void RemoveSignAccountLayer::closeLayer() { removeFromSuperview(); }

// Unlike the overlays, an unknown name goes to CollectionViewCell, so the outlets of the cell's
// base class still bind.
bool BillCenterListCollectionViewCell::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "title", title) || bindOutlet(name, o, "iconName", iconName) ||
           CollectionViewCell::setOutlet(name, o);
}
