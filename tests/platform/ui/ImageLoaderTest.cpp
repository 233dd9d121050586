#include "platform/ui/ImageLoader.h"

#include <gtest/gtest.h>

#include "platform/foundation/Files.h"
#include "platform/net/ImageCache.h"
#include "platform/ui/LayoutCheck.h"
#include "platform/ui/Window.h"
#include "tests/support/Await.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/HeldReply.h"
#include "tests/support/TestImages.h"
#include "tests/support/UiDriver.h"

namespace kit {
namespace {

using test::CannedReply;
using test::pngBytes;

class ImageLoaderTest : public test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        view = ImageView::make();
    }

    test::FixtureServer server;
    ImageViewPtr view;
    Image placeholder = Image::solid(Color::gray(), {10, 10});
};

TEST_F(ImageLoaderTest, PlaceholderFirstThenTheLoadedPicture) {
    server.reply("GET", "/avatar.png", CannedReply::text(pngBytes(2, 1, 255, 0, 0), "image/png").after(0.1));
    int calls = 0;
    bool okSeen = false;
    setImageWithURL(view, server.url("/avatar.png"), placeholder, [&](const Image&, bool ok) {
        ++calls;
        okSeen = ok;
    });
    EXPECT_EQ(view->image(), placeholder);
    EXPECT_EQ(view->imageAddress, server.url("/avatar.png"));
    ASSERT_TRUE(test::runMainUntil([&] { return calls > 0; }));
    EXPECT_TRUE(okSeen);
    EXPECT_EQ(view->image().size(), Size(2, 1));
    auto bitmap = view->image().bitmap();
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->pixels[0], 0xFFFF0000u);

    // Another view of the same picture gets it from memory, at once.
    auto other = ImageView::make();
    setImageWithURL(other, server.url("/avatar.png"), placeholder);
    EXPECT_EQ(other->image().size(), Size(2, 1));
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(ImageLoaderTest, AReusedViewShowsItsNewPictureNeverTheOldOne) {
    test::HeldReply old;  // the old picture comes after the new one
    server.reply("GET", "/old.png", old.reply(CannedReply::text(pngBytes(4, 4, 0, 0, 255), "image/png")));
    server.reply("GET", "/new.png", CannedReply::text(pngBytes(2, 1, 0, 255, 0), "image/png"));
    int oldCalls = 0, newCalls = 0;
    setImageWithURL(view, server.url("/old.png"), placeholder, [&](const Image&, bool) { ++oldCalls; });
    ASSERT_TRUE(test::runMainUntil([&] { return old.arrived() == 1; }));
    setImageWithURL(view, server.url("/new.png"), placeholder, [&](const Image&, bool) { ++newCalls; });
    ASSERT_TRUE(test::runMainUntil([&] { return newCalls > 0; }));
    old.release();
    ASSERT_TRUE(test::runMainUntilQuiescent());  // the old picture, if still loading, came back
    EXPECT_EQ(oldCalls, 0);
    EXPECT_EQ(view->image().size(), Size(2, 1));
    EXPECT_EQ(view->imageAddress, server.url("/new.png"));
}

TEST_F(ImageLoaderTest, FailuresKeepThePlaceholder) {
    server.reply("GET", "/missing.png", CannedReply::text("not here", "text/plain", 404));
    struct Case {
        const char* name;
        std::string address;
    } cases[] = {{"not found", server.url("/missing.png")},
                 {"not a picture", server.url("/none")},
                 {"not http", "ftp://127.0.0.1/a.png"},
                 {"empty", ""}};
    for (const auto& c : cases) {
        int calls = 0;
        bool ok = true;
        setImageWithURL(view, c.address, placeholder, [&](const Image&, bool success) {
            ++calls;
            ok = success;
        });
        ASSERT_TRUE(test::runMainUntil([&] { return calls > 0; })) << c.name;
        EXPECT_FALSE(ok) << c.name;
        EXPECT_EQ(view->image(), placeholder) << c.name;
    }
}

// Covers and avatars come from other users: a picture over the pixel budget fails like a
// missing one, and nothing of it stays in the cache.
TEST_F(ImageLoaderTest, HostilePicturesKeepThePlaceholderAndAreNotKept) {
    server.reply("GET", "/cover.jpg", CannedReply::text(test::jpegDeclaring(32000, 32000), "image/jpeg"));
    server.reply("GET", "/avatar.png", CannedReply::text(test::blackPng(30000, 30000), "image/png"));
    for (const char* path : {"/cover.jpg", "/avatar.png"}) {
        int calls = 0;
        bool ok = true;
        setImageWithURL(view, server.url(path), placeholder, [&](const Image&, bool success) {
            ++calls;
            ok = success;
        });
        ASSERT_TRUE(test::runMainUntil([&] { return calls > 0; })) << path;
        EXPECT_FALSE(ok) << path;
        EXPECT_EQ(view->image(), placeholder) << path;
        EXPECT_FALSE(files::exists(ImageCache::diskPath(server.url(path)))) << path;
        EXPECT_FALSE(imageLoaderCache().memoryImage(server.url(path))) << path;
    }
}

