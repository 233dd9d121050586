// The video cell of the square and of the accounts' video grids, with its nib, and the
// parts the other grid cells are made of.

#include "shell/widgets/ShoeVideoCollectionViewCell.h"

#include <algorithm>

#include "platform/foundation/Json.h"
#include "platform/ui/Font.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"
#include "shell/util/WebAddress.h"

using namespace kit;

// ---- the parts ---------------------------------------------------------------------------------

// The white caption text of the cells.
std::shared_ptr<Label> ShoeVideoCollectionViewCell::caption(double size, TextAlignment alignment) {
    auto label = Label::make("", Font::system(size));
    label->setTextColor(Color::white());
    label->setTextAlignment(alignment);
    label->setNumberOfLines(1);
    return label;
}

// A cover picture filling its frame, cut to it.
std::shared_ptr<ImageView> ShoeVideoCollectionViewCell::cover() {
    auto cover = ImageView::make();
    cover->setContentMode(ContentMode::ScaleAspectFill);
    cover->setClipsToBounds(true);
    return cover;
}

// The avatar shown with its VIP mark, from a video's author.
void ShoeVideoCollectionViewCell::showAuthor(WishImageHeadView& head, const VideoBean& video) {
    // The VIP flag comes as text and is turned into a number here; a missing flag is read as empty
    // text. The last argument asks for the white border.
    head.initHeadView(shell_text::webAddress(video.user_avatar), long(kit::integerValue(std::string_view(video.is_vip.value_or("")))), true);
}

// ---- the cell ----------------------------------------------------------------------------------

bool ShoeVideoCollectionViewCell::setOutlet(std::string_view name, const ObjectPtr& o) {
    // The outlet names have to match the nib's strings letter by letter, including
    // "userNameLabelWidt". A name that is not found here goes to the base class.
    return bindOutlet(name, o, "videoImageView", videoImageView) || bindOutlet(name, o, "headView", headView) ||
           bindOutlet(name, o, "describeLabel", describeLabel) || bindOutlet(name, o, "userNameLabel", userNameLabel) ||
           bindOutlet(name, o, "watchNumLabel", watchNumLabel) ||
           bindOutlet(name, o, "messageBackView", messageBackView) || bindOutlet(name, o, "deleteImage", deleteImage) ||
           bindOutlet(name, o, "watchImageWidth", watchImageWidth) ||
           bindOutlet(name, o, "userNameLabelWidt", userNameLabelWidt) ||
           bindOutlet(name, o, "watchNumLabelWidth", watchNumLabelWidth) ||
           bindOutlet(name, o, "headViewWidth", headViewWidth) || bindOutlet(name, o, "watchImage", watchImage_) ||
           CollectionViewCell::setOutlet(name, o);
}

// Scales three sizes from a 320-point screen to the real one: at 375 points the avatar gets about
// 29.3, the play count 35.2 and the icon 17.6. The constraints only carry these numbers to
// layoutSubviews, which reads them back. The nickname's limit is not scaled.
void ShoeVideoCollectionViewCell::awakeFromNib() {
    CollectionViewCell::awakeFromNib();
    const double w = Screen::width();
    if (headViewWidth) headViewWidth->setConstant(w * 25 / 320);
    if (watchNumLabelWidth) watchNumLabelWidth->setConstant(w * 30 / 320);
    if (watchImageWidth) watchImageWidth->setConstant(w * 15 / 320);
    if (messageBackView) messageBackView->setBackgroundColor(Color::black().withAlpha(0.5));
}

// Writes each text even when the value is missing, so a reused cell doesn't keep the previous
// video's nickname or count.
void ShoeVideoCollectionViewCell::setVideoData(const VideoBean& video) {
    if (userNameLabel) userNameLabel->setText(video.nickname.value_or(""));
    if (watchNumLabel) watchNumLabel->setText(video.video_play_num.value_or(""));
    if (describeLabel) {
        // A missing description and an empty one are treated alike.
        std::string text = video.video_desc.value_or("");
        describeLabel->setText(text.empty() ? kNoDescription : text);
    }
    if (headView) showAuthor(*headView, video);
}

