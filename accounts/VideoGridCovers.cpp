/*
 * Turns page replies into grid content and cover values into images. A reply's cursor is read by
 * cursorIn, then applyPage merges the page into the caller's list, stores the cursor and sets the
 * footer. The stored cursor is the only paging state, and the caller owns it together with the
 * list. Covers take a separate path, where showCover chooses between the image loader and a local
 * file.
 */
#include "accounts/VideoGridCovers.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <system_error>

#include "UtilHelper/Other/QvUtil.h"
#include "platform/ui/ImageLoader.h"
#include "platform/ui/Screen.h"
#include "shell/base/New_BaseNavigationView.h"

namespace video_grid {

bool isEndCursor(const std::optional<std::string>& cursor) {
    return !cursor || cursor->empty() || *cursor == "0";
}

void showPagingEnd(const std::shared_ptr<kit::RefreshFooter>& footer, const std::optional<std::string>& next) {
    if (!footer) return;
    if (isEndCursor(next)) {
        footer->endRefreshingWithNoMoreData();
    } else if (footer->isNoMoreData()) {
        footer->resetNoMoreData();
    }
}

kit::CollectionViewPtr makeScreenGrid(kit::Size itemSize, double spacing) {
    const double top = New_BaseNavigationView::kHeight;
    auto layout = kit::CollectionViewFlowLayout::make();
    layout->itemSize = itemSize;
    layout->minimumInteritemSpacing = spacing;
    layout->minimumLineSpacing = spacing;
    layout->sectionInset = {spacing, spacing, spacing, spacing};
    // The height is reduced by the same `top` that offsets the frame, so the grid ends at the
    // screen's foot.
    auto grid = kit::CollectionView::make({0, top, kit::Screen::width(), kit::Screen::height() - top}, layout);
    grid->setBackgroundColor(kit::Color::white());
    grid->setAutoresizingMask(kit::Autoresizing::FlexibleWidth | kit::Autoresizing::FlexibleHeight);
    grid->alwaysBounceVertical = true;
    return grid;
}

void applyPage(std::vector<std::shared_ptr<UserVideoBean>>& videoList, std::optional<std::string>& nextCursor,
               const std::vector<std::shared_ptr<UserVideoBean>>& page, const std::optional<std::string>& next,
               const kit::CollectionViewPtr& grid) {
    // Here `nextCursor` is still the one this page was asked with, so the test must precede the
    // assignment below. With "0" stored and a reply of "40", the list is replaced; the following
    // page finds "40" and is appended.
    if (isEndCursor(nextCursor)) videoList.clear();
    videoList.insert(videoList.end(), page.begin(), page.end());
    nextCursor = next;
    // Without a grid, the list and cursor are already updated.
    if (!grid) return;
    showPagingEnd(grid->refreshFooter(), next);
    grid->reloadData();
}

std::optional<std::string> cursorIn(const nlohmann::json& reply, const char* key) {
    if (!reply.is_object()) return std::nullopt;
    auto it = reply.find(key);
    if (it == reply.end() || it->is_null()) return std::nullopt;
    if (it->is_string()) return it->get<std::string>();
    // A numeric 0 becomes "0", which isEndCursor treats as the end.
    if (it->is_number_integer()) return std::to_string(it->get<int64_t>());
    if (it->is_number_unsigned()) return std::to_string(it->get<uint64_t>());
    return std::nullopt;
}

std::string trimmedAddress(const std::optional<std::string>& text) {
    std::string out;
    // Blanks inside the text go too: "a b" gives "ab".
    for (char c : text.value_or(""))
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t') out += c;
    return out;
}

std::optional<std::string> ownImageFile(const std::optional<std::string>& path) {
    if (!path) return std::nullopt;
    auto file = QvUtil::ownFilePath(*path, {QvUtil::imageFolderPath()});
    // With the error code, a failed file check yields false instead of throwing.
    std::error_code ec;
    if (!file || !std::filesystem::is_regular_file(*file, ec)) return std::nullopt;
    return file;
}

void showCover(const kit::ImageViewPtr& view, const std::optional<std::string>& value, bool localFile) {
    if (!view) return;
    const std::string address = trimmedAddress(value);
    if (address.rfind("http://", 0) == 0 || address.rfind("https://", 0) == 0) {
        kit::setImageWithURL(view, address);
        return;
    }
    // The file lookup gets the untrimmed value, since a path may contain spaces.
    auto file = localFile ? ownImageFile(value) : std::nullopt;
    if (!file) {
        kit::setImageWithURL(view, "");
        return;
    }
    // An earlier load still running for this view could otherwise replace the file's image.
    kit::cancelImageLoad(*view);
    view->setImage(kit::Image::fromFile(*file));
}

}  // namespace video_grid