// Every view of one address shows the same decoded pixels: no view copies them.
TEST_F(ImageLoaderTest, ViewsOfOneAddressShareOneDecodedPicture) {
    server.reply("GET", "/cover.png", CannedReply::text(pngBytes(64, 48, 0, 128, 255), "image/png"));
    const std::string url = server.url("/cover.png");
    std::vector<ImageViewPtr> views{view, ImageView::make(), ImageView::make()};
    int arrived = 0;
    for (auto& v : views) setImageWithURL(v, url, placeholder, [&](const Image&, bool) { ++arrived; });
    ASSERT_TRUE(test::runMainUntil([&] { return arrived == 3; }));
    auto decoded = imageLoaderCache().memoryImage(url);
    ASSERT_TRUE(decoded);
    auto later = ImageView::make();
    setImageWithURL(later, url, placeholder);  // from memory
    views.push_back(later);
    for (auto& v : views) {
        EXPECT_EQ(v->image().bitmap().get(), decoded.get());
        EXPECT_EQ(v->image().size(), Size(64, 48));
    }
    EXPECT_EQ(server.requestCount(), 1u);
}

// A view that has its size gets a large JPEG decoded for that size (at scale 2 here),
// shown at the picture's own size in points.
TEST_F(ImageLoaderTest, ASizedViewGetsALargeJpegDecodedForItsSize) {
    server.reply("GET", "/photo.jpg", CannedReply::text(test::jpegBytes(1600, 1200, 200, 20, 20), "image/jpeg"));
    view->setFrame({0, 0, 50, 40});
    int calls = 0;
    setImageWithURL(view, server.url("/photo.jpg"), placeholder, [&](const Image&, bool) { ++calls; });
    ASSERT_TRUE(test::runMainUntil([&] { return calls > 0; }));
    auto bitmap = view->image().bitmap();
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->width, 200);  // 1/8 of 1600 covers 100 x 80 pixels
    EXPECT_EQ(bitmap->height, 150);
    EXPECT_EQ(view->image().size(), Size(1600, 1200));
}

// The pictures in image views count in the cache's budget: past it, views off screen let
// theirs go, least recently used first, and fetch them again (from the disk cache) once
// they are drawn on screen; pictures on screen stay.
TEST_F(ImageLoaderTest, PicturesViewsHoldStayWithinTheBudgetAndComeBackWhenShown) {
    constexpr size_t kPicture = 64 * 64 * 4;
    imageLoaderCache().setMemoryLimit(4 * kPicture);
    auto window = Window::make();
    window->makeKeyAndVisible();
    // Two views on screen, five in the window below its bottom edge, five in no window.
    std::vector<ImageViewPtr> views;
    for (int i = 0; i < 12; ++i) {
        auto v = ImageView::make();
        v->setFrame({double(i % 4) * 70, i < 2 ? 100.0 : 2000.0, 64, 64});
        if (i < 7) window->addSubview(v);
        views.push_back(v);
        server.reply("GET", "/p" + std::to_string(i) + ".png",
                     CannedReply::text(pngBytes(64, 64, uint8_t(20 * i), 0, 0), "image/png"));
    }
    int arrived = 0;
    for (int i = 0; i < 12; ++i) {
        setImageWithURL(views[size_t(i)], server.url("/p" + std::to_string(i) + ".png"), placeholder,
                        [&](const Image&, bool ok) { arrived += ok; });
        ASSERT_TRUE(test::runMainUntil([&] { return arrived == i + 1; }));  // one after the other: i is used later
    }
    auto holding = [&] {
        size_t n = 0;
        for (auto& v : views) n += v->image() == placeholder ? 0 : 1;
        return n;
    };
    EXPECT_LE(holding() * kPicture, 4 * kPicture) << "the views hold no more than the budget";
    EXPECT_LE(imageLoaderCache().memoryBytes(), 4 * kPicture);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(views[size_t(i)]->image().size(), Size(64, 64)) << "on screen: kept";
    ASSERT_EQ(views[2]->image(), placeholder) << "the oldest off screen went first";

    // Scrolled into view and drawn, it shows its picture again: from the disk, not the network.
    views[2]->setFrame({0, 200, 64, 64});
    LayoutCheck::check({window}, nullptr, nullptr);  // draws the window
    ASSERT_TRUE(test::runMainUntil([&] { return views[2]->image().size() == Size(64, 64); }));
    auto bitmap = views[2]->image().bitmap();
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->pixel(10, 10), 0xFF280000u);
    EXPECT_EQ(server.requestCount(), 12u);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(views[size_t(i)]->image().size(), Size(64, 64));
    EXPECT_LE(imageLoaderCache().memoryBytes(), 4 * kPicture);
    window->setHidden(true);
}

}  // namespace
}  // namespace kit