// The cover fills the cell; the strip at the bottom holds the description over a row of
// avatar, nickname, play-count icon and play count (the count at the right edge).
void ShoeVideoCollectionViewCell::layoutSubviews() {
    CollectionViewCell::layoutSubviews();
    const Rect b = contentView()->bounds();
    const double W = b.width(), H = b.height();
    // The fallbacks equal the nib's unscaled constants, so the layout also works without the
    // constraints.
    const double avatar = headViewWidth ? headViewWidth->constant() : 25;
    const double numW = watchNumLabelWidth ? watchNumLabelWidth->constant() : 30;
    const double iconW = watchImageWidth ? watchImageWidth->constant() : 15;
    // The 30 points are 3 above the description, its 20, 2 between it and the row, and 5 below the
    // row. With an avatar of 25 in a cell 269 high, the strip starts at 214, the description at
    // 217 and the row at 239. Changing one of these numbers means changing the sum.
    const double strip = avatar + 30;
    const double rowY = H - 5 - avatar;
    if (videoImageView) videoImageView->setFrame(b);
    if (messageBackView) messageBackView->setFrame({0, H - strip, W, strip});
    if (describeLabel) describeLabel->setFrame({6, H - strip + 3, W - 12, 20});
    if (headView) headView->setFrame({6, rowY, avatar, avatar});
    if (watchNumLabel) watchNumLabel->setFrame({W - 5 - numW, rowY, numW, avatar});
    // The row is laid out from the right: 5 points of margin, the count, 2 points, then the icon.
    // In a cell 187 wide with unscaled sizes that is 187 - 5 - 30 - 2 - 15 = 135.
    const double iconX = W - 5 - numW - 2 - iconW;
    // Centres the icon vertically on the avatar: (25 - 15) / 2 = 5 points below the row's top.
    if (watchImage_) watchImage_->setFrame({iconX, rowY + (avatar - iconW) / 2, iconW, iconW});
    const double nameX = 6 + avatar + 5;
    // Without the constraint the cell's width is the limit, so only the free space counts.
    const double nameMax = userNameLabelWidt ? userNameLabelWidt->constant() : W;
    // The nickname gets the smaller of its limit and the space that ends 4 points before the icon.
    // Unscaled at width 187 the space is 135 - 4 - 36 = 95, so the limit of 90 holds; on a
    // 375-point screen the scaled neighbours leave about 83, and that wins. The outer max keeps a
    // very narrow cell from giving a negative width.
    if (userNameLabel) userNameLabel->setFrame({nameX, rowY, std::max(0.0, std::min(nameMax, iconX - 4 - nameX)), avatar});
    // 6 points from the top and, with its 22 points of width, 6 from the right edge.
    if (deleteImage) deleteImage->setFrame({W - 28, 6, 22, 22});
}

static const bool shoeVideoCellNib = Nib::registerNib(ShoeVideoCollectionViewCell::kNibName, [](NibContext& nib) {
    auto cell = View::create<ShoeVideoCollectionViewCell>({0, 0, 187, 269});
    // Visible until a cover is loaded, since the cover view starts without a picture.
    cell->setBackgroundColor(Color::rgb(0xe4, 0xe1, 0xe9));
    auto content = cell->contentView();
    auto cover = ShoeVideoCollectionViewCell::cover();
    auto strip = View::create();
    auto describe = ShoeVideoCollectionViewCell::caption(12);
    auto head = View::create<WishImageHeadView>({0, 0, 25, 25});
    auto name = ShoeVideoCollectionViewCell::caption(11);
    auto watch = ImageView::make(Image::named("video_watch"));
    watch->setContentMode(ContentMode::ScaleAspectFit);
    auto plays = ShoeVideoCollectionViewCell::caption(11, TextAlignment::Right);
    auto del = ImageView::make(Image::named("video_delete_mark"));
    del->setHidden(true);
    // Later views lie over earlier ones: the strip has to follow the cover to darken it, the texts
    // and icons follow the strip, and the delete mark comes last.
    for (ViewPtr v : std::vector<ViewPtr>{cover, strip, describe, head, name, watch, plays, del}) content->addSubview(v);
    nib.connect(cell, "videoImageView", cover);
    nib.connect(cell, "messageBackView", strip);
    nib.connect(cell, "describeLabel", describe);
    nib.connect(cell, "headView", head);
    nib.connect(cell, "userNameLabel", name);
    nib.connect(cell, "watchImage", watch);
    nib.connect(cell, "watchNumLabel", plays);
    nib.connect(cell, "deleteImage", del);
    // awakeFromNib replaces this constant and the next two; the nickname's 90 stays as it is.
    nib.connect(cell, "headViewWidth", Constraint::make(25, cell));
    nib.connect(cell, "watchNumLabelWidth", Constraint::make(30, cell));
    nib.connect(cell, "watchImageWidth", Constraint::make(15, cell));
    nib.connect(cell, "userNameLabelWidt", Constraint::make(90, cell));
    return std::vector<ObjectPtr>{cell};
});

